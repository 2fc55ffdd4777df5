// The deflate decoder (RFC 1951) of SFXinflt.
// Input comes from the entry's byte source (SFXinput); past the end of the
// entry's data the input reads as 1-bits. A 32,768-byte circular window holds
// the recent output and is the output buffer: it reaches the file in pieces
// of exactly 32,768 bytes and once more with the rest at the end, and every
// decoded byte goes into RunningCrc.
//
// The bit reader holds up to a machine word of input, but it keeps the
// account of a byte-at-a-time reader (`lazy`: the bits such a reader would
// hold), because an invalid code puts the block back to the bit state it had
// when its symbols began while the input bytes consumed meanwhile stay
// consumed; the bytes read ahead are handed back in that case.
//
// Damaged data that the format leaves open ends the entry's decoding (the
// CRC check then rejects the entry): code-length or literal/length codes that
// are over-subscribed or empty, an invalid code-length code, a repeat past
// the lengths, an over-subscribed distance code, and, once the data is used
// up, any symbol that eats into the 1-bits behind it. Distance symbols 30 and
// 31, and a length in a block without distance codes, are invalid codes.
//
// Memory per entry: InputBuffer and SlidingWindow (32 KB each), the fixed
// tables once a fixed block needs them, and the tables of one dynamic block;
// all released before Inflate returns.
#include "decode/SFXinflt.h"

#include <stdint.h>

#include "common/SFXcrt.h"
#include "common/SFXgbls.h"
#include "decode/SFXcrc.h"
#include "decode/SFXinput.h"

namespace {

// The widest word the machine shifts in one step; a native fuzz build narrows
// it to 32 bits to run the 32-bit stub's paths.
#ifndef SFX_BIT_WORD
#define SFX_BIT_WORD size_t
#endif
typedef SFX_BIT_WORD BitWord;
constexpr unsigned WordBits = sizeof(BitWord) * 8;
constexpr DWORD WindowSize = 32768;
constexpr int MaxPending = 16;

constexpr BYTE KindEndOfBlock = 15;
constexpr BYTE KindLiteral = 16;
constexpr BYTE KindInvalid = 99;

const WORD LengthBase[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27, 31,
                             35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
const BYTE LengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                              3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
// Symbols 30 and 31 exist in the code space of a dynamic block but mean
// nothing: they are invalid codes.
const WORD DistBase[32] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129, 193,
                           257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 0, 0};
const BYTE DistExtra[32] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                            7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 99, 99};
const BYTE CodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

inline BitWord Mask(unsigned n) { return n >= WordBits ? ~BitWord(0) : (BitWord(1) << n) - 1; }

struct BitReader {
  BitWord buf;        // input bits not yet used, the next one lowest
  unsigned left;      // bits held in buf
  unsigned lazy;      // bits a byte-at-a-time reader would hold (left - lazy is whole bytes)
  unsigned pastEnd;   // the top bits of buf that lie beyond the entry's data
  uint64_t fetched;   // stream position, in bits, of the end of buf
  int pending[MaxPending];  // bytes handed back, in stream order (-1: past the end)
  int pendingCount;
};

BitReader R;
BYTE* SlidingWindow;
DWORD WindowPos;
bool Stopped;  // damaged data: decode no further block of this entry
DecodeEntry* FixedLitTable;
DecodeEntry* FixedDistTable;
DecodeEntry* FixedTables;

int PullByte() {
  if (R.pendingCount) {
    int v = R.pending[0];
    --R.pendingCount;
    for (int i = 0; i < R.pendingCount; ++i) R.pending[i] = R.pending[i + 1];
    return v;
  }
  return NextInputByte();
}

// Tops R up to at least WordBits - 8 bits.
void Refill() {
  if (!R.pendingCount && InputCount >= InputIndex + sizeof(BitWord) &&
      RemainingCompressed >= static_cast<LONG>(sizeof(BitWord))) {
    BitWord word;
    memcpy(&word, InputBuffer + InputIndex, sizeof word);  // little-endian targets only
    R.buf |= word << R.left;
    unsigned take = (WordBits - 1 - R.left) >> 3;
    InputIndex = static_cast<WORD>(InputIndex + take);
    RemainingCompressed -= static_cast<LONG>(take);
    R.left += take * 8;
    R.fetched += take * 8;
    return;
  }
  while (R.left <= WordBits - 8) {
    int v = PullByte();
    if (v < 0) {
      R.buf |= ~BitWord(0) << R.left;
      unsigned k = (WordBits - R.left) >> 3;
      R.left += k * 8;
      R.fetched += k * 8;
      R.pastEnd += k * 8;
      return;
    }
    R.buf |= static_cast<BitWord>(v) << R.left;
    R.left += 8;
    R.fetched += 8;
  }
}

