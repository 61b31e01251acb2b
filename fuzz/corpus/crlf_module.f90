! CRLF line endings and no final newline.
module Crlf_Module
implicit none
integer :: Counter = 0
contains
subroutine Bump(by)
integer, intent(in) :: by
if (by > 0) then
Counter = Counter + by
else
Counter = Counter - 1
end if
end subroutine Bump
end module Crlf_Module