! A module with separate module procedures, a submodule implementing them
! with MODULE FUNCTION and MODULE PROCEDURE, a child submodule of that
! submodule, and interface bodies that look like definitions.
module Store
implicit none
private
public :: Table, put, get, clear, count_of
type :: Table
integer :: n = 0
character(len=8) :: keys(16) = ''
integer :: vals(16) = 0
end type Table
interface
module subroutine put(t, key, val)
type(Table), intent(inout) :: t
character(len=*), intent(in) :: key
integer, intent(in) :: val
end subroutine put
module function get(t, key) result(val)
type(Table), intent(in) :: t
character(len=*), intent(in) :: key
integer :: val
end function get
module subroutine clear(t)
type(Table), intent(inout) :: t
end subroutine clear
pure module integer function count_of(t)
type(Table), intent(in) :: t
end function count_of
module function find(t, key) result(at)
type(Table), intent(in) :: t
character(len=*), intent(in) :: key
integer :: at
end function find
end interface
end module Store

submodule (Store) Store_Impl
implicit none
contains
module subroutine put(t, key, val)
type(Table), intent(inout) :: t
character(len=*), intent(in) :: key
integer, intent(in) :: val
integer :: at
at = find(t, key)
if (at == 0) then
t%n = t%n + 1
at = t%n
t%keys(at) = key
end if
t%vals(at) = val
end subroutine put
module procedure get
integer :: at
at = find(t, key)
val = -1
if (at > 0) val = t%vals(at)
end procedure get
module procedure count_of
count_of = t%n
end procedure
end submodule Store_Impl

submodule (Store:Store_Impl) Store_Search
implicit none
contains
module procedure find
integer :: i
at = 0
do i = 1, t%n
if (t%keys(i) == key) then
at = i
return
end if
end do
end procedure find
module procedure clear
t%n = 0
t%keys = ''
t%vals = 0
end procedure clear
end submodule

program Use_Store
use Store
implicit none
type(Table) :: t
call put(t, 'alpha', 1)
call put(t, 'beta', 2)
call put(t, 'alpha', 3)
print *, get(t, 'alpha'), get(t, 'gamma'), count_of(t)
call clear(t)
print *, count_of(t)
end program Use_Store
