! quindlefix: if (a) then
x = 1
!quindlefix:
end if
