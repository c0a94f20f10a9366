# Writes OUT, a C++ source holding the bytes of IN (the console's examples), so that
# nvr-daemon-check carries the examples of its build and needs no file beside it on the recorder.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUT}.tmp"
  "// Written by the build from www/examples.json: the requests nvr-daemon-check sends.\n"
  "#include <cstddef>\n"
  "extern const unsigned char kBuiltInExamples[];\n"
  "extern const size_t kBuiltInExamplesSize;\n"
  "const unsigned char kBuiltInExamples[] = {${bytes}0};\n"
  "const size_t kBuiltInExamplesSize = ${size};\n")
file(RENAME "${OUT}.tmp" "${OUT}")
