! Names spelled like fused keywords at the start of continuation lines.
! Nothing declares them (implicit typing), so only their place tells that
! they are names and not the start of an END IF or an END DO.
program Fused_Names
endif = 1.5
enddo = 2.5
print *, max(0.5, &
endif, &
enddo)
x = endif + &
enddo * 2.0
if (x > 0.0) then
print *, x, &
elseif
endif
end program Fused_Names
