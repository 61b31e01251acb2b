'r.gram p
    !$ x = 1
    !$ call f(&
!quindlefix: x
  !$& y)
z = 2
