! Continuation lines in every form: operators right before the '&', many
! blanks before it, the optional leading '&', comment and blank lines in
! between, conditional-compilation lines, continued strings, and tokens
! split over two lines, with and without a comment after the first part.
program continuation_marker_forms
!$ use omp_lib
implicit none
integer, parameter :: ck = kind('a')
real :: alpha, beta, x, y
integer :: n, threads
character(len=40) :: s
alpha = 1.0
beta = 2.0
x = alpha+&
beta
y = alpha *     &
   & beta    ! the product
x = alpha + &
! a comment between the lines

     &   beta + &
     &y
n = 3
threads = 1
!$ threads = omp_get_max_threads() + &
!$&  n
!$ threads = threads -&
!$   & n
print *, al& ! the name goes on below
&pha
x = alpha *&
&* 2
y = 1.&
&5e0
s = "con" /&
&/ "cat"
s = 'a continued &
&string'
s = 'one more &
   &continued string' // &
   & '!'
print *, ck_&
&'kind prefix'
print *, alpha, beta, x, y, n, threads, s
end program continuation_marker_forms
