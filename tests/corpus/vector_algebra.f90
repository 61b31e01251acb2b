! Generic operators and assignment bound to a type, a defined operator
! with its own name, abstract interfaces for procedure pointers and
! procedure components, and an interface block with MODULE PROCEDURE.
module Vector_Algebra
implicit none
private
public :: Vec3, operator(+), operator(*), operator(.cross.), assignment(=), norm, apply_all
type :: Vec3
real :: x = 0.0, y = 0.0, z = 0.0
contains
procedure, pass(self) :: dot => vec_dot
generic :: operator(.dot.) => dot
procedure, private :: vec_eq
generic, public :: operator(==) => vec_eq
end type Vec3
interface operator(+)
module procedure vec_add
end interface
interface operator(*)
module procedure vec_scale, scale_vec
end interface operator(*)
interface operator(.cross.)
module procedure vec_cross
end interface
interface assignment(=)
module procedure vec_from_real
end interface assignment(=)
interface norm
module procedure norm_one, norm_many
end interface norm
abstract interface
function unary(v) result(w)
import :: Vec3
type(Vec3), intent(in) :: v
type(Vec3) :: w
end function unary
subroutine visitor(v)
import
type(Vec3), intent(inout) :: v
end subroutine visitor
end interface
type, public :: Pipeline
procedure(unary), pointer, nopass :: step => null()
procedure(visitor), pointer, nopass :: finish => null()
end type Pipeline
contains
elemental function vec_add(a, b) result(c)
type(Vec3), intent(in) :: a, b
type(Vec3) :: c
c = Vec3(a%x + b%x, a%y + b%y, a%z + b%z)
end function vec_add
elemental function vec_scale(a, s) result(c)
type(Vec3), intent(in) :: a
real, intent(in) :: s
type(Vec3) :: c
c = Vec3(s*a%x, s*a%y, s*a%z)
end function vec_scale
elemental function scale_vec(s, a) result(c)
real, intent(in) :: s
type(Vec3), intent(in) :: a
type(Vec3) :: c
c = vec_scale(a, s)
end function scale_vec
pure function vec_cross(a, b) result(c)
type(Vec3), intent(in) :: a, b
type(Vec3) :: c
c%x = a%y*b%z - a%z*b%y
c%y = a%z*b%x - a%x*b%z
c%z = a%x*b%y - a%y*b%x
end function vec_cross
pure real function vec_dot(self, other)
class(Vec3), intent(in) :: self
type(Vec3), intent(in) :: other
vec_dot = self%x*other%x + self%y*other%y + self%z*other%z
end function vec_dot
pure logical function vec_eq(self, other)
class(Vec3), intent(in) :: self
type(Vec3), intent(in) :: other
vec_eq = self%x == other%x .and. self%y == other%y .and. self%z == other%z
end function vec_eq
elemental subroutine vec_from_real(v, r)
type(Vec3), intent(out) :: v
real, intent(in) :: r
v = Vec3(r, r, r)
end subroutine vec_from_real
pure real function norm_one(v)
type(Vec3), intent(in) :: v
norm_one = sqrt(v .dot. v)
end function norm_one
pure real function norm_many(v)
type(Vec3), intent(in) :: v(:)
integer :: i
norm_many = 0.0
do i = 1, size(v)
norm_many = norm_many + norm_one(v(i))
end do
end function norm_many
subroutine apply_all(p, vs)
type(Pipeline), intent(in) :: p
type(Vec3), intent(inout) :: vs(:)
integer :: i
if (.not. associated(p%step)) return
do i = 1, size(vs)
vs(i) = p%step(vs(i))
if (associated(p%finish)) call p%finish(vs(i))
end do
end subroutine apply_all
end module Vector_Algebra

program Use_Vectors
use Vector_Algebra
implicit none
type(Vec3) :: a, b, c, many(3)
type(Pipeline) :: p
a = Vec3(1.0, 0.0, 0.0)
b = Vec3(0.0, 1.0, 0.0)
c = a .cross. b
many = 2.0
many(2) = 0.5*(a + b)*3.0
p%step => double_it
call apply_all(p, many)
if (c == Vec3(0.0, 0.0, 1.0)) print *, 'right-handed', norm(c), norm(many)
contains
function double_it(v) result(w)
type(Vec3), intent(in) :: v
type(Vec3) :: w
w = v*2.0
end function double_it
end program Use_Vectors
