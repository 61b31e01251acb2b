! Vendor directive comments, OpenMP and OpenACC sentinels with continued
! clauses, and preprocessor branches that open a block on either side.
#define NX 16
#define SWAP(a, b, t) \
t = a; \
a = b; \
b = t
#define CHECK(cond, msg) if (.not. (cond)) then; print *, msg; stop 1; end if
#if defined(__GFORTRAN__) && !defined(NO_FAST)
#  define FAST 1
#elif defined(__INTEL_COMPILER)
#  define FAST 2
#else
#  define FAST 0
#endif
module Vendor_Directives
implicit none
contains
subroutine Relax(u, n)
!DIR$ ATTRIBUTES FORCEINLINE :: Relax
!DEC$ ATTRIBUTES DLLEXPORT :: Relax
integer, intent(in) :: n
real, intent(inout) :: u(n)
real :: tmp
integer :: i
!GCC$ ivdep
do i = 2, n - 1
u(i) = 0.5*(u(i - 1) + u(i + 1))
end do
!DIR$ VECTOR ALIGNED
!GCC$ unroll 2
do i = 1, n/2
SWAP(u(i), u(n + 1 - i), tmp)
end do
!$acc parallel loop gang vector &
!$acc& copy(u) &
!$acc& private(tmp)
do i = 1, n
u(i) = u(i)*2.0
end do
!$acc end parallel loop
!$omp parallel do default(shared) &
!$omp& private(i) &
!$omp& schedule(static, 4)
do i = 1, n
u(i) = u(i) + 1.0
end do
!$omp end parallel do
!$omp parallel
!$omp single
CHECK(n > 0, 'empty')
!$omp end single
!$omp barrier
!$omp do reduction(max:tmp)
do i = 1, n
tmp = max(tmp, u(i))
end do
!$omp end do
!$omp end parallel
end subroutine Relax
subroutine Pick(u, n, k)
integer, intent(in) :: n, k
real, intent(inout) :: u(n)
integer :: i
#if FAST == 1
if (k > 0) then
#else
if (k >= 0) then
#endif
do i = 1, n
#ifdef DEBUG
print *, 'element', i
#endif
u(i) = u(i) + real(k)
end do
end if
#if FAST
select case (k)
case (0)
u = 0.0
case default
#else
select case (k)
case (0)
u = 1.0
case default
#endif
u = u/real(max(k, 1))
end select
end subroutine Pick
end module Vendor_Directives

program Directives_Main
use Vendor_Directives
implicit none
real :: u(NX)
u = 1.0
call Relax(u, NX)
call Pick(u, NX, FAST)
print *, sum(u)
end program Directives_Main
