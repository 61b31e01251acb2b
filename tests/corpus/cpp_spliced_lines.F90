! Lines ending in a backslash in a preprocessed source: the preprocessor
! splices the next line onto them, so that line's leading blanks land in
! a string or between the digits of a number on the line before.
#define GREETING 'hello'
#define JOIN(a, b) \
a // \
b
module Spliced_Lines
implicit none
contains
subroutine Show(n)
integer, intent(in) :: n
character(len=60) :: s
integer :: big
if (n > 0) then
do big = 1, n
s = 'a path like C:\temp\
    continues inside the string'
print *, trim(s)
end do
select case (n)
case (1)
big = 12\
34
case default
big = 1 + \
    2
end select
s = JOIN(GREETING, ' world')
print *, trim(s), big
end if
end subroutine Show
end module Spliced_Lines

program Spliced_Main
use Spliced_Lines
implicit none
call Show(1)
call Show(2)
end program Spliced_Main
