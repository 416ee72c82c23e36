function grow(n, s)
 dim t
 t = s & String(1000, "x")
 if n > 0 then grow = grow(n - 1, t) else grow = Len(t)
end function
dim a(500)
try
 for i = 0 to 500
  a(i) = Space(2000) & i
  b = a
  b(0) = UCase(a(i))
 next
except
 redim a(3)
end try
print grow(300, "")
print Join(Split(Replace(Space(50), " ", "ab,"), ","), "-")
