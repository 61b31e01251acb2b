program sentinels
  implicit none
  integer :: n
  n = 1
!$ n = n + &
!$&  1
     print *, n
end program sentinels