void FillBits(unsigned n) {
  if (R.left < n) Refill();
  if (R.lazy < n) R.lazy += (n - R.lazy + 7) & ~7u;
}

void DropBits(unsigned n) {
  R.buf >>= n;
  R.left -= n;
  R.lazy -= n;
}

unsigned TakeBits(unsigned n) {
  FillBits(n);
  unsigned v = static_cast<unsigned>(R.buf & Mask(n));
  DropBits(n);
  return v;
}

}  // namespace

void FlushWindow(DWORD count) {
  DWORD written = 0;
  WriteFile(OutputHandle, SlidingWindow, count, &written, nullptr);
  // Every decoded byte counts, whether or not it reached the file.
  UpdateCrcBuffer(SlidingWindow, static_cast<LONG>(count), RunningCrc);
}

namespace {

// Puts the block back to its state at `start` (bit state and window
// position): the bytes a byte-at-a-time reader would have consumed up to
// stream position `upTo` stay consumed; what this reader holds beyond them
// follows the restored bits, and what does not fit is handed back.
void RestoreBlockStart(const BitReader& start, DWORD startPos, uint64_t upTo, BitWord buf, unsigned left,
                       uint64_t fetched) {
  uint64_t pFail = fetched - left;
  unsigned off = static_cast<unsigned>(upTo - pFail);
  unsigned t = left - off;
  BitWord tail = off < WordBits ? (buf >> off) & Mask(t) : 0;
  unsigned pseudo = R.pastEnd < t ? R.pastEnd : t;
  unsigned c0 = start.lazy;
  int give[MaxPending];
  int gave = 0;
  while (c0 + t > WordBits) {
    t -= 8;
    // pseudo counts whole bytes at the top of tail.
    give[gave++] = pseudo >= 8 ? -1 : static_cast<int>((tail >> t) & 0xFF);
    pseudo = pseudo >= 8 ? pseudo - 8 : 0;
  }
  if (gave + R.pendingCount > MaxPending) {
    Stopped = true;
    return;
  }
  for (int i = R.pendingCount - 1; i >= 0; --i) R.pending[i + gave] = R.pending[i];
  for (int i = 0; i < gave; ++i) R.pending[i] = give[gave - 1 - i];
  R.pendingCount += gave;
  tail &= Mask(t);
  R.buf = (start.buf & Mask(c0)) | (c0 < WordBits ? tail << c0 : 0);
  R.left = c0 + t;
  R.lazy = c0;
  R.pastEnd = pseudo < t ? pseudo : t;
  R.fetched = (start.fetched - start.left) + R.left;
  WindowPos = startPos;
}

inline uint64_t RoundUp8(uint64_t bits) { return (bits + 7) & ~uint64_t(7); }

// Copies length bytes from window position d to WindowPos as a forward
// byte-by-byte copy would, split where either side reaches the window end.
void CopyMatchSlow(BYTE* win, DWORD& pos, DWORD d, DWORD length) {
  while (length) {
    DWORD top = d > pos ? d : pos;
    DWORD piece = WindowSize - top;
    if (piece > length) piece = length;
    LONG gap = static_cast<LONG>(pos) - static_cast<LONG>(d);
    if (gap >= static_cast<LONG>(piece)) {
      memcpy(win + pos, win + d, piece);
    } else {
      for (DWORD i = 0; i < piece; ++i) win[pos + i] = win[d + i];
    }
    pos += piece;
    d += piece;
    length -= piece;
    if (pos == WindowSize) {
      FlushWindow(WindowSize);
      pos = 0;
    }
    d &= WindowSize - 1;
  }
}

// 0 at the end-of-block code, 1 at an invalid code (the block start state is
// restored), 2 when decoding has run into the 1-bits behind the data.
int DecodeSymbols(const DecodeEntry* litTable, const DecodeEntry* distTable, unsigned litBits,
                  unsigned distBits) {
  const BitReader start = R;
  const DWORD startPos = WindowPos;
  // The byte-at-a-time reader's fetched position, as far as it is known.
  uint64_t need = (R.fetched - R.left) + R.lazy;

  BitWord buf = R.buf;
  unsigned left = R.left;
  uint64_t fetched = R.fetched;
  const BYTE* in = InputBuffer + InputIndex;
  const BYTE* inEnd = R.pendingCount ? in : InputBuffer + InputCount;
  BYTE* const win = SlidingWindow;
  DWORD pos = WindowPos;
  const BitWord litMask = Mask(litBits);
  const BitWord distMask = Mask(distBits);
  uint64_t req = 0;
  int result;

  // Enough bits for one whole symbol with its extra bits and distance (50),
  // or for one code on machines with a narrow word.
  constexpr unsigned Want = WordBits >= 64 ? 50 : 17;

#define SFX_REFILL_SLOW()                                                     \
  do {                                                                        \
    RemainingCompressed -= static_cast<LONG>(in - (InputBuffer + InputIndex)); \
    InputIndex = static_cast<WORD>(in - InputBuffer);                         \
    R.buf = buf;                                                              \
    R.left = left;                                                            \
    R.fetched = fetched;                                                      \
    if (R.pastEnd > left) {                                                   \
      result = 2;                                                             \
      goto done;                                                              \
    }                                                                         \
    Refill();                                                                 \
    buf = R.buf;                                                              \
    left = R.left;                                                            \
    fetched = R.fetched;                                                      \
    in = InputBuffer + InputIndex;                                            \
    inEnd = R.pendingCount ? in : InputBuffer + InputCount;                   \
  } while (0)

#define SFX_ENSURE(n)                                                                   \
  do {                                                                                  \
    if (left < (n)) {                                                                   \
      if (inEnd - in >= static_cast<ptrdiff_t>(sizeof(BitWord))) {                      \
        BitWord word;                                                                   \
        memcpy(&word, in, sizeof word);                                                 \
        buf |= word << left;                                                            \
        unsigned take = (WordBits - 1 - left) >> 3;                                     \
        in += take;                                                                     \
        left += take * 8;                                                               \
        fetched += take * 8;                                                            \
      } else {                                                                          \
        SFX_REFILL_SLOW();                                                              \
      }                                                                                 \
    }                                                                                   \
  } while (0)

#define SFX_NEED(bits)                             \
  do {                                             \
    req = (fetched - left) + (bits);               \
    if (req > need) need = req;                    \
  } while (0)

  for (;;) {
    SFX_ENSURE(Want);
    const DecodeEntry* e = litTable + (buf & litMask);
    unsigned kind = e->kind;
    if (kind == KindLiteral) {
      buf >>= e->bits;
      left -= e->bits;
      win[pos++] = static_cast<BYTE>(e->value);
      if (pos == WindowSize) {
        FlushWindow(WindowSize);
        pos = 0;
      }
      continue;
    }
    SFX_NEED(litBits);
    while (kind > KindLiteral) {
      if (kind == KindInvalid) {
        result = 1;
        goto done;
      }
      buf >>= e->bits;
      left -= e->bits;
      unsigned k = kind - 16;
      if (WordBits < 64) SFX_ENSURE(k);
      SFX_NEED(k);
      e = e->next + (buf & Mask(k));
      kind = e->kind;
    }
    buf >>= e->bits;
    left -= e->bits;
    if (kind == KindLiteral) {
      win[pos++] = static_cast<BYTE>(e->value);
      if (pos == WindowSize) {
        FlushWindow(WindowSize);
        pos = 0;
      }
      continue;
    }
    if (kind == KindEndOfBlock) {
      result = 0;
      goto done;
    }

    // A length: its extra bits, then the distance code and its extra bits.
    if (WordBits < 64) SFX_ENSURE(kind);
    SFX_NEED(kind);
    DWORD length = e->value + static_cast<DWORD>(buf & Mask(kind));
    buf >>= kind;
    left -= kind;
    if (!distTable) {
      SFX_NEED(0);
      result = 1;
      goto done;
    }
    if (WordBits < 64) SFX_ENSURE(distBits);
    SFX_NEED(distBits);
    e = distTable + (buf & distMask);
    kind = e->kind;
    while (kind > KindLiteral) {
      if (kind == KindInvalid) {
        result = 1;
        goto done;
      }
      buf >>= e->bits;
      left -= e->bits;
      unsigned k = kind - 16;
      if (WordBits < 64) SFX_ENSURE(k);
      SFX_NEED(k);
      e = e->next + (buf & Mask(k));
      kind = e->kind;
    }
    if (kind == KindInvalid) {
      result = 1;
      goto done;
    }
    buf >>= e->bits;
    left -= e->bits;
    if (WordBits < 64) SFX_ENSURE(kind);
    SFX_NEED(kind);
    WORD back = static_cast<WORD>(e->value + static_cast<DWORD>(buf & Mask(kind)));
    buf >>= kind;
    left -= kind;
    DWORD d = static_cast<WORD>(pos - back) & (WindowSize - 1);

    if (d < pos && pos + length <= WindowSize) {
      BYTE* dst = win + pos;
      const BYTE* src = win + d;
      DWORD gap = pos - d;
      pos += length;
      if (gap >= 8 && length >= 8) {
        // Whole 8-byte pieces, then the last 8 bytes once more: every byte
        // read is final by then, as in a forward byte copy.
        DWORD i = 0;
        do {
          memcpy(dst + i, src + i, 8);
          i += 8;
        } while (i + 8 <= length);
        memcpy(dst + length - 8, src + length - 8, 8);
      } else if (gap == 1) {
        memset(dst, src[0], length);
      } else {
        for (DWORD i = 0; i < length; ++i) dst[i] = src[i];
      }
      if (pos == WindowSize) {
        FlushWindow(WindowSize);
        pos = 0;
      }
    } else {
      CopyMatchSlow(win, pos, d, length);
    }
  }

done:
#undef SFX_ENSURE
#undef SFX_REFILL_SLOW
#undef SFX_NEED
  RemainingCompressed -= static_cast<LONG>(in - (InputBuffer + InputIndex));
  InputIndex = static_cast<WORD>(in - InputBuffer);
  if (result == 1) {
    if (req > need) need = req;
    RestoreBlockStart(start, startPos, RoundUp8(need), buf, left, fetched);
    return 1;
  }
  R.buf = buf;
  R.left = left;
  R.fetched = fetched;
  if (result == 0) {
    // The end-of-block lookup asked for litBits from where its code began.
    uint64_t p = fetched - left;
    if (req > need) need = req;
    uint64_t held = RoundUp8(need);
    R.lazy = held > p ? static_cast<unsigned>(held - p) : 0;
    if (R.lazy > R.left) R.lazy = R.left;
    WindowPos = pos;
    return 0;
  }
  R.lazy = R.left;
  WindowPos = pos;
  Stopped = true;
  return 2;
}

void InflateStoredBlock() {
  DropBits(R.lazy & 7);
  DWORD len = TakeBits(16);
  TakeBits(16);  // NLEN: the bytes are copied whatever it says
  DWORD pos = WindowPos;
  while (len--) {
    SlidingWindow[pos++] = static_cast<BYTE>(TakeBits(8));
    if (pos == WindowSize) {
      FlushWindow(WindowSize);
      pos = 0;
    }
  }
  WindowPos = pos;
}

void InflateFixedBlock() {
  if (!FixedLitTable) {
    BYTE lengths[288];
    int i = 0;
    for (; i < 144; ++i) lengths[i] = 8;
    for (; i < 256; ++i) lengths[i] = 9;
    for (; i < 280; ++i) lengths[i] = 7;
    for (; i < 288; ++i) lengths[i] = 8;
    int width = 7;
    BuildDecodeTables(lengths, 288, 257, LengthBase, LengthExtra, FixedLitTable, FixedTables, width);
    for (i = 0; i < 30; ++i) lengths[i] = 5;
    width = 5;
    BuildDecodeTables(lengths, 30, 0, DistBase, DistExtra, FixedDistTable, FixedTables, width);
  }
  DecodeSymbols(FixedLitTable, FixedDistTable, 7, 5);
}

void InflateDynamicBlock() {
  unsigned nl = 257 + TakeBits(5);
  unsigned nd = 1 + TakeBits(5);
  unsigned nb = 4 + TakeBits(4);
  BYTE lengths[320];
  for (unsigned j = 0; j < 19; ++j) lengths[j] = 0;
  for (unsigned j = 0; j < nb; ++j) lengths[CodeLengthOrder[j]] = static_cast<BYTE>(TakeBits(3));

  DecodeEntry* clTable = nullptr;
  DecodeEntry* clList = nullptr;
  int w = 7;
  int built = BuildDecodeTables(lengths, 19, 19, nullptr, nullptr, clTable, clList, w);
  if (built == 2 || !clTable) {
    Stopped = true;
    return;
  }
  unsigned i = 0;
  unsigned previous = 0;
  while (i < nl + nd) {
    FillBits(static_cast<unsigned>(w));
    const DecodeEntry& e = clTable[R.buf & Mask(static_cast<unsigned>(w))];
    if (e.kind != KindLiteral) {  // a code the incomplete code-length code lacks
      Stopped = true;
      break;
    }
    DropBits(e.bits);
    unsigned s = e.value;
    if (s < 16) {
      lengths[i++] = static_cast<BYTE>(s);
      previous = s;
      continue;
    }
    unsigned r;
    unsigned value = 0;
    if (s == 16) {
      r = 3 + TakeBits(2);
      value = previous;
    } else if (s == 17) {
      r = 3 + TakeBits(3);
      previous = 0;
    } else {
      r = 11 + TakeBits(7);
      previous = 0;
    }
    if (i + r > nl + nd) {  // a repeat past the last length
      Stopped = true;
      break;
    }
    while (r--) lengths[i++] = static_cast<BYTE>(value);
  }
  FreeDecodeTables(clList);
  if (Stopped) return;

  DecodeEntry* litTable = nullptr;
  DecodeEntry* litList = nullptr;
  int litBits = 9;
  built = BuildDecodeTables(lengths, static_cast<int>(nl), 257, LengthBase, LengthExtra, litTable, litList,
                            litBits);
  if (built == 2 || !litTable) {
    FreeDecodeTables(litList);
    Stopped = true;
    return;
  }
  DecodeEntry* distTable = nullptr;
  DecodeEntry* distList = nullptr;
  int distBits = 6;
  built = BuildDecodeTables(lengths + nl, static_cast<int>(nd), 0, DistBase, DistExtra, distTable, distList,
                            distBits);
  if (built == 2) {
    FreeDecodeTables(litList);
    Stopped = true;
    return;
  }
  DecodeSymbols(litTable, distTable, static_cast<unsigned>(litBits), static_cast<unsigned>(distBits));
  FreeDecodeTables(distList);
  FreeDecodeTables(litList);
}

// Decodes one block; true when it carried the final flag.
bool InflateNextBlock() {
  bool final = TakeBits(1) != 0;
  unsigned type = TakeBits(2);
  if (type == 0) InflateStoredBlock();
  else if (type == 1) InflateFixedBlock();
  else if (type == 2) InflateDynamicBlock();
  return final;
}

}  // namespace

void Inflate() {
  InputIndex = 0;
  InputCount = 0;
  WindowPos = 0;
  memset(&R, 0, sizeof R);
  Stopped = false;
  InputBuffer = static_cast<BYTE*>(SfxAlloc(InputBufferSize));
  SlidingWindow = static_cast<BYTE*>(SfxAlloc(WindowSize));
  // A distance before the entry's first byte copies zeros, never old heap.
  memset(SlidingWindow, 0, WindowSize);
  FixedLitTable = FixedDistTable = FixedTables = nullptr;

  while (!InflateNextBlock() && !Stopped) {
  }
  if (WindowPos > 0) FlushWindow(WindowPos);
  WindowPos = 0;

  FreeDecodeTables(FixedTables);
  FixedLitTable = FixedDistTable = nullptr;
  SfxFree(SlidingWindow);
  SfxFree(InputBuffer);
  SlidingWindow = nullptr;
  InputBuffer = nullptr;
}
