l = a /.eq. b
l = a.LT.= b
l = x.ne.=y
