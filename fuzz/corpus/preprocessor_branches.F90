module m
#if defined(A)
contains
subroutine a
#else
contains
subroutine b
#endif
end subroutine
end module
