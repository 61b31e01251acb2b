! A small logging module whose verbosity is chosen by the preprocessor.
#define LOG_LEVEL_INFO 2
#ifndef LOG_LEVEL
#  define LOG_LEVEL LOG_LEVEL_INFO
#endif
module logging
  implicit none
  private
  public :: log_message, log_level, set_prefix

  integer, parameter :: max_prefix = 32
  integer :: log_level = LOG_LEVEL
  character(len=max_prefix) :: prefix = 'app'

contains

  subroutine set_prefix(text)
    character(len=*), intent(in) :: text
    prefix = text
  end subroutine set_prefix

  subroutine log_message(level, text, &
                         unit)
    integer, intent(in) :: level
    character(len=*), intent(in) :: text
    integer, intent(in), optional :: unit
    integer :: out

    out = 6
    if (present(unit)) out = unit
    if (level > log_level) return

#if defined(USE_TIMESTAMPS) && LOG_LEVEL > 1
    block
      character(len=8) :: day
      character(len=10) :: clock
      call date_and_time(date=day, time=clock)
      write(out, '(6a)') day, ' ', clock(1:6), ' [', trim(prefix), '] '
    end block
#elif defined(PLAIN_OUTPUT)
    write(out, '(a)', advance='no') ''
#else
    write(out, '(3a)', advance='no') '[', trim(prefix), '] '
#endif

    select case (level)
    case (1)
      write(out, '(2a)') 'error: ', text
    case (2)
      write(out, '(2a)') 'info: ', &
           text
    case default
      write(out, '(a)') 'debug: &
           &' // text    ! a string continued over an ampersand line
    end select
  end subroutine log_message

end module logging

program logging_demo
  use logging
  implicit none
  integer :: i
  call set_prefix('demo')
  do i = 1, 3
     call log_message(i, 'message number ' // &
        ! a comment between continuation lines
        char(ichar('0') + i))
  end do
#ifdef DEBUG
  log_level = 3
  call log_message(3, "debug build: it's verbose")
#endif
end program logging_demo
