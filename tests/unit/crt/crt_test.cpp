// The stub's own memory routines (common/SFXcrt.cpp), built here under other
// names so that they run beside the C library's: each must give exactly the
// C library's result, memmove also where source and destination overlap in
// either direction.
#define SFX_STUB_CRT 1
#define memcpy StubMemcpy
#define memmove StubMemmove
#define memset StubMemset
#define memcmp StubMemcmp
#define strlen StubStrlen
#define strcmp StubStrcmp
#define strcpy StubStrcpy
#define strcat StubStrcat
#define strchr StubStrchr
#include "common/SFXcrt.cpp"
#undef memcpy
#undef memmove
#undef memset
#undef memcmp
#undef strlen
#undef strcmp
#undef strcpy
#undef strcat
#undef strchr

#include <gtest/gtest.h>
#include <string.h>

#include <vector>

namespace {

std::vector<unsigned char> Pattern(size_t n) {
  std::vector<unsigned char> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 7 + 3);
  return v;
}

struct MoveCase {
  size_t from, to, count;  // offsets in one 1,024-byte buffer
};

// Overlaps both ways by 1 byte, by most of the run and not at all; empty and
// same-place moves; runs long enough for the string instructions' fast modes.
const MoveCase MoveCases[] = {
    {0, 1, 500},   {1, 0, 500},   {0, 400, 500}, {400, 0, 500}, {100, 100, 300},
    {10, 20, 0},   {0, 512, 512}, {512, 0, 512}, {3, 700, 1},   {0, 8, 1000},
};

TEST(StubCrt, MemmoveMatchesTheCLibraryInEveryOverlap) {
  for (const MoveCase& c : MoveCases) {
    std::vector<unsigned char> ours = Pattern(1024), expected = Pattern(1024);
    void* r = StubMemmove(ours.data() + c.to, ours.data() + c.from, c.count);
    memmove(expected.data() + c.to, expected.data() + c.from, c.count);
    EXPECT_EQ(r, ours.data() + c.to);
    EXPECT_EQ(ours, expected) << "from " << c.from << " to " << c.to << " count " << c.count;
  }
}

TEST(StubCrt, MemcpyAndMemsetMatchTheCLibrary) {
  for (size_t n : {0u, 1u, 7u, 64u, 1000u, 32768u}) {
    std::vector<unsigned char> src = Pattern(n + 16), ours(n + 16, 0xEE), expected(n + 16, 0xEE);
    EXPECT_EQ(StubMemcpy(ours.data() + 5, src.data() + 3, n), ours.data() + 5);
    memcpy(expected.data() + 5, src.data() + 3, n);
    EXPECT_EQ(ours, expected) << "memcpy " << n;
    EXPECT_EQ(StubMemset(ours.data() + 2, 0x1A5, n), ours.data() + 2);  // only the low byte counts
    memset(expected.data() + 2, 0x1A5, n);
    EXPECT_EQ(ours, expected) << "memset " << n;
  }
}

}  // namespace
