! Long continued statements, leading ampersands, comments inside continuations.
subroutine Long_Statements(a, b, c, n, result_value)
implicit none
integer, intent(in) :: n
real, intent(in) :: a(n), b(n), c(n)
real, intent(out) :: result_value
integer :: i
real :: partial_sum_of_products, another_rather_long_name
partial_sum_of_products = 0.0
another_rather_long_name = 1.0
do i = 1, n
partial_sum_of_products = partial_sum_of_products + a(i)*b(i) + &
                          ! a comment in the middle of a statement
                          b(i)*c(i) + &
&                         c(i)*a(i)
end do
result_value = max(partial_sum_of_products, another_rather_long_name, &
    minval(a), minval(b), &
        minval(c))
if (result_value > 1.0e10 .and. &
    n > 100 .or. &
    any(a < 0.0)) then
   result_value = -1.0
end if
call report( &
   'long statements', &
   result_value)
contains
subroutine report(label, value)
character(len=*), intent(in) :: label
real, intent(in) :: value
print '(a, ": ", g0)', label, value
end subroutine report
end subroutine Long_Statements
