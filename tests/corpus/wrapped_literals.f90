! Long statements whose literals may or may not be cut: FORMAT and DATA edit
! lists, old-style initialisers, kind prefixes, substrings, and operators that
! bind more tightly than concatenation.
module Text_Ops
implicit none
integer, parameter :: ucs4 = selected_char_kind('ISO_10646')
interface operator(.up.)
module procedure Up_Last
end interface
interface operator(*)
module procedure Repeat_Text
end interface
contains
function Up_Last(s) result(r)
character(*), intent(in) :: s
character(len(s)) :: r
r = s
if (len(s) > 0) r(len(s):len(s)) = 'Z'
end function Up_Last
function Repeat_Text(s, n) result(r)
character(*), intent(in) :: s
integer, intent(in) :: n
character(len(s)*n) :: r
r = repeat(s, n)
end function Repeat_Text
end module Text_Ops

program Wrapped_Literals
use Text_Ops
implicit none
character*26 greeting /'hello wonderful wide world'/
character*18 pair(3) /'first', 'second of the pair', 'third'/
character(len=40) :: line, other
character(kind=ucs4, len=40) :: wide
integer :: counts(4), total_of_counts, index_into_counts
data counts /1, 2, 3, 4/
data line /'a data value with several blanks'/
100 format('a format edit list with blanks inside it', i5, ' and more text here')
wide = ucs4_'a wide literal with many blank bytes'
line = 'hello wonderful world with many blanks'(1:5)
other = .up. 'a literal after a defined unary operator'
other = 'one two three' * 2
total_of_counts = counts(1) + counts(2) + counts(3) + counts(4) - counts(1) * counts(2)
index_into_counts = min(max(1, total_of_counts / 2), size(counts), merge(1, 2, total_of_counts > 3))
if (total_of_counts > 100 .and. index_into_counts < 2 .or. len_trim(line) == 0) total_of_counts = 0
print 100, total_of_counts
print *, 'a plain literal that may be cut at a blank: ', trim(line), ' and ', trim(other)
write (*, '(a, i0, a)') 'a literal inside an output list with blanks ', index_into_counts, ' end'
print *, greeting, pair, len(wide)
call Show(label='a keyword argument value with blanks', value=total_of_counts, scale=2.5e3)
contains
subroutine Show(label, value, scale)
character(*), intent(in) :: label
integer, intent(in) :: value
real, intent(in) :: scale
associate (scaled_value_of_the_argument => real(value) * scale, name_length => len(label))
print '(a, 1x, f12.2, 1x, i0)', label, scaled_value_of_the_argument, name_length
end associate
end subroutine Show
end program Wrapped_Literals
