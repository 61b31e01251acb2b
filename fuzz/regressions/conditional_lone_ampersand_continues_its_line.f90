program p
  integer :: x, y
  x = 1
  !$ x = x + &
  !$&
  y = 1 +&
  2
end program p
