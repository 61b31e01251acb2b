! Windows line endings throughout, no newline after the last line, a
! string continued without a leading '&', and comment lines that hold
! block words.
module Crlf_Legacy
implicit none
integer :: hits(3)
common /shared_hits/ hits
contains
  subroutine Count_Up(n)
integer, intent(in) :: n
integer :: i
! do i = 1, n  (a comment, not a loop)
do 10 i = 1, n
     if (mod(i, 2) == 0) then
hits(1) = hits(1) + 1
! end if
     else
hits(2) = hits(2) + 1
     end if
10 continue
      hits(3) = n
  end subroutine Count_Up
  function Banner() result(text)
character(len=60) :: text
text = 'windows &
   lines keep these blanks'
  end function Banner
end module Crlf_Legacy
program Crlf_Main
use Crlf_Legacy
implicit none
hits = 0
call Count_Up(7)
print *, hits, trim(Banner())
end program Crlf_Main