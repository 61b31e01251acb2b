9&! ai+ns
 &elseif(x) then
end if
