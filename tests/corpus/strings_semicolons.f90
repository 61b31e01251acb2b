! Strings holding '!', ';', '&' and doubled quotes of both kinds, strings
! continued with and without a leading '&' (without one, compilers differ
! on whether the next line's leading blanks belong to the string, so they
! stay, even before a '#'), and several statements on one line with blocks
! opened and closed between semicolons.
program Strings_Semicolons
implicit none
character(len=120) :: s, t
character(len=*), parameter :: bang = 'not a comment ! really', semi = "a; b; c"
character(len=*), parameter :: amp = 'tom & jerry &', quotes = 'it''s "quoted"', dq = "say ""hi"" & 'bye'"
integer :: i, total
logical :: flag
s = 'first part &
second part, blanks kept'
print *, trim(s)
t = "line one &
    line two after four leading blanks &
        &line three drops them"
print *, trim(t)
s = 'ampersand at the end &&
&and one more'
print *, trim(s)
s = 'a string ! with a bang &
  ; and a semicolon' // ' joined' ! a real comment; with a semicolon
print *, trim(s)
s = 'don''t &
&split ''here'''
print *, trim(s), bang, semi, amp, quotes, dq
s = 'items: &
   #1 the first, &
  ??2 the second'
print *, trim(s)
total = 0; flag = .false.
do i = 1, 3; total = total + i; end do
if (total > 5) then; flag = .true.; end if
if (flag) then; total = -total
else; total = 0; end if
select case (total); case (-6); print *, 'six'; case default; print *, 'other'; end select
do i = 1, 2; if (i == 2) then
print *, 'two; still inside'; end if; end do
print *, 'semi;colon', 'bang!', 'amp&', total; print *, "x!y;z&w" ! trailing ; comment &
i = 1 ; ; i = i + 1
print '(a, "! ", i0, ''; '')', 'formatted', i
write (*, '("it""s ", a)') 'done'
end program Strings_Semicolons
