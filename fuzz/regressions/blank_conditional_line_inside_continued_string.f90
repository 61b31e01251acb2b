program p
character(20) :: s
s = 'ab&
!$ 
     cd'
print *, s
end program p
