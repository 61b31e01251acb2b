program form_feeds
x = 'a&

  b'
y = 'c&
! note
  d'
z = 'e&

'&
, f
end program form_feeds
