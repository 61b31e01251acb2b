if (a) then; do i=1,2; x=1; end do; end if
x=1;;y=2;
