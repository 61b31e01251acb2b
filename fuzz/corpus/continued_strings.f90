s = 'abc&
     def'
t = 'ghi&
    &jkl'
u = "a""b&

! between
  &c"
end
