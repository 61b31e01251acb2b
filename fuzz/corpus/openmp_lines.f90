subroutine s
!$omp parallel do
do i=1,n
!$ x = 1 + &
!$& 2
end do
!$omp end parallel do
end subroutine
