! BLOCK, ASSOCIATE and CRITICAL nested inside each other and inside
! named DO and IF constructs.
subroutine Nested_Blocks(a, n, total)
implicit none
integer, intent(in) :: n
real, intent(inout) :: a(n)
real, intent(out) :: total
integer :: i
total = 0.0
Outer: do i = 1, n
block
real :: scaled
associate (v => a(i), w => 2.0*a(i))
scaled = w - v
Check: if (scaled > 10.0) then
block
integer :: k
do k = 1, 2
critical
total = total + scaled/k
end critical
end do
end block
else Check
associate (z => scaled)
total = total + z
end associate
end if Check
end associate
end block
if (total > 1.0e6) exit Outer
end do Outer
end subroutine Nested_Blocks
