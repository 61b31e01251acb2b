program p
h(1) = &
  6Habc     ! a comment long enough to pass sixty columns on this line
h(2) = 6Habc      ! a comment long enough to pass sixty columns on this line
end program p
