program p
if (a) then
x = 1
end if
end program