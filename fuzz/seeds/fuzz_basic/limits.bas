a = 0
for i = 1 to 5000
 a = [a, a]
next
b = a
b(0) = 1
a = 0
for i = 9223372036854775806 to 9223372036854775807
next
for j = -9223372036854775807 to -9223372036854775807 - 1 step -1
next
for x = 1E308 to 1.7976931348623157E308 step 1E308
next
try
 dim c(9223372036854775807)
except
 redim c(2, 2)
end try
print TypeName(i) & (j < -9223372036854775807) & (x = 1E308)
