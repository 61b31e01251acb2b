call f(8Habc     &
  , 1)
10 format(8Hvalue   &
   , i4)
