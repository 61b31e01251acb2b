program restarts
!$ a = 'x&
!$ b = ' a& 
x = 1
!$ c  =  'y&
y = 2
!$ &z  w'
!$ d = 'p&
!$ e  =  1
!$ &q  r'
end program restarts
