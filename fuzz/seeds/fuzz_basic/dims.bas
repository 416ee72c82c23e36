dim m(2, 3)
m(1, 2) = "a"
m[2, 3] = m(1, 2) & 1
print m(2, 3)
redim preserve m(3, 4)
print ubound(m, 2) & m(1, 2, 0)
