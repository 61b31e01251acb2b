module refactor_end_after_blanks
!$ 	end
