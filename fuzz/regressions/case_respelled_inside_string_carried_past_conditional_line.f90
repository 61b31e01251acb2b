subroutine a
x = 'b&
!$ y = 1
(A)'
end subroutine a
