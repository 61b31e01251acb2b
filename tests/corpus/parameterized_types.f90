! Parameterized derived types with KIND and LEN parameters, deferred and
! assumed length parameters, allocation with a type spec, and declarations
! spelt with parameter keywords.
module Matrices_PDT
use, intrinsic :: iso_fortran_env, only: real32, real64
implicit none
type :: Matrix(k, rows, cols)
integer, kind :: k = real64
integer, len :: rows = 1, cols = 1
real(k) :: v(rows, cols)
end type Matrix
type :: Named(n)
integer, len :: n
character(len=n) :: name
integer :: id = 0
end type Named
type :: Pair(k)
integer, kind :: k = real32
real(k) :: first, second
end type Pair
contains
subroutine Fill(m, value)
type(Matrix(real64, *, *)), intent(inout) :: m
real(real64), intent(in) :: value
integer :: i, j
do j = 1, m%cols
do i = 1, m%rows
m%v(i, j) = value*real(i + j, real64)
end do
end do
end subroutine Fill
function Trace(m) result(t)
type(Matrix(real64, *, *)), intent(in) :: m
real(real64) :: t
integer :: i
t = 0
do i = 1, min(m%rows, m%cols)
t = t + m%v(i, i)
end do
end function Trace
end module Matrices_PDT

program Parameterized_Types
use Matrices_PDT
implicit none
type(Matrix(real64, 3, 3)) :: a
type(Matrix(rows=2, cols=4)) :: b
type(Matrix(real64, :, :)), allocatable :: c
type(Named(5)) :: who
type(Named(:)), allocatable :: label
type(Pair) :: p
type(Pair(real64)) :: q
call Fill(a, 1.0_real64)
call Fill(b, 0.5_real64)
allocate (Matrix(real64, 2, 2) :: c)
call Fill(c, 2.0_real64)
who%name = 'fred'
who%id = 7
allocate (Named(12) :: label)
label%name = 'a long label'
p%first = 1.0
p%second = 2.0
q%first = 1.0_real64
q%second = real(p%second, real64)
print *, Trace(a), Trace(b), Trace(c), b%rows, b%cols
print *, who%name, who%n, label%n, q%first + q%second
end program Parameterized_Types
