! Preprocessor branches around declarations and statements.
#define USE_FAST_PATH 1
#ifndef REAL_KIND
#define REAL_KIND 8
#endif
module Preprocessed
implicit none
integer, parameter :: rk = REAL_KIND
contains
subroutine Update(x, n)
integer, intent(in) :: n
real(rk), intent(inout) :: x(n)
integer :: i
#if USE_FAST_PATH
x = 2*x
#else
do i = 1, n
x(i) = x(i) + x(i)
end do
#endif
#ifdef DEBUG
print *, 'updated', n, 'values'
#endif
if (n > 0) then
#if defined(CHECK_BOUNDS)
if (any(x /= x)) stop 'NaN found'
#endif
x(1) = x(1)
end if
end subroutine Update
end module Preprocessed
