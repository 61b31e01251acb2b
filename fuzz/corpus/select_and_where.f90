! SELECT CASE, SELECT TYPE, WHERE, FORALL, ASSOCIATE, BLOCK and named constructs.
module Select_And_Where
implicit none
contains
subroutine Classify(values, labels)
real, intent(in) :: values(:)
character(len=8), intent(out) :: labels(size(values))
integer :: i
outer: do i = 1, size(values)
select case (nint(values(i)))
case (:-1)
labels(i) = 'negative'
case (0)
labels(i) = 'zero'
case (1:9)
labels(i) = 'small'
case default
labels(i) = 'large'
end select
if (values(i) > 1.0e6) exit outer
end do outer
end subroutine Classify
subroutine Clip(a, lo, hi)
real, intent(inout) :: a(:, :)
real, intent(in) :: lo, hi
integer :: i
where (a < lo)
a = lo
elsewhere (a > hi)
a = hi
elsewhere
a = a
end where
where (a /= a) a = 0.0
forall (i = 1:min(size(a, 1), size(a, 2))) a(i, i) = 1.0
associate (n => size(a, 1), m => size(a, 2))
block
real :: scale
scale = real(n*m)
if (scale > 0) a = a/scale
end block
end associate
end subroutine Clip
subroutine Show(x)
class(*), intent(in) :: x
select type (x)
type is (integer)
print *, 'integer', x
type is (real)
print *, 'real', x
class default
print *, 'something else'
end select
end subroutine Show
end module Select_And_Where
