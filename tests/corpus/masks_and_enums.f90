! WHERE / ELSEWHERE with masks and nesting, one-line WHERE, named WHERE,
! FORALL constructs and statements, ENUM blocks with BIND(C), and a
! one-line FORALL whose body looks like a block word.
module Colours
use, intrinsic :: iso_c_binding, only: c_int
implicit none
enum, bind(c)
enumerator :: red = 1, green, blue
enumerator :: alpha = 10
end enum
enum, bind(c)
enumerator low
enumerator :: mid = 5, high
end enum
end module Colours

program Masks_And_Enums
use Colours
implicit none
integer, parameter :: n = 6
real :: a(n), b(n), c(n, n), where(n)
integer :: i, j, forall(n)
a = [(real(i) - 3.0, i = 1, n)]
b = 0.0
where (a > 0.0)
b = sqrt(a)
elsewhere (a < -1.0)
b = -1.0
elsewhere
b = 0.0
end where
where (a /= 0.0) b = b/a
pos: where (a >= 0.0)
where (a > 1.0)
b = 2.0*a
elsewhere
b = a
end where
elsewhere pos
b = -a
end where pos
forall (i = 1:n, j = 1:n)
c(i, j) = real(i + j)
end forall
forall (i = 1:n) c(i, i) = 0.0
diag: forall (i = 2:n)
c(i, i - 1) = -1.0
c(i - 1, i) = -1.0
end forall diag
forall (i = 1:n, a(i) > 0.0)
where (c(i, :) > 3.0)
c(i, :) = 3.0
end where
end forall
! arrays named where and forall are assigned through subscripts
where(1) = 1.0
where(2:n) = a(2:n)
forall(1) = red
forall(2:n) = [green, blue, alpha, low, high]
print *, b
print *, sum(c), where, forall, mid
end program Masks_And_Enums
