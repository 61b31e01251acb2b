program p
print *, a, ! quindlefix: then, else, endif, do, enddo, end, select, case, where
print *, a ! quindlefix: then, else, endif, do, enddo, end, select, case, where
   print *, a ! !dir$ ivdep and a long tail of words after the sentinel to pass the width
end program p
