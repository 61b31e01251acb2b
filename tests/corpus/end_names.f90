module End_Names
  implicit none
contains
  subroutine Solve(n)
    integer, intent(in) :: n
    if (n > 0) goto 100
    print *, n
100 end subroutine SOLVE
  function Twice(x) result(y)
    real, intent(in) :: x
    real :: y
      y = 2.0*x
  endfunction twice
end module END_NAMES

subroutine bare_end(i)
  integer :: i
  if (i > 0) goto 200
  print *, i
200 end

block data Init_Data
  common /blk/ q
  data q /1.0/
end block data init_data
