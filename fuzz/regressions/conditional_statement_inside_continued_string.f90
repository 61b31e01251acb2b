program p
character(20) :: s
s = 'ab&
!quindlefix: y
!$ x = 0
     cd'
print *, s
end program p
