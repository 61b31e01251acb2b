do 10 i=1,2
do 10 j=1,2
10 x = x + 1
do 20 k = 1, 3
20 continue
end
