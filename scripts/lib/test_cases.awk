# Reads a ctest LastTest.log and prints "passed failed skipped" corrections, for test programs
# that run many GoogleTest cases as one ctest entry (the Wine build does this): such an entry
# counts as its cases instead of as one. Entries that ran a single case are left as they are.
function flush() {
  if (inblock && gtest && gp + gf + gs > 1) {
    if (ok) { dp += gp - 1; ds += gs }
    else { dp += gp; ds += gs; if (gf > 0) df += gf - 1 }
  }
  inblock = 0
}
/^[0-9]+\/[0-9]+ Testing: / { flush(); inblock = 1; gtest = 0; gp = gf = gs = 0; ok = 0; next }
inblock && /^\[  PASSED  \] [0-9]+ tests?\./ { gtest = 1; gp = $4 }
inblock && /^\[  FAILED  \] [0-9]+ tests?, listed below:/ { gtest = 1; gf = $4 }
inblock && /^\[  SKIPPED \] [0-9]+ tests?, listed below:/ { gtest = 1; gs = $4 }
inblock && /^Test Passed\./ { ok = 1; flush() }
inblock && /^Test Failed\./ { ok = 0; flush() }
END { flush(); print dp + 0, df + 0, ds + 0 }
