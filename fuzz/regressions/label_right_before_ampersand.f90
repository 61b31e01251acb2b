9&! c
!$ &elseif(x) then
end if
