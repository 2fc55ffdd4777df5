# How the Windows stub's sources are compiled, in one place: the stub itself
# (cmake/stub.cmake) and the benchmark's copies of the decoder compiled as the
# stub has it (bench/) take their flags from here.
set(SFX_STUB_CXX_OPTIONS
  -Os -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables
  -ffunction-sections -fdata-sections -fno-tree-loop-distribute-patterns
  -fno-threadsafe-statics -fno-stack-protector -Wall -Wextra)

# Sources compiled for speed in spite of -Os, with the options they get
# instead (figures from ./build.sh bench, costs from the 32-bit image):
# - decode/SFXcrypt.cpp: decryption about a tenth faster, 88 bytes of code.
# Left at -Os: decode/SFXinflt.cpp at -O2 decodes 1 to 4 % faster and
# costs 1,956 bytes of code; decode/SFXcrc.cpp at -O2 is no faster since its words
# are loaded whole (264 bytes).
set(SFX_STUB_FAST_SOURCES decode/SFXcrypt.cpp)
set(SFX_STUB_FAST_OPTIONS -O2)

# Sources compiled without data sections: the shared globals and the
# driver's state are all in use, and so their zero-filled buffers go to .bss
# and take no room in the image (with data sections, mingw's gcc gives each of
# them file bytes).
set(SFX_STUB_BSS_SOURCES common/SFXgbls.cpp extract/SFXwalk.cpp extract/SFXindex.cpp ui/SFXtell.cpp ui/SFXask.cpp
  sfx/SFXargs.cpp actions/SFXcmd.cpp)
