! Variables, components and procedures named like the statements they
! could start: a re-indenter that trusts the first word opens or closes
! blocks where there are none.
module Keyword_Names
implicit none
type :: Record
integer :: type = 0
integer :: end = 0
real :: select = 0.0
logical :: where = .false.
end type Record
integer :: module = 1
integer :: procedure = 2
contains
function Then(if) result(result)
integer, intent(in) :: if
integer :: result
result = if + 1
end function Then
subroutine Block(do, n)
integer, intent(in) :: n
integer, intent(inout) :: do(n)
integer :: i
do i = 1, n
do(i) = do(i) + i
end do
end subroutine Block
end module Keyword_Names

program Use_Keyword_Names
use Keyword_Names, only: Record, module, procedure, next_of => Then, bump => Block
implicit none
integer :: if, then, else, endif, do, enddo, end, select, case, where
integer :: block, associate, forall, interface, contains, program
integer :: function, subroutine, entry, format, data, common
type(Record) :: r
integer :: arr(3)
logical :: elsewhere
if = 1
then = 2
else = 3
endif = 4
do = 5
enddo = 6
end = 7
select = 8
case = 9
where = 10
block = 11
associate = 12
forall = 13
interface = 14
contains = 15
program = 16
function = 17
subroutine = 18
entry = 19
format = 20
data = 21
common = 22
elsewhere = .true.
r%type = if
r%end = end
r%select = real(select)
r%where = elsewhere
arr = [if, then, else]
call bump(arr, 3)
if (if == 1) then
then = next_of(if)
else if (else == 3) then
else = 0
else
end = 0
end if
do do = 1, 2
enddo = enddo + do
end do
select case (select)
case (8)
case = case + 1
case default
case = 0
end select
if (where > 0) where = where - 1
if (block > 0) block = 0
if (do > 0) do = do + 1
if (end > 0) end = end - 1
if (if > 0) if = if + 1
if (type_ok(r)) print *, 'type ok'
print *, if, then, else, endif, do, enddo, end, select, case, where
print *, block, associate, forall, interface, contains, program
print *, function, subroutine, entry, format, data, common, module, procedure
print *, arr, r%type, r%end, r%select, r%where
contains
logical function type_ok(rec)
type(Record), intent(in) :: rec
type_ok = rec%type >= 0
end function type_ok
end program Use_Keyword_Names
