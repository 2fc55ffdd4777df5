# Writes a C++ source holding one stub image as a byte array, or an empty
# array when the image is missing (mksfx then asks for --stub FILE).
# Usage: cmake -DINPUT=image -DOUTPUT=file.cpp -DSYMBOL=name -P embed.cmake
set(bytes "")
set(size 0)
if(EXISTS "${INPUT}")
  file(READ "${INPUT}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n"
         bytes "${bytes}")
endif()
set(text "// Generated from ${INPUT} by tools/mksfx/embed.cmake; do not edit.\n")
string(APPEND text "extern const unsigned char ${SYMBOL}[] = {\n${bytes}0};\n")
string(APPEND text "extern const unsigned long ${SYMBOL}Size = ${size};\n")
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
# Rewritten only on change, so mksfx is rebuilt only when a stub changed.
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
