! Generic interfaces, defined operators and assignment, an abstract
! interface with a procedure pointer, and a type-bound generic.
module Vector_Ops
implicit none
private
public :: Vec2, operator(+), operator(.dot.), assignment(=), Norm, Apply_Op

type :: Vec2
  real :: X = 0.0, Y = 0.0
contains
  procedure :: Scaled_Real
  procedure :: Scaled_Int
  generic :: Scaled => Scaled_Real, Scaled_Int
end type Vec2

interface operator(+)
module procedure Add_Vec
end interface

interface operator(.dot.)
  module procedure Dot_Vec
end interface operator(.dot.)

interface assignment(=)
   module procedure Assign_From_Real
end interface

interface Norm
module procedure Norm_Vec, Norm_Pair
end interface Norm

abstract interface
function Unary_Op(v) result(w)
import :: Vec2
type(Vec2), intent(in) :: v
type(Vec2) :: w
end function Unary_Op
end interface

contains

pure function Add_Vec(a, b) result(c)
type(Vec2), intent(in) :: a, b
type(Vec2) :: c
c%X = a%X + b%X
  c%Y = a%Y + b%Y
end function Add_Vec

pure real function Dot_Vec(a, b)
type(Vec2), intent(in) :: a, b
Dot_Vec = a%X*b%X + &
a%Y*b%Y
end function

subroutine Assign_From_Real(v, r)
type(Vec2), intent(out) :: v
real, intent(in) :: r
v%X = r; v%Y = r
end subroutine Assign_From_Real

real function Norm_Vec(v)
type(Vec2), intent(in) :: v
Norm_Vec = sqrt(v .dot. v)
end function Norm_Vec

real function Norm_Pair(x, y)
real, intent(in) :: x, y
Norm_Pair = sqrt(x*x + y*y)
end function Norm_Pair

function Scaled_Real(self, f) result(w)
class(Vec2), intent(in) :: self
real, intent(in) :: f
type(Vec2) :: w
w = Vec2(self%X*f, self%Y*f)
end function Scaled_Real

function Scaled_Int(self, n) result(w)
class(Vec2), intent(in) :: self
integer, intent(in) :: n
type(Vec2) :: w
w = self%Scaled_Real(real(n))
end function Scaled_Int

function Apply_Op(op, v) result(w)
procedure(Unary_Op), pointer, intent(in) :: op
type(Vec2), intent(in) :: v
type(Vec2) :: w
if (associated(op)) then
w = op(v)
else
w = v
endif
end function Apply_Op

end module Vector_Ops
