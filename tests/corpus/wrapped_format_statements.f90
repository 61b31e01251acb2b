! Report routines whose FORMAT statements outgrow the line when wrapped.
      SUBROUTINE REPORT(IUNIT, VALS, NV, TITLE)
      INTEGER IUNIT, NV, I
      REAL*8 VALS(NV)
      CHARACTER*(*) TITLE
      WRITE (IUNIT, 10) TITLE, (I, VALS(I), I = 1, NV)
   10 FORMAT (1X, A/ (1X, 'value number ', I4, ' is  ', F14.6, 3X, ES12.4, 2X, I6, 2X, 'in  table units'))
      WRITE (IUNIT, 20) NV, NV*2, NV*3
   20 FORMAT (/, 1X, 'entries:', I8, 4X, 'doubled:', I8, 4X, 'tripled:', I8, 4X, 'end of the table', /)
      END SUBROUTINE REPORT
