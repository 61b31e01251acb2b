! Labelled DO loops sharing terminal statements, FORMAT statements,
! arithmetic on labels and computed GO TO kept from older code.
program Legacy_Loops
implicit none
integer :: i, j, k, total
real :: grid(4, 4)
character(len=20) :: title
total = 0
do 10 i = 1, 4
do 10 j = 1, 4
grid(i, j) = real(i*j)
10 continue
do 20 i = 1, 4
   total = total + int(grid(i, i))
20 end do
      write (*, 100) total
100   format(1x, 'trace = ', i6)
k = 2
go to (30, 40, 50) k
30 title = 'first'
   go to 60
40 title = 'second'
   go to 60
50 title = 'third'
60 continue
write (*, 200) trim(title), ((grid(i, j), j = 1, 4), i = 1, 2)
200 format(a, /, (4f8.2))
do while (total > 0)
total = total - 7
if (total < 3) exit
end do
print *, 'remaining', total
end program Legacy_Loops
