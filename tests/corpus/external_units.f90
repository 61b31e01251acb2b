! External procedures with prefixes and type specs before FUNCTION,
! bare END statements, labelled END statements, NAMELIST, FORMAT with
! strings, and I/O lists with implied DO loops continued over lines.
recursive integer function Fact(n) result(f)
implicit none
integer, intent(in) :: n
if (n <= 1) then
f = 1
else
f = n*Fact(n - 1)
end if
end

double precision function Half(x)
implicit none
double precision x
Half = x/2
end function

real*8 function Twice(x)
real*8 x
Twice = 2*x
end

character(len=8) function Tag(i)
integer, intent(in) :: i
write (Tag, '(a, i4.4)') 'id_', i
end function Tag

impure elemental real function Clip(x)
real, intent(in) :: x
Clip = max(-1.0, min(1.0, x))
end function Clip

pure subroutine Scale(a, n)
integer, intent(in) :: n
real, intent(inout) :: a(n)
a = a*2.0
end subroutine

subroutine Report(a, n)
implicit none
integer, intent(in) :: n
real, intent(in) :: a(n)
integer :: i, j, unit
character(len=8) :: label
real :: limit
namelist /settings/ label, limit
label = 'run'
limit = 1.0
write (*, nml=settings)
write (*, 100) (i, a(i), i = 1, n)
100 format ('row ', i3, ': ', f8.3, :, ' | ')
write (*, 200) ((i*j, j = 1, 3), &
i = 1, 2)
200 format (3(i4, '!'), ' done; ok')
open (newunit=unit, status='scratch', &
form='formatted', action='readwrite')
write (unit, '(a)') 'scratch line'
close (unit)
do 300 i = 1, n
if (a(i) < 0.0) go to 300
j = i
300 end do
400 end subroutine Report

program External_Units
implicit none
interface
recursive integer function Fact(n) result(f)
integer, intent(in) :: n
end function
double precision function Half(x)
double precision x
end
real*8 function Twice(x)
real*8 x
end function Twice
character(len=8) function Tag(i)
integer, intent(in) :: i
end function Tag
impure elemental real function Clip(x)
real, intent(in) :: x
end function Clip
pure subroutine Scale(a, n)
integer, intent(in) :: n
real, intent(inout) :: a(n)
end subroutine
end interface
real :: a(3)
a = [0.5, -2.0, 3.0]
call Scale(a, 3)
call Report(Clip(a), 3)
print *, Fact(5), Half(3d0), Twice(1.5d0), Tag(7)
end
