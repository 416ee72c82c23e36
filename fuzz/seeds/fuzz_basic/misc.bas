try
 x = 1 / 0
except
 Fill y
finally
 print DateAdd("m", 1, Now)
end try
function f(byref n)
 if n > 0 then n = n - 1 : f = f(n) + 1
end function
z = 5
print f(z)
do until z > 3 : z = z + 1 : loop
print Split("a,b", ",")
print Replace("abc", "b", "x", 1, -1, 1) & Hex(-5) & Round(2.5) & FormatNumber(1234.5)
