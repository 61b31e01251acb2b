! Macro names beside Fortran names that differ only in case: the
! preprocessor tells them apart, so each keeps its own spelling. A
! function-like macro call keeps the lines its author gave it.
#define NX 16
#define NY 8
#define IDX(i,j) ((j)-1)*nx + (i)
module Grid_Ops
   implicit none
   integer, parameter :: ny = 4
contains
   subroutine smooth(u, nx)
      integer, intent(in) :: nx
      real, intent(inout) :: u(nx*NY)
      real :: w(NX)
      integer :: i, j
      w = 0.0
      do j = 2, NY - 1
         do i = 2, nx - 1
            u(IDX(i,j)) = 0.25*(u(IDX(i+1,j)) + u(IDX(i-1,j)) + &
                 u(IDX(i,j+1)) + u(IDX(i,j-1))) + w(min(i, NX))*ny
         end do
      end do
   end subroutine smooth
end module Grid_Ops

program use_grid
   use grid_ops
   implicit none
   real :: field(NX*NY)
   field = 1.0
   call SMOOTH(field, NX)
   print '(a, f10.4, a, i0)', 'sum = ', sum(field), ' ny = ', NY
end program use_grid
