! Hollerith constants whose counted blanks end a line: before a continuation
! '&', before a trailing comment and at the end of a statement. 6Habc is
! followed by three blanks of its own, 8Hvalue by three.
program Hollerith_Blanks
implicit none
integer(8) :: h(3)
call show(8Habc     &
, 1)
h(1) = &
6Habc   
h(2) = &
6Habc     ! a comment long enough to pass sixty columns, so the statement is built anew
h(3) = 6Habc      ! another comment long enough to pass sixty columns on its own line
write(*, "(3(a8, a1))") h(1), "|", h(2), "|", h(3), "|"
write(*, 10) 42
10 format(8Hvalue   &
, i4)
end program Hollerith_Blanks

subroutine show(a, n)
integer(8), intent(in) :: a
integer, intent(in) :: n
write(*, "(a8, a1, i2)") a, "|", n
end subroutine show
