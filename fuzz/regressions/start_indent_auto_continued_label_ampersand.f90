 9&
else
0
