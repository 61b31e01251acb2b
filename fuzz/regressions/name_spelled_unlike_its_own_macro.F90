#define Vec_Len 3
program p
  integer :: VEC_LEN = 5
  print *, VEC_LEN
end program p
