! A module with separate module procedures and the submodule that implements them.
module Stack_Api
implicit none
type :: Int_Stack
integer, allocatable :: Items(:)
integer :: Depth = 0
end type Int_Stack
interface
module subroutine Push(s, v)
type(Int_Stack), intent(inout) :: s
integer, intent(in) :: v
end subroutine Push
module function Pop(s) result(v)
type(Int_Stack), intent(inout) :: s
integer :: v
end function Pop
end interface
end module Stack_Api
submodule (Stack_Api) Stack_Impl
implicit none
contains
module procedure Push
integer, allocatable :: grown(:)
if (.not. allocated(s%Items)) allocate (s%Items(8))
if (s%Depth == size(s%Items)) then
allocate (grown(2*size(s%Items)))
grown(1:s%Depth) = s%Items
call move_alloc(grown, s%Items)
end if
s%Depth = s%Depth + 1
s%Items(s%Depth) = v
end procedure Push
module function Pop(s) result(v)
type(Int_Stack), intent(inout) :: s
integer :: v
v = s%Items(s%Depth)
s%Depth = s%Depth - 1
end function Pop
end submodule Stack_Impl
