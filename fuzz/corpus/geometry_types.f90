! Derived types with type-bound procedures, generics and operators.
module Geometry_Types
   implicit none
   private
   public :: Point, Shape, Circle, Polygon, operator(+), distance

   integer, parameter :: dp = selected_real_kind(15, 307)

   type :: Point
      real(dp) :: X = 0.0_dp, Y = 0.0_dp
   contains
      procedure :: Norm => point_norm
      procedure, pass(self) :: Scaled
      generic :: Scale => Scaled
   end type Point

   type, abstract :: Shape
      character(len=:), allocatable :: Label
   contains
      procedure(area_iface), deferred :: Area
      procedure :: Describe
   end type Shape

   abstract interface
      pure function area_iface(this) result(a)
         import :: Shape, dp
         class(Shape), intent(in) :: this
         real(dp) :: a
      end function area_iface
   end interface

   type, extends(Shape) :: Circle
      type(Point) :: Centre
      real(dp) :: Radius = 1.0_dp
   contains
      procedure :: Area => circle_area
   end type Circle

   type, extends(Shape) :: Polygon
      type(Point), allocatable :: Vertices(:)
   contains
      procedure :: Area => polygon_area
   end type Polygon

   interface operator(+)
      module procedure add_points
   end interface

   interface distance
      module procedure distance_points, distance_origin
   end interface distance

contains

   elemental function point_norm(self) result(r)
      class(Point), intent(in) :: self
      real(dp) :: r
      r = sqrt(self%X**2 + self%Y**2)
   end function point_norm

   function Scaled(factor, self) result(p)
      real(dp), intent(in) :: factor
      class(Point), intent(in) :: self
      type(Point) :: p
      p = Point(factor*self%X, factor*self%Y)
   end function Scaled

   pure function add_points(a, b) result(c)
      type(Point), intent(in) :: a, b
      type(Point) :: c
      c%X = a%X + b%X
      c%Y = a%Y + b%Y
   end function add_points

   real(dp) function distance_points(a, b)
      type(Point), intent(in) :: a, b
      distance_points = sqrt((a%X - b%X)**2 + (a%Y - b%Y)**2)
   end function distance_points

   real(dp) function distance_origin(a)
      type(Point), intent(in) :: a
      distance_origin = a%Norm()
   end function distance_origin

   subroutine Describe(this, unit)
      class(Shape), intent(in) :: this
      integer, intent(in) :: unit
      if (allocated(this%Label)) then
         write (unit, '(a, ": area = ", es12.5)') this%Label, this%Area()
      else
         write (unit, '("unnamed shape: area = ", es12.5)') this%Area()
      end if
   end subroutine Describe

   pure function circle_area(this) result(a)
      class(Circle), intent(in) :: this
      real(dp) :: a
      real(dp), parameter :: pi = 4.0_dp*atan(1.0_dp)
      a = pi*this%Radius**2
   end function circle_area

   pure function polygon_area(this) result(a)
      class(Polygon), intent(in) :: this
      real(dp) :: a
      integer :: i, j, n
      a = 0.0_dp
      if (.not. allocated(this%Vertices)) return
      n = size(this%Vertices)
      do i = 1, n
         j = mod(i, n) + 1
         a = a + this%Vertices(i)%X*this%Vertices(j)%Y &
               - this%Vertices(j)%X*this%Vertices(i)%Y
      end do
      a = abs(a)/2.0_dp
   end function polygon_area

end module Geometry_Types
