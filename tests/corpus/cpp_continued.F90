! Preprocessor lines inside continued statements, in argument lists and
! in declarations, branches that differ in how many lines they hold,
! a macro whose body spans lines, and conditional OpenMP.
#ifndef NDIM
#define NDIM 3
#endif
#define LOG_VALUE(label, v) write (*, '(a, ": ", g0)') label, v
#define INDEX3(i, j, k, n) \
((k) - 1)*(n)*(n) + \
((j) - 1)*(n) + (i)
module Cpp_Continued
implicit none
integer, parameter :: dims(NDIM) = [ &
#if NDIM == 3
4, 4, 4 &
#else
4, 4 &
#endif
]
contains
subroutine Accumulate(a, n, &
#ifdef WITH_WEIGHTS
w, &
#endif
total)
integer, intent(in) :: n
real, intent(in) :: a(n*n*n)
#ifdef WITH_WEIGHTS
real, intent(in) :: w(n*n*n)
#endif
real, intent(out) :: total
integer :: i, j, k
total = 0.0
!$omp parallel do reduction(+:total) private(i, j) &
#ifdef COLLAPSE
!$omp& collapse(3)
#else
!$omp& schedule(static)
#endif
do k = 1, n
do j = 1, n
do i = 1, n
#ifdef WITH_WEIGHTS
total = total + a(INDEX3(i, j, k, n))*w(INDEX3(i, j, k, n))
#else
total = total + a(INDEX3(i, j, k, n))
#endif
end do
end do
end do
!$omp end parallel do
end subroutine Accumulate
subroutine Show(total)
real, intent(in) :: total
#if defined(VERBOSE)
LOG_VALUE('total', total)
#elif NDIM > 2
if (total > 0.0) then
LOG_VALUE('positive total', total)
end if
#else
print *, total
#endif
end subroutine Show
end module Cpp_Continued

program Cpp_Main
use Cpp_Continued
implicit none
real, allocatable :: a(:)
real :: total
integer :: n
n = dims(1)
allocate (a(n**3))
a = 1.0
call Accumulate(a, n, &
total)
call Show(total)
end program Cpp_Main
