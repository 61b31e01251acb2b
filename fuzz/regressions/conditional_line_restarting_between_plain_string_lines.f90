program p
integer :: a, b, x
character(8) :: s
!$ x = 'a&
s = 'b&
   c'
!$ if(a.eq.b) x = 1   !c
!$ s = 'q,r'   !c
!$ & tail,x'
!$ x = 'a,b &
  & c'
end program p
