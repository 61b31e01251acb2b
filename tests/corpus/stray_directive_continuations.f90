! "!$omp&" continues a directive only after a directive line that ends with
! '&' (comment lines may stand between); anywhere else the compiler reads it
! as a comment, and so it stays. "!$acc&" and "!$&" likewise.
program Stray_Directive_Continuations
implicit none
integer :: i, total
total = 0
!$omp parallel do &
! the clauses follow
!$omp& reduction(+:total)
do i = 1, 4
total = total + i
end do
!$omp end parallel do
!$omp& parallel do reduction(+:total)
do i = 1, 4
total = total + i
end do
!$omp barrier
!$omp& single
!$acc& kernels
!$& total = 0
print *, total
end program Stray_Directive_Continuations
