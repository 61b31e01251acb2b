subroutine s(Foo)
integer :: Foo, Bar
!$ Foo = 'a&
!$ foo = bar + 1; bar = foo
!$ if (foo .gt. 1) then
!$ endif
!$ & xx'
end subroutine s
