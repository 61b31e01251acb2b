program p
call f(x = 'a&
s = 'b&
   c'
end program p
