program p
character(60) :: s
s = 'a continued threads -&
&
&string' // 'more text here to make it long'
s = 'b continued &
  &
  &string'
print *, s
end program p
