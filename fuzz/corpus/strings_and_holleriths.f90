! Character strings continued over lines, doubled quotes, Hollerith data,
! exclamation marks and ampersands inside strings.
program Strings_And_Holleriths
implicit none
character(len=200) :: message
character(len=*), parameter :: warning = 'don''t stop! & carry on'
integer :: codes(2)
data codes /4Habcd, 2Hxy/
message = 'a long message that is continued &
&onto the next line and then &
           &once more'
print *, trim(message)
print *, "double ""quoted"" text with ! inside"
print *, warning, len(warning)
message = "keeps    its    blanks  &
   &and continues here"
print *, trim(message)
print *, codes
end program Strings_And_Holleriths
