! FORMAT statements written without blanks, with Hollerith and quoted
! edit descriptors, continued, and long enough to be wrapped at 60.
      PROGRAM FMTS
      IMPLICIT NONE
      INTEGER I,N
      REAL*8 X(5),Y(5)
      CHARACTER*12 TAG
      N=5
      TAG='run A'
      DO 10 I=1,N
        X(I)=DBLE(I)*0.5D0
        Y(I)=X(I)**2
   10 CONTINUE
      WRITE(6,100) TAG
  100 FORMAT(1X,'Report for ',A12/1X,20H--------------------)
      WRITE(6,110) (I,X(I),Y(I),I=1,N)
  110 FORMAT(1X,'I=',I3,2X,'X=',F8.3,2X,'Y=',F10.4,5X,11HEND OF ROW.)
      WRITE(6,120) N,SUM(Y),MAXVAL(Y)
  120 FORMAT(1X,'n=',I5,3X,'sum=',F12.4,3X,'max=',F12.4,3X,'done')
      WRITE(6,130) N,'tail'
  130 FORMAT(' N=',I4,'  MSG=',A,5HDONE.,&
     &       3X,"a ""quoted"" word",1X)
      WRITE(6,'(1X,A,I3)') 'count', N
      END PROGRAM FMTS
