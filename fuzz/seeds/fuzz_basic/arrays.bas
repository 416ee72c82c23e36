dim a(3)
a(1) = [1, 2]
redim preserve a(5)
select case a(2)
case 1 to 3, is > 9
 print 1
case else
 print Mid("abc", 2)
end select
