program separators
  implicit none
  integer :: i, j, k
  i = 1;; j = 2
      k = 3;
  i = i + 1 ; ; j = j + 1
  i = i + &
    & j;; k = k + 1
  print *, 'a;b;;c', i, j, k ;
end program separators
