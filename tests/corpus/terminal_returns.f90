module returns_mod
  implicit none
contains
  subroutine early(x)
    real, intent(inout) :: x
    if (x < 0.0) return
    x = sqrt(x)
    return
  end subroutine early
  integer function count_up(n)
    integer, intent(in) :: n
    count_up = n + 1
      RETURN
  end function count_up
  subroutine twice_returned(x)
    real, intent(inout) :: x
    x = x*2.0
    return

    ! the second one is also terminal
    return
  end subroutine twice_returned
  subroutine kept(x)
    real, intent(inout) :: x
    x = x + 1.0
    return ! explained
  end subroutine kept
end module returns_mod
