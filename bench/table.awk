# One workload's table from hyperfine's CSV export and the peak-memory
# list: median wall time, MB/s, peak memory, and each KUV row's time as a
# ratio to every row. Variables: w (the workload), size (bytes of data).
FNR == NR {
  split($0, f, "|")
  if (f[1] == w) peak[f[2]] = f[3]
  next
}
FNR == 1 { next }
{
  n++
  name[n] = $1
  median[n] = $4
  if ($1 ~ /^kuv/) kuv[++k] = n
}
END {
  titles["W1"] = "W1: replace every \"needle\" by \"pin\" and write the file back"
  titles["W2"] = "W2: search the whole file for \"quartzipan\" (absent)"
  titles["W3"] = "W3: load the file and write it back unchanged"
  titles["W4"] = "W4: start up and exit with no file"
  titles["W5"] = "W5: type the whole file out (HT)"
  titles["W6"] = "W6: type every line holding \"needle\" (0LT), as grep does"
  titles["W7"] = "W7: copy a file of many small pages through (ER, EW, EX)"
  titles["W8"] = "W8: search the file for ^EAquartzipan (absent)"
  titles["W9"] = "W9: search the file for ^Xquartzipan (absent)"
  titles["W10"] = "W10: dash lines, 60 dashes then X (once, at the end)"
  titles["W11"] = "W11: indented code, 16 spaces then quartzipan (once, at the end)"
  titles["W12"] = "W12: dash lines, 100 dashes (once, at the end)"
  titles["W13"] = "W13: J I then ZJ I, 10,000 times (x10: 100,000)"
  titles["W14"] = "W14: a hit noted for every \"needle\", at the end of the buffer or in a Q-register"
  print "### " titles[w]
  print ""
  head = "| command | median s | MB/s | peak MB |"
  rule = "|---|--:|--:|--:|"
  for (j = 1; j <= k; j++) {
    head = head " " name[kuv[j]] " ÷ this |"
    rule = rule "--:|"
  }
  print head
  print rule
  for (i = 1; i <= n; i++) {
    rate = (w == "W4" || w == "W13" || w == "W14") ? "" : sprintf("%.0f", size / 1e6 / median[i])
    mem = (name[i] in peak) ? sprintf("%.1f", peak[name[i]] / 1024) : ""
    line = sprintf("| %s | %.4f | %s | %s |", name[i], median[i], rate, mem)
    for (j = 1; j <= k; j++) line = line sprintf(" %.2f |", median[kuv[j]] / median[i])
    print line
  }
  print ""
}
