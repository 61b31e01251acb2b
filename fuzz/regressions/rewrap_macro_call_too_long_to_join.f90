#define IDX(i,j) ((j)-1)*nx + (i)
subroutine stencil(u, nx, i, j)
   integer :: nx, i, j
   real :: u(:)
   u(IDX(i,j)) = u(IDX(i+1,j)) + u(IDX(i-1,j)) + &
        u(IDX(i,j+1)) + u(IDX(i,j-1)) - 4.0*u(IDX(i,j))
end subroutine stencil
