sub main
 for i = 1 to 3
  print "x" & i
 next
end sub
main
