! Keywords and names in every letter case; the formatter must recognise
! the constructs whatever their case and leave the words as written.
PROGRAM Mixed_Case_Words
IMPLICIT NONE
INTEGER :: Count_Of_Items, iIndex
REAL(KIND=8) :: Running_Total
CHARACTER(LEN=*), PARAMETER :: Label = 'Mixed CASE Stays'
Running_Total = 0.0D0
Count_Of_Items = 5
Do iIndex = 1, Count_Of_Items
If (MOD(iIndex, 2) == 0) Then
Running_Total = Running_Total + iIndex
Else If (iIndex == 3) tHEN
Running_Total = Running_Total - 1
eLSE
CYCLE
End If
eNd dO
SeLeCt CaSe (Count_Of_Items)
CaSe (1:4)
PRINT *, 'few'
CASE DEFAULT
Print *, 'Many', Count_Of_Items
EnD SeLeCt
WRITE (*, '(A, F8.2)') Label, Running_Total
END PROGRAM Mixed_Case_Words
