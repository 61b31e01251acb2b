subroutine No_Final_Newline(x)
  real, intent(inout) :: x
    x = x + 1; x = x*2;; x = x - 1
end subroutine No_Final_Newline