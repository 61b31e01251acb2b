#define NX 16
subroutine s(u, nx)
   integer :: nx
   real :: u(nx), w(NX)
   u = 0; w = 1
end subroutine s
