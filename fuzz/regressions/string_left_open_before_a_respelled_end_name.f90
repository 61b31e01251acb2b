module End_Names
contains
  subroutine s
    x = 'a
  end subroutine
end module END_NAMES
