subroutine ompd(n, a, b)
  integer :: n, i
  real :: a(n), b(n), s, t
  s = 0; t = 1
  !$omp parallel do default(none) shared(a,b,n) private(i) reduction(+:s) schedule(static,4) firstprivate(t) lastprivate(t) if(n>1)
  do i = 1, n
    s = s + a(i)*b(i) + t
  end do
end subroutine
