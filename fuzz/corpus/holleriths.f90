call f(4Habcd, 12Hsplit acr&
oss)
x = 3h!!!
end
