! Older code kept in free form: COMMON blocks initialised by BLOCK DATA,
! EQUIVALENCE, DATA statements, statement functions, ENTRY points,
! arithmetic IF, computed GO TO and DO loops that share one label.
block data Init_Tables
implicit none
integer :: nvals
real :: coeffs(5)
common /tables/ nvals, coeffs
data nvals /5/
data coeffs /1.0, 0.5, 0.25, 0.125, 0.0625/
end block data Init_Tables

block data
implicit none
character(len=8) :: tag
common /names/ tag
data tag /'default '/
end block data

subroutine Series(x, s)
implicit none
real, intent(in) :: x
real, intent(out) :: s
integer :: nvals
real :: coeffs(5)
common /tables/ nvals, coeffs
integer :: i
real :: poly, t
! a statement function, then executable code
poly(t) = coeffs(1) + t*(coeffs(2) + t*coeffs(3))
s = 0.0
do 10 i = 1, nvals
s = s + coeffs(i)*x**(i - 1)
10 continue
s = s + poly(x)
return
entry Series_Half(x, s)
s = 0.5*x
return
end subroutine Series

subroutine Classify(v, kind)
implicit none
real, intent(in) :: v
integer, intent(out) :: kind
if (v) 10, 20, 30
10 kind = -1
go to 40
20 kind = 0
go to 40
30 kind = 1
40 continue
end subroutine Classify

subroutine Grid_Sum(a, n, m, total)
implicit none
integer, intent(in) :: n, m
real, intent(in) :: a(n, m)
real, intent(out) :: total
integer :: i, j, pick
total = 0.0
do 100 j = 1, m
do 100 i = 1, n
if (a(i, j) .lt. 0.0) go to 100
total = total + a(i, j)
100 continue
pick = 2
go to (200, 300, 400), pick
200 total = -total
300 total = total*2.0
400 continue
end subroutine Grid_Sum

program Legacy_Common
implicit none
integer :: ivals(4), kind
real :: rvals(2)
double precision :: dval
equivalence (rvals(1), dval)
integer :: first, second
equivalence (first, ivals(1)), (second, ivals(2))
real :: s, grid(3, 2)
character(len=8) :: tag
common /names/ tag
data ivals /1, 2, 3, 4/, grid /6*1.5/
call Series(2.0, s)
print *, 'series', s
call Series_Half(2.0, s)
print *, 'half', s
call Classify(-3.0, kind)
print *, 'kind', kind, first + second
call Grid_Sum(grid, 3, 2, s)
print *, 'grid', s, tag
dval = 1.0d0
write (*, 900) dval
900 format (1x, 'dval =', f10.4)
stop
end program Legacy_Common
