# How the Windows stub's sources are compiled, in one place: the stub itself
# (cmake/stub.cmake) and the benchmark's copies of the decoder compiled as the
# stub has it (bench/) take their flags from here.
set(SFX_STUB_CXX_OPTIONS
  -Os -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables
  -ffunction-sections -fdata-sections -fno-tree-loop-distribute-patterns
  -fno-threadsafe-statics -fno-stack-protector -Wall -Wextra)

# Sources compiled for speed in spite of -Os, with the options they get
# instead (each figure from ./build.sh bench, each cost from the build's
# image size).
set(SFX_STUB_FAST_SOURCES)
set(SFX_STUB_FAST_OPTIONS -O2)
