program p
!$ x = 'a&
s = 'b&
if (a) then;d i=2;;c'
end program p
