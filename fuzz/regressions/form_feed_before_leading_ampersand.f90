program p
character(2) :: y
x = 1 + &
&2
y = 'a&
&b'
print *, x, y
end
