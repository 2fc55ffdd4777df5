// BuildDecodeTables over arbitrary length lists in the five shapes deflate
// asks for. Input: one byte picking the shape (and the symbol count of the
// dynamic codes), one byte for the requested root width (the shape's own
// unless its top bit is set), then one byte per symbol (its length, 0..16),
// then bits to decode symbols from.
// Checked against the code computed here from the lengths alone:
// - the result: 2 over-subscribed (nothing built, root untouched), 1
//   incomplete, 0 complete or a single code of length 1; no codes: no table;
// - the root width lies between the shortest code and the requested width
//   (clamped to the code's lengths; see the one exception below), and never
//   passes the end-of-block length;
// - every symbol's canonical code, fed through the tables, resolves to that
//   symbol after exactly its length in bits;
// - any bit sequence resolves within the longest length, to the symbol whose
//   code it starts with, or to an invalid entry;
// - freeing the list releases every table (the leak checker watches).
#include <stdint.h>
#include <string.h>

#include <vector>

#include "decode/SFXinflt.h"
#include "fuzz/fuzz_check.h"

namespace {

struct Shape {
  int minSymbols, maxSymbols;  // n
  int plain;                   // s: symbols below it are plain
  int width;                   // the width deflate asks for (the input may ask another)
};
const Shape Shapes[] = {
    {288, 288, 257, 7},  // fixed literal/length
    {30, 30, 0, 5},      // fixed distance
    {19, 19, 19, 7},     // code-length code
    {257, 288, 257, 9},  // dynamic literal/length
    {1, 32, 0, 6},       // dynamic distance
};

// Distinct values per symbol, so that an entry tells which symbol it is;
// extra-bit counts stay below 14 as the decoder's tables have them, except
// the last two, which carry the invalid marker as literal/length 286 and 287 do.
WORD Base[64];
BYTE Extra[64];

struct Resolved {
  int bits;  // input bits used, -1 when the walk went wrong
  const DecodeEntry* e;
};

// Walks the tables with the bits of `code` (next bit lowest), as the decoder does.
Resolved Walk(const DecodeEntry* root, int width, uint32_t code, int longest) {
  const DecodeEntry* e = root + (code & ((1u << width) - 1));
  int used = 0;
  int levels = 0;
  while (e->kind > 16 && e->kind != 99) {
    FUZZ_CHECK(e->kind <= 32 && e->next != nullptr);
    FUZZ_CHECK(++levels <= 16);
    used += e->bits;
    int k = e->kind - 16;
    e = e->next + ((code >> used) & ((1u << k) - 1));
  }
  used += e->bits;
  if (used > longest) return {-1, e};
  return {used, e};
}

uint32_t Reverse(uint32_t code, int length) {
  uint32_t r = 0;
  for (int i = 0; i < length; ++i) r |= ((code >> i) & 1u) << (length - 1 - i);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  if (!Base[0]) {
    for (int i = 0; i < 64; ++i) {
      Base[i] = static_cast<WORD>(1000 + i);
      Extra[i] = static_cast<BYTE>(i >= 29 && i <= 30 ? 99 : i % 14);
    }
  }
  const Shape& shape = Shapes[data[0] % 5];
  int n = shape.minSymbols + (data[0] / 5) % (shape.maxSymbols - shape.minSymbols + 1);
  int requested = data[1] & 0x80 ? data[1] % 17 : shape.width;
  data += 2;
  size -= 2;

  std::vector<BYTE> lengths(n, 0);
  for (int i = 0; i < n && static_cast<size_t>(i) < size; ++i) lengths[i] = data[i] % 17;
  size_t used = size < static_cast<size_t>(n) ? size : static_cast<size_t>(n);
  data += used;
  size -= used;

  // The code, independently: counts, Kraft sum, canonical codes.
  int count[17] = {};
  for (BYTE l : lengths) ++count[l];
  int shortest = 0, longest = 0;
  for (int l = 1; l <= 16; ++l) {
    if (count[l] && !shortest) shortest = l;
    if (count[l]) longest = l;
  }
  uint64_t kraft = 0;
  for (int l = 1; l <= 16; ++l) kraft += static_cast<uint64_t>(count[l]) << (16 - l);
  std::vector<uint32_t> codes(n, 0);
  {
    // RFC 1951, 3.2.2: the first code of each length, then consecutive codes.
    uint32_t next[17] = {};
    for (int l = 2; l <= 16; ++l) next[l] = (next[l - 1] + count[l - 1]) << 1;
    for (int i = 0; i < n; ++i)
      if (lengths[i]) codes[i] = next[lengths[i]]++;
  }

  DecodeEntry sentinel[1];
  DecodeEntry* root = sentinel;
  DecodeEntry* list = nullptr;
  int width = requested;
  int result = BuildDecodeTables(lengths.data(), n, shape.plain, Base, Extra, root, list, width);

  if (!longest) {
    FUZZ_CHECK(result == 0 && root == nullptr && width == 0 && list == nullptr);
    return 0;
  }
  if (kraft > (1u << 16)) {
    FUZZ_CHECK(result == 2 && root == sentinel && list == nullptr);
    return 0;
  }
  bool complete = kraft == (1u << 16);
  FUZZ_CHECK(result == (complete || longest == 1 ? 0 : 1));
  FUZZ_CHECK(root != nullptr && root != sentinel && list != nullptr);

  // The root is as wide as asked (clamped to the code's lengths), or one bit
  // wider when the shortest codes alone leave part of a table that wide empty.
  int clamped = requested < shortest ? shortest : requested > longest ? longest : requested;
  bool widened = clamped == shortest && count[shortest] < (1 << shortest) && width == shortest + 1;
  FUZZ_CHECK(width >= shortest && (width <= clamped || widened));
  if (n > 256 && lengths[256]) FUZZ_CHECK(width <= lengths[256]);

  // Every symbol through its own code.
  for (int i = 0; i < n; ++i) {
    if (!lengths[i]) continue;
    Resolved r = Walk(root, width, Reverse(codes[i], lengths[i]), longest);
    FUZZ_CHECK(r.bits == lengths[i]);
    if (i < shape.plain) {
      FUZZ_CHECK(r.e->kind == (i < 256 ? 16 : 15) && r.e->value == i);
    } else {
      FUZZ_CHECK(r.e->kind == Extra[i - shape.plain] && r.e->value == Base[i - shape.plain]);
    }
  }

  // A few symbols from the rest of the input, 16 bits at a time.
  for (size_t at = 0; at + 2 <= size && at < 64; at += 2) {
    uint32_t bits = data[at] | (data[at + 1] << 8);
    Resolved r = Walk(root, width, bits, longest);
    FUZZ_CHECK(r.bits > 0);
    if (r.e->kind == 99) continue;
    // Which symbol is it? Its code must be what the walk consumed.
    int found = -1;
    for (int i = 0; i < n && found < 0; ++i) {
      if (!lengths[i] || lengths[i] != r.bits) continue;
      if (Reverse(codes[i], lengths[i]) == (bits & ((1u << r.bits) - 1))) found = i;
    }
    FUZZ_CHECK(found >= 0);
  }

  FreeDecodeTables(list);
  FUZZ_CHECK(list == nullptr);
  return 0;
}
