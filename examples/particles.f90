! Particles in a box: a derived type with its type-bound procedures.
module particles
  use, intrinsic :: iso_fortran_env, only: real64, int32
  implicit none
  private

  public :: particle_set, new_particle_set, total_energy

  integer, parameter :: dp = real64

  type :: particle_set
     integer(int32) :: count = 0
     real(dp), allocatable :: x(:), v(:)
     real(dp) :: mass = 1.0_dp
   contains
     procedure :: advance
     procedure :: kinetic => kinetic_energy
     final :: release
  end type particle_set

contains

  function new_particle_set(n, mass) result(set)
    integer, intent(in) :: n
    real(dp), intent(in), optional :: mass
    type(particle_set) :: set
    integer :: i

    set%count = n
    allocate(set%x(n), set%v(n))
    if (present(mass)) set%mass = mass
    do i = 1, n
      set%x(i) = real(i - 1, dp) / real(max(n - 1, 1), dp)
      set%v(i) = 0.5_dp*(1.0_dp - 2.0_dp*set%x(i))
    end do
  end function new_particle_set

  subroutine advance(self, dt)
    class(particle_set), intent(inout) :: self
    real(dp), intent(in) :: dt
    integer :: i

    do i = 1, self%count
       self%x(i) = self%x(i) + dt*self%v(i)
       ! reflect at the walls of the unit box
       if (self%x(i) < 0.0_dp .or. self%x(i) > 1.0_dp) then
          self%v(i) = -self%v(i)
          self%x(i) = min(max(self%x(i), 0.0_dp), 1.0_dp)
       end if
    end do
  end subroutine advance

  pure function kinetic_energy(self) result(e)
    class(particle_set), intent(in) :: self
    real(dp) :: e
    e = 0.5_dp*self%mass*sum(self%v**2)
  end function kinetic_energy

  real(dp) function total_energy(sets) result(e)
    type(particle_set), intent(in) :: sets(:)
    integer :: k
    e = 0.0_dp
    do k = 1, size(sets)
      e = e + sets(k)%kinetic()
    end do
  end function total_energy

  subroutine release(self)
    type(particle_set), intent(inout) :: self
    if (allocated(self%x)) deallocate(self%x)
    if (allocated(self%v)) deallocate(self%v)
    self%count = 0
  end subroutine release

end module particles
