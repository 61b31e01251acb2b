! SELECT TYPE with TYPE IS / CLASS IS / CLASS DEFAULT, SELECT RANK over an
! assumed-rank dummy, ASSOCIATE lists continued over lines and BLOCK with
! local declarations inside them.
module Shapes_Poly
implicit none
type, abstract :: Shape
character(len=12) :: label = ''
contains
procedure(area_if), deferred :: area
end type Shape
abstract interface
pure real function area_if(self)
import :: Shape
class(Shape), intent(in) :: self
end function area_if
end interface
type, extends(Shape) :: Circle
real :: r = 1.0
contains
procedure :: area => circle_area
end type Circle
type, extends(Shape) :: Rect
real :: w = 1.0, h = 1.0
contains
procedure :: area => rect_area
end type Rect
type, extends(Rect) :: Square
end type Square
contains
pure real function circle_area(self)
class(Circle), intent(in) :: self
circle_area = 3.14159*self%r**2
end function circle_area
pure real function rect_area(self)
class(Rect), intent(in) :: self
rect_area = self%w*self%h
end function rect_area
subroutine Describe(s)
class(Shape), intent(in) :: s
kind: select type (s)
type is (Circle)
print *, 'circle of radius', s%r
class is (Square)
print *, 'square of side', s%w
class is (Rect)
block
real :: ratio
ratio = s%w/s%h
if (ratio > 1.0) then
print *, 'wide rect', ratio
else
print *, 'tall rect', ratio
end if
end block
class default kind
print *, 'unknown shape'
end select kind
end subroutine Describe
subroutine Show_Rank(a)
real, intent(in) :: a(..)
select rank (a)
rank (0)
print *, 'scalar', a
rank (1)
print *, 'vector of', size(a)
rank (2)
associate (rows => size(a, 1), &
cols => size(a, 2))
print *, 'matrix', rows, 'x', cols
end associate
rank default
print *, 'rank', rank(a)
end select
end subroutine Show_Rank
subroutine Unbox(x)
class(*), intent(in) :: x
select type (v => x)
type is (integer)
print *, 'integer', v
type is (real)
print *, 'real', v
type is (character(len=*))
print *, 'text ', v
class default
print *, 'other'
end select
end subroutine Unbox
end module Shapes_Poly

program Polymorphic_Dispatch
use Shapes_Poly
implicit none
class(Shape), allocatable :: items(:)
type(Circle) :: c
type(Square) :: q
real :: m(2, 3), v(4), s
integer :: i
c%r = 2.0
q%w = 3.0
q%h = 3.0
allocate (items, source=[Rect(label='r', w=2.0, h=1.0), Rect(label='q', w=1.0, h=4.0)])
call Describe(c)
call Describe(q)
do i = 1, size(items)
call Describe(items(i))
associate (a => items(i)%area(), &
& name => items(i)%label)
print *, trim(name), a
end associate
end do
m = 0.0
v = 1.0
s = 2.0
call Show_Rank(s)
call Show_Rank(v)
call Show_Rank(m)
call Unbox(42)
call Unbox(1.5)
call Unbox('abc')
end program Polymorphic_Dispatch
