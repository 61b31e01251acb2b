! Coarrays with CRITICAL sections, SYNC statements, DO CONCURRENT with
! masks and names, and images addressed by cosubscripts.
module Halo_Exchange
implicit none
integer, parameter :: n = 8
real :: field(n)[*]
integer :: counter[*]
contains
subroutine Fill()
integer :: i, me
me = this_image()
do concurrent (i = 1:n)
field(i) = real(me*100 + i)
end do
sync all
end subroutine Fill
subroutine Swap_Edges()
integer :: me, left, right
real :: edge
me = this_image()
left = merge(num_images(), me - 1, me == 1)
right = merge(1, me + 1, me == num_images())
edge = field(1)[left]
sync all
field(n)[right] = edge
sync all
end subroutine Swap_Edges
end module Halo_Exchange

program Coarray_Concurrent
use Halo_Exchange
implicit none
integer :: i, j, total[*]
real :: a(n, n), b(n, n)
call Fill()
call Swap_Edges()
counter = 0
total = 0
critical
counter[1] = counter[1] + 1
total = total + this_image()
end critical
update: critical
total[1] = total[1] + 1
end critical update
sync all
if (this_image() == 1) then
sync images(*)
else
sync images(1)
end if
do concurrent (i = 1:n, j = 1:n, i /= j)
a(i, j) = real(i - j)
end do
do concurrent (i = 1:n, j = 1:n)
b(i, j) = a(i, j)*2.0
end do
sums: do concurrent (i = 1:n)
b(i, i) = 0.0
end do sums
if (this_image() == 1) print *, 'counter', counter, 'total', total, sum(b)
print *, field(1)[this_image()]
sync memory
end program Coarray_Concurrent
