module paren_ops
  implicit none
contains
  integer function number(k)
    integer :: k
    k = k + 1
    number = k
  end function number

  subroutine doubled(a, b, x, n, k)
    real, intent(in) :: a, b
    real, intent(out) :: x
    integer, intent(inout) :: n, k
    real :: y, v(3)
       x = ((a + b))
    y = (((a)))
    if ((a > b)) then
      x = ((x*2.0))
    else if ((a < b)) then
      x = x - ((b))
    end if
    do while ((k < 3))
      k = k + 1
    end do
    n = number((k))
    y = real((n))
    v = 1.0
    n = size((v))
    x = max((a), ((b)), y)
    x = ((a + &
       & b)) * ((y))
    print *, ((x)), '((not code))' ! ((a comment))
  end subroutine doubled
end module paren_ops
