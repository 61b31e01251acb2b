subroutine old_init
  implicit none
  integer x /5/
  real a /1.0/, b /2.0/
  integer   y
  real*8 z
  character*8 label
    y = x
  z = a + b
  label = 'ok'
  print *, y, z, label
end subroutine old_init
