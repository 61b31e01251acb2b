module Mixed_Endings
implicit none
contains
subroutine Tally(n, s)
  integer, intent(in) :: n
integer, intent(out) :: s
integer :: i
 s = 0
do i = 1, n
    if (mod(i, 3) == 0) s = s + i
  end do
end subroutine Tally
end module Mixed_Endings
