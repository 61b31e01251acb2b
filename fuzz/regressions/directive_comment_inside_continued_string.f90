program p
character(20) :: s
s = 'ab&
!quindlefix: x
     cd'
print *, s
end program p
