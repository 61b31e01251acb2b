! OpenMP directives, conditional-compilation lines and nested loops.
module OpenMP_Kernels
use, intrinsic :: iso_fortran_env, only: real64
!$ use omp_lib
implicit none
contains
subroutine Smooth(field, nx, ny, sweeps)
integer, intent(in) :: nx, ny, sweeps
real(real64), intent(inout) :: field(nx, ny)
real(real64), allocatable :: work(:, :)
integer :: i, j, s
integer :: nthreads
nthreads = 1
!$ nthreads = omp_get_max_threads()
allocate (work(nx, ny))
do s = 1, sweeps
!$omp parallel do collapse(2) default(none) &
!$omp& shared(field, work, nx, ny) private(i, j)
do j = 2, ny - 1
do i = 2, nx - 1
work(i, j) = 0.25_real64*(field(i - 1, j) + field(i + 1, j) &
+ field(i, j - 1) + field(i, j + 1))
end do
end do
!$omp end parallel do
!$omp parallel workshare
field(2:nx - 1, 2:ny - 1) = work(2:nx - 1, 2:ny - 1)
!$omp end parallel workshare
end do
deallocate (work)
!$ if (nthreads > 1) then
!$    print *, 'smoothed with', nthreads, 'threads'
!$ end if
end subroutine Smooth
function Total(field) result(s)
real(real64), intent(in) :: field(:, :)
real(real64) :: s
integer :: j
s = 0
!$omp parallel do reduction(+:s)
do j = 1, size(field, 2)
s = s + sum(field(:, j))
end do
!$omp end parallel do
end function Total
end module OpenMP_Kernels
