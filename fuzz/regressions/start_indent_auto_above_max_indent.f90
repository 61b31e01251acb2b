	end subroutine s
20 end
