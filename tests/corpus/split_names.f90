subroutine split_names(alpha_value, beta)
  implicit none
  real, intent(inout) :: alpha_value
  real, intent(in) :: beta
  real :: total_sum
  total_sum = alpha_&
&value + be&
     &ta
   alpha_value = total_&
   &s&
   &um*2.0
  call helper_rou&
    &tine(alpha_value) ! a comment after the join
  alpha_value = alpha_value + &  ! not a split name
    & beta
contains
  subroutine helper_routine(x)
    real, intent(inout) :: x
    x = x + 1.0
  end subroutine helper_routine
end subroutine split_names
