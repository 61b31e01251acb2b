! Explicit heat equation on a 1-D rod, with a choice of boundary conditions.
program heat_solver
  use, intrinsic :: iso_fortran_env, only: dp => real64, output_unit
  !$ use omp_lib, only: omp_get_max_threads
  implicit none

  integer, parameter :: n = 200, steps = 5000
  real(dp), parameter :: alpha = 0.25_dp
  real(dp) :: u(0:n+1), unew(0:n+1)
  real(dp) :: left, right, norm
  integer :: i, step, boundary
  character(len=*), parameter :: banner = 'heat_solver: explicit scheme, ' // &
                                          'second-order in space'

  write(output_unit, '(a)') banner
  !$ write(output_unit, '(a,i0,a)') 'running on ', omp_get_max_threads(), ' threads'

  boundary = 2
  u = 0.0_dp
  u(n/4:3*n/4) = 1.0_dp

  time_loop: do step = 1, steps
    select case (boundary)
    case (1)            ! fixed temperature at both ends
      left = 0.0_dp; right = 0.0_dp
    case (2)            ! insulated ends
      left = u(1)
      right = u(n)
    case (3:)
      left = u(n); right = u(1)   ! periodic
    case default
      error stop 'unknown boundary condition'
    end select
    u(0) = left
    u(n+1) = right

!$omp parallel do default(none) shared(u, unew) private(i)
    do i = 1, n
      unew(i) = u(i) + alpha*(u(i-1) - 2.0_dp*u(i) + u(i+1))
    end do
!$omp end parallel do

    norm = 0.0_dp
    !$omp parallel do reduction(max:norm)
    do i = 1, n
       norm = max(norm, abs(unew(i) - u(i)))
    end do
    !$omp end parallel do

    u(1:n) = unew(1:n)
    if (norm < 1.0e-9_dp) then
      write(output_unit, '(a,i0)') 'converged after step ', step
      exit time_loop
    else if (mod(step, 1000) == 0) then
      write(output_unit, '(a,i6,a,es12.4)') 'step', step, &
           ' max change', norm
    end if
  end do time_loop

  write(output_unit, '(a,f10.6)') 'final heat content: ', &
       sum(u(1:n))/real(n, dp)
end program heat_solver
