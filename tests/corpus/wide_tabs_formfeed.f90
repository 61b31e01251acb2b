! Lines close to the 132-column limit, tab characters in indentation and
! after code, trailing blanks, form feeds between program units, mixed
! keyword case and deeply nested constructs.
MODULE Wide_Layout
	IMPLICIT NONE
	INTEGER, PARAMETER :: WP = KIND(1.0D0)   
CONTAINS
	SUBROUTINE Deep(A, N, COUNT_OUT)	
		INTEGER, INTENT(IN) :: N
		REAL(WP), INTENT(INOUT) :: A(N, N, N)
		INTEGER, INTENT(OUT) :: COUNT_OUT
		INTEGER :: I, J, K, M
COUNT_OUT = 0
Do K = 1, N
  dO J = 1, N
	DO I = 1, N
  If (A(I, J, K) > 0.0_WP) Then
    Select Case (MOD(I + J + K, 3))
    Case (0)
		Do M = 1, 2
			IF (M == 2) THEN
				Where (A(:, J, K) > 1.0_WP)
					A(:, J, K) = 1.0_WP
				End Where
			ELSE IF (M == 1) THEN
				Block
					REAL(WP) :: Scratch
					Scratch = A(I, J, K)
					Associate (Cell => A(I, J, K))
						Cell = Scratch*0.5_WP
					End Associate
				End Block
			END IF
		End Do
    Case Default
      COUNT_OUT = COUNT_OUT + 1	! counted	
    End Select
  ElseIf (A(I, J, K) < -1.0_WP) Then
    A(I, J, K) = -1.0_WP
  EndIf
	EndDo
  EndDo
EndDo
	END SUBROUTINE Deep

	SUBROUTINE Wide(Alpha_Coefficient, Beta_Coefficient, Gamma_Coefficient, Delta_Coefficient, Result_Of_The_Computation)
		REAL(WP), INTENT(IN) :: Alpha_Coefficient, Beta_Coefficient, Gamma_Coefficient, Delta_Coefficient
		REAL(WP), INTENT(OUT) :: Result_Of_The_Computation
		REAL(WP), PARAMETER :: R_ = 0.0_WP
Result_Of_The_Computation = Alpha_Coefficient*Beta_Coefficient + Gamma_Coefficient*Delta_Coefficient - 1.0_WP
IF (Result_Of_The_Computation > 1.0E6_WP .AND. Alpha_Coefficient > 0.0_WP .AND. Beta_Coefficient > 0.0_WP) THEN
Result_Of_The_Computation = SQRT(Result_Of_The_Computation) + Alpha_Coefficient/(1.0_WP + ABS(Beta_Coefficient)) + 0.0_WP*R_ + &
          Gamma_Coefficient/(1.0_WP + ABS(Delta_Coefficient))
END IF
	END SUBROUTINE Wide
END MODULE Wide_Layout

PROGRAM Wide_Main
USE Wide_Layout
IMPLICIT NONE
REAL(WP) :: Field(3, 3, 3), R
INTEGER :: C
Field = 0.5_WP   
CALL Deep(Field, 3, C)
CALL Wide(1.0_WP, 2.0_WP, 3.0_WP, 4.0_WP, R)
PRINT *, 'A message that runs to the right edge of the line and then some more words until the limit is reached', C, R, Field(1,1,1)
END PROGRAM Wide_Main
