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
# Left at -Os: decode/SFXinflt.cpp at -O2 decodes 2 to 4 % faster and
# costs 1,120 bytes of code (its object's .text); decode/SFXcrc.cpp at -O2
# is no faster since its words are loaded whole (264 bytes).
set(SFX_STUB_FAST_SOURCES decode/SFXcrypt.cpp)
set(SFX_STUB_FAST_OPTIONS -O2)

# Every source of the stub is compiled without data sections: with them,
# mingw's gcc gives each zero-filled global bytes of the file in .data, and
# without them they all go to .bss and take no room in the image. (The
# globals are all in use, so --gc-sections has nothing to drop there.)
set(SFX_STUB_BSS_OPTIONS -fno-data-sections)

# The rooms whose speed nobody waits for (start-up, dialogs, the walk's
# bookkeeping, actions, paths) are compiled for the least size, -Oz: some
# 2 % less code than -Os. The decoders (decode/) keep -Os and the options
# above, which the benchmark measures.
set(SFX_STUB_SMALL_ROOMS sfx common extract ui actions files)
set(SFX_STUB_SMALL_OPTIONS -Oz)
