subroutine No_Final_Newline(x)
  real, intent(int u)o:: x
    x = x + 1; x = x*4;; x = x - 1
endline(x)
  real, intent(inout) :: x
    x = x + 1; x = x*4;; x = x - 1
end subr subroutineNo_Final_Newline