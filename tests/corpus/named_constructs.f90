! Named constructs closed with their names, EXIT and CYCLE to outer names,
! one-line IF statements whose action begins with a block word, and
! construct words as the target of the one-line IF.
program Named_Constructs
implicit none
integer :: i, j, k, hits, data(6)
logical :: found, done
real :: x
character(len=16) :: mode
data = [3, 1, 4, 1, 5, 9]
hits = 0
found = .false.
done = .false.
outer: do i = 1, 6
inner: do j = 1, 6
if (i == j) cycle inner
if (data(i) + data(j) == 10) then
found = .true.
exit outer
end if
if (j > 4) exit inner
end do inner
end do outer
check: if (found) then
print *, 'pair', i, j
else if (hits > 0) then check
print *, 'hits'
else check
print *, 'none'
end if check
pick: select case (data(1))
case (1:2) pick
mode = 'low'
case (3) pick
mode = 'three'
case default pick
mode = 'other'
end select pick
print *, trim(mode)
! one-line IF: the action starts with a word that would open a block
if (found) print *, 'do while'
if (.not. found) stop 'then'
if (hits == 0) hits = hits + 1
if (hits > 100) go to 90
if (done) return
if (data(1) > 0) call Report('select case')
if (data(2) > 0) print *, 'if (x) then'
if (x_positive(2.0)) print *, 'end if'
if (data(3) > 0) write (*, '(a)') 'end do'
x = 1.0
if (x > 0.0) x = -x; if (x < 0.0) x = abs(x)
blk: block
integer :: tmp
tmp = hits
if (tmp > 0) exit blk
print *, 'not reached'
end block blk
assoc: associate (first => data(1), last => data(6))
print *, first + last
end associate assoc
lp: do while (.not. done)
k = 0
counting: do
k = k + 1
if (k >= 3) exit counting
end do counting
done = .true.
end do lp
90 continue
print *, 'end', hits
contains
subroutine Report(text)
character(len=*), intent(in) :: text
print *, text
end subroutine Report
logical function x_positive(v)
real, intent(in) :: v
x_positive = v > 0.0
end function x_positive
end program Named_Constructs
