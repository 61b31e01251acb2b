! Procedures, block and group names where statement words could be read:
! an abstract PRINT behind a deferred binding, common blocks saved and
! bound to C by name between slashes, declarations after a semicolon, and
! implied-DO variables spelled like keywords.
module Shapes
implicit none
type, abstract :: Shape
contains
procedure(print), deferred :: print
end type Shape
abstract interface
subroutine print(this)
import :: Shape
class(Shape), intent(in) :: this
end subroutine print
end interface
integer :: cnt
real :: total
common /cstats/ cnt, total
bind(c) /cstats/
contains
subroutine show(s)
class(Shape), intent(in) :: s
call s%print()
end subroutine show
end module Shapes

subroutine tally(n)
implicit none
integer, intent(in) :: n
integer :: hits, select; real :: weights(8)
integer :: k
common /counts/ hits
save /counts/
namelist /tallied/ hits, weights
weights = [(real(k), k=1,8)]
hits = hits + n
write(*,*) (weights(select), select=1,min(n, 8))
write(*,'(8f6.2)') ((weights(k)*select, k=1,2), select=1,2)
end subroutine tally

program Use_Shapes
use Shapes
implicit none
call tally(3)
end program Use_Shapes
