module column_limits
implicit none
contains
subroutine compare_rounded(x, y, z, t, sticky, y1, r1)
real, intent(in) :: x, y, z, t, sticky, y1
real, intent(out) :: r1
real, parameter :: ulppls = 1.0e-6, fp0 = 0.0, half = 0.5
r1 = half
     if(x+ulppls.eq.fp0.and.y.lt.fp0.and.z+ulppls.eq.fp0.and.t.lt.fp0.and.sticky+ulppls.eq.fp0.and.y1.lt.half)r1=fp0
if (r1 > fp0) then
                    r1=x+y+y+y+y+y+y+y+y+y+y+y+y+y+y+y+y+y+y+y+y+y+y+y+y+y+y+y+y
end if
return ! rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr
end subroutine compare_rounded
subroutine list_colors(x1, x2, x3, x4, x5, x6)
real, intent(in) :: x1, x2, x3, x4, x5, x6
character(len=10)              :: menu_colors(7)=[character(len=10) ::'red','green','gray','white','black','yellow','brown']
print *, menu_colors
write(*,'(a)')'first value=',x1,' second value=',x2,' third value=',x3,' fourth value=',x4,' fifth value=',x5,' sixth=',&
   x6
end subroutine list_colors
subroutine expected_files(s, scr, expected)
character(len=*), intent(in) :: s, scr
character(len=80), allocatable, intent(out) :: expected(:)
select case(s)
         case('CC'); expected=[ character(len=80)::&
          &'CC/app','CC/fpm.toml','CC/README.md','CC/src','CC/test','CC/app/main.f90','CC/src/'//scr//'CC.f90']
case default
allocate(expected(0))
end select
end subroutine expected_files
subroutine sums(i, j, x, y, a, b, c)
integer, intent(inout) :: i, j, x, y, a, b, c
j = 1 + &
    2
x = 1; y = a+b+c+b+c+b+c+b+c+b+c+b+c+b+c+b+c+b+c+b+c+b+c+b+c+b+c+b+c+b+c+b+c+b+c+b+c+b+c+b+c+b+c+b+c+b+c+b+c+b+c+b+c+b+c+b+c+b+c
!()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()x
i = j
end subroutine sums
end module column_limits
