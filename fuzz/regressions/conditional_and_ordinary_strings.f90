program p
character(8) :: s, x
!$ x = 'a&
s = 'b&
   c'
print *, s
end program p
