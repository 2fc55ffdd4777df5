// Huffman decode tables for the deflate decoder (part of SFXinflt).
// A code, given as one length per symbol in canonical form, becomes a tree of
// lookup tables: the root is indexed by the next bits of the input (lowest bit
// first); an entry resolves a whole code or links to a subtable indexed by the
// bits that follow. Every table is one allocation of 2^j + 1 entries whose
// first entry is a header linking the tables of one code into a list, newest
// first; freeing the list frees the code. Nothing else is held here.
#include "common/SFXcrt.h"
#include "decode/SFXinflt.h"

namespace {
constexpr int MaxCodeBits = 16;   // lengths never exceed this
constexpr int MaxSymbols = 320;   // more than any code of deflate has
constexpr BYTE KindEndOfBlock = 15;
constexpr BYTE KindLiteral = 16;
constexpr BYTE KindInvalid = 99;
}  // namespace

int BuildDecodeTables(const BYTE* lengths, int n, int s, const WORD* base, const BYTE* extra,
                      DecodeEntry*& root, DecodeEntry*& tableList, int& width) {
  if (n < 0) n = 0;
  if (n > MaxSymbols) n = MaxSymbols;
  // Only literal/length codes have an end-of-block symbol.
  unsigned el = n > 256 ? lengths[256] : MaxCodeBits;

  unsigned count[MaxCodeBits + 1] = {};
  for (int i = 0; i < n; ++i) ++count[lengths[i] <= MaxCodeBits ? lengths[i] : 0];
  if (count[0] == static_cast<unsigned>(n)) {
    root = nullptr;
    width = 0;
    return 0;
  }

  int shortest = 1;
  while (count[shortest] == 0) ++shortest;
  int longest = MaxCodeBits;
  while (count[longest] == 0) --longest;
  if (width < shortest) width = shortest;
  if (width > longest) width = longest;

  // Code space: more codes than the lengths allow is refused before anything
  // is allocated; spare codes of the longest length become invalid entries.
  int y = 1 << shortest;
  for (int len = shortest; len < longest; ++len) {
    y -= static_cast<int>(count[len]);
    if (y < 0) return 2;
    y <<= 1;
  }
  y -= static_cast<int>(count[longest]);
  if (y < 0) return 2;
  count[longest] += static_cast<unsigned>(y);

  unsigned x[MaxCodeBits + 2];
  x[1] = 0;
  for (int len = 1; len < longest; ++len) x[len + 1] = x[len] + count[len];
  WORD values[MaxSymbols];
  int nReal = 0;
  for (int sym = 0; sym < n; ++sym) {
    unsigned len = lengths[sym];
    if (len != 0 && len <= MaxCodeBits) {
      values[x[len]++] = static_cast<WORD>(sym);
      ++nReal;
    }
  }

  // Levels are stored one up, so that level -1 (no table yet) is index 0.
  int l[MaxCodeBits + 2];
  DecodeEntry* u[MaxCodeBits + 2];
  unsigned xs[MaxCodeBits + 2];
  l[0] = 0;
  u[0] = nullptr;
  xs[1] = 0;
  int h = 0;  // level + 1
  int w = 0;
  unsigned code = 0;
  int p = 0;
  unsigned z = 0;
  root = nullptr;
  for (int k = shortest; k <= longest; ++k) {
    for (unsigned a = count[k]; a-- > 0;) {
      while (k > w + l[h]) {
        w += l[h];
        ++h;
        int limit = longest - w < width ? longest - w : width;
        int j = k - w;
        unsigned f = 1u << j;
        if (f > a + 1) {  // too few codes of length k to fill a j-bit table
          f -= a + 1;
          ++j;
          while (j < limit) {
            f <<= 1;
            if (f <= count[w + j]) break;
            f -= count[w + j];
            ++j;
          }
        }
        // Make the end-of-block code end exactly at the edge of a table.
        if (static_cast<unsigned>(w + j) > el && static_cast<unsigned>(w) < el) j = static_cast<int>(el) - w;
        z = 1u << j;
        l[h] = j;
        DecodeEntry* table = static_cast<DecodeEntry*>(SfxAlloc((z + 1) * sizeof(DecodeEntry)));
        table[0].kind = 0;
        table[0].bits = 0;
        table[0].value = 0;
        table[0].next = tableList;
        tableList = table + 1;
        u[h] = table + 1;
        if (!root) root = table + 1;
        if (h > 1) {
          xs[h] = code;
          DecodeEntry link;
          link.kind = static_cast<BYTE>(16 + j);
          link.bits = static_cast<BYTE>(l[h - 1]);
          link.value = 0;
          link.next = table + 1;
          u[h - 1][(code & ((1u << w) - 1)) >> (w - l[h - 1])] = link;
        }
      }

      DecodeEntry e;
      e.bits = static_cast<BYTE>(k - w);
      e.value = 0;
      e.next = nullptr;
      if (p >= nReal) {
        e.kind = KindInvalid;  // a code without a symbol
      } else {
        unsigned v = values[p++];
        if (static_cast<int>(v) < s) {
          e.kind = v < 256 ? KindLiteral : KindEndOfBlock;
          e.value = static_cast<WORD>(v);
        } else {
          e.kind = extra[v - s];
          e.value = base[v - s];
        }
      }
      for (unsigned i = code >> w; i < z; i += 1u << (k - w)) u[h][i] = e;

      // Next code in bit-reversed canonical order.
      unsigned bit = 1u << (k - 1);
      while (code & bit) {
        code ^= bit;
        bit >>= 1;
      }
      code ^= bit;

      while ((code & ((1u << w) - 1)) != xs[h]) {
        --h;
        w -= l[h];
      }
    }
  }
  width = l[1];
  return y != 0 && longest != 1 ? 1 : 0;
}

void FreeDecodeTables(DecodeEntry*& tableList) {
  while (tableList) {
    DecodeEntry* header = tableList - 1;
    tableList = header->next;
    SfxFree(header);
  }
}
