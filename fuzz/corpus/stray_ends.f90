100 end
end subroutine s
end module
end program
end do
end if
