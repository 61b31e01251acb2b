! OpenMP directives written over several lines, with and without the
! optional '&' after the sentinel, and the DECLARE and DEPOBJ directives,
! whose parts are no clause list.
module openmp_directive_forms
use omp_lib
implicit none
integer, parameter :: wp = kind(1.0d0)
contains
function scale_by(v, n) result(r)
integer, intent(in) :: n
real(wp), intent(in) :: v(n)
real(wp) :: r
!$omp declare simd(scale_by) uniform(n)
r = v(1)*n
end function scale_by
function shifted(v, n) result(r)
integer, intent(in) :: n
real(wp), intent(in) :: v(n)
real(wp) :: r
!$OMP DECLARE SIMD(shifted) &
! the clauses of the simd variant
!$OMP& LINEAR(n) UNIFORM(v)
r = v(1) + 1
end function shifted
subroutine serial_version()
!$omp declare variant(parallel_version) match(construct={parallel})
end subroutine serial_version
subroutine parallel_version()
end subroutine parallel_version
subroutine largest(a, n, m)
integer, intent(in) :: n
integer, intent(in) :: a(n)
integer, intent(out) :: m
integer :: i
integer(omp_depend_kind) :: o
!$omp declare reduction(biggest: integer: omp_out = max(omp_out, omp_in)) &
!$omp& initializer(omp_priv = -huge(0))
m = -huge(0)
!$omp parallel do default(shared) &
   !$omp&   private(i) &
      !$omp   & reduction(biggest: m) &
!$omp schedule(dynamic, 4)
do i = 1, n
m = max(m, a(i))
end do
!$omp end parallel do
!$omp depobj(o) depend(in: m)
!$omp depobj(o) update(inout)
!$omp depobj(o) destroy
end subroutine largest
subroutine sections_and_tasks(x, y)
real(wp), intent(inout) :: x(:), y(:)
!$omp parallel   shared(x,y)
!$omp sections
!$omp section
x = 2*x
!$omp section
y = y/2
!$omp end sections
!$omp single
!$omp task firstprivate(x) &
!$omp& if(size(x) > 100) ! large arrays only
x = x + 1
!$omp end task
!$omp taskwait
!$omp end single
!$omp end parallel
end subroutine sections_and_tasks
end module openmp_directive_forms
