// The deflate decoder (RFC 1951) of SFXinflt.
// A stream is a run of blocks, each opening with 3 header bits (final flag,
// type): stored (LEN, NLEN, bytes), fixed codes, or dynamic codes (code
// lengths coded by a code-length code); the symbols of a coded block are
// literals, lengths each followed by a distance, and the end-of-block code.
//
// Invariants:
// - Input comes from the entry's byte source (SFXinput) and never from
//   beyond the entry's data; past its end the input reads as 1-bits.
// - The window is the output buffer: WindowSize bytes of history (zeros
//   before the entry's first byte), an output half of WindowSize bytes, and
//   slack. Output goes only into the output half, so a match's source lies
//   before it in one piece (no wrap, no bounds check per byte); a symbol
//   that starts inside the half, or one literal past it, ends within the
//   slack, which also takes the overrun of a match copied in whole words.
//   Once the half is full it reaches the file (pieces of exactly WindowSize
//   bytes, and once more with the rest at the end), goes into RunningCrc and
//   slides down to become the history. After each flush the driver's
//   OutputWritten runs; a stop it takes ends the input, and no later flush
//   writes.
// - The bit reader holds up to a word of input (64 bits, or 32 in the 32-bit
//   stub: SFX_BIT_WORD), at most WordBits - 1 of them, so that a word of
//   input always shifts in by the count held. It keeps the account of a
//   byte-at-a-time reader (`lazy`: the bits such a reader would hold),
//   because an invalid code puts the block back to the bit state it had when
//   its symbols began, while the input bytes such a reader would have
//   consumed meanwhile stay consumed; the bytes read beyond them are handed
//   back. The symbol loop keeps that account only for codes whose lookup
//   asks further than the next one (`ahead`, from the entries' `ask`) and
//   derives the reader's state from it when the block ends.
// - The symbol loop reads whole words from InputBuffer without a test on
//   what it holds; the byte-at-a-time reader (Refill through PullByte) does
//   what the loop cannot: bytes handed back, the end of a buffer and the
//   1-bits past the data. Refilled, a 64-bit word holds a whole match (48
//   bits); a 32-bit word holds 24 bits at least, a length code with its
//   extra bits, and is refilled again for the distance.
// - Damaged data that the format leaves open ends the entry's decoding (the
//   CRC check then rejects the entry): code-length or literal/length codes
//   that are over-subscribed or empty, an invalid code-length code, a repeat
//   past the lengths, an over-subscribed distance code, and, once the data
//   is used up, any symbol that eats into the 1-bits behind it. Distance
//   symbols 30 and 31, and a length in a block without distance codes, are
//   invalid codes.
//   On any input, reads and writes stay inside the window, the tables and
//   InputBuffer.
//
// Memory per entry: InputBuffer (32 KB), SlidingWindow (64 KB and the
// slack), the fixed tables once a fixed block needs them, and the tables of
// one dynamic block, each code's also packed for the symbol loop; all
// released before Inflate returns.
#include "decode/SFXinflt.h"

#include <stdint.h>

#include "common/SFXcrt.h"
#include "common/SFXgbls.h"
#include "decode/SFXcrc.h"
#include "decode/SFXinput.h"

// A hint that keeps the symbol loop's common path straight.
#if defined(__GNUC__)
#define SFX_RARELY(condition) __builtin_expect(!!(condition), 0)
#else
#define SFX_RARELY(condition) (condition)
#endif

namespace {

// The widest word the machine shifts in one step; a native fuzz build narrows
// it to 32 bits to run the 32-bit stub's paths.
#ifndef SFX_BIT_WORD
#define SFX_BIT_WORD size_t
#endif
typedef SFX_BIT_WORD BitWord;
constexpr unsigned WordBits = sizeof(BitWord) * 8;
constexpr DWORD WindowSize = 32768;
// Slack behind the output half: a longest match that starts one literal
// past the half, with the overrun of CopyMatch's words.
constexpr DWORD WindowSlack = 258 + 4 * sizeof(size_t);
constexpr DWORD WindowAllocation = 2 * WindowSize + WindowSlack;
constexpr int MaxPending = 16;

constexpr BYTE MaxExtraBits = 13;  // kinds up to this: a length or distance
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
// The low n bits of v, for n up to 28 (a code with its extra bits).
inline DWORD LowBits(BitWord v, unsigned n) { return static_cast<DWORD>(v & ((BitWord(1) << n) - 1)); }

// A code's tables repacked for the symbol loop, in one block of 32-bit
// entries, so that a lookup is one load and the common cases are one test:
//   bits 0-5    the bits to drop: the code's bits at this level, and a
//               length's or distance's extra bits after them
//   bit 6       a link: bits 16-30 hold half the subtable's index, bits
//               8-11 its width (every table has 2 entries or more, a power
//               of two, so each starts at an even index; an incomplete
//               code's spare codes can make more than 32,768 entries)
//   bit 7       rare: a link, the end of the block (value 256), an invalid
//               code (257) or a far literal (the byte)
//   bits 8-11   the code's bits at this level, where its extra bits start
//   bits 12-15  `ask`: how many bits the byte-at-a-time lookup asked for
//               from the start of the entry's table (for the account)
//   bits 16-30  the literal, base length or base distance
//   bit 31      a literal
//
// The block starts with a flat root (FlatLitBits or FlatDistBits wide) that
// resolves every code that fits in it at once; a longer code links from it
// into a copy of the code's own tables, behind the flat root, at the deepest
// table those bits reach.
typedef uint32_t PackedEntry;

constexpr unsigned FlatLitBits = 10;
constexpr unsigned FlatDistBits = 8;
constexpr PackedEntry EntryLink = 0x40;
constexpr PackedEntry EntryRare = 0x80;
constexpr PackedEntry EntryLiteral = 0x80000000u;
constexpr DWORD RareEndOfBlock = 256;
constexpr DWORD RareInvalid = 257;

inline unsigned EntryDrop(PackedEntry e) { return e & 0x3F; }
inline unsigned EntryCodeBits(PackedEntry e) { return (e >> 8) & 0xF; }
inline unsigned EntryAsk(PackedEntry e) { return (e >> 12) & 0xF; }
inline DWORD EntryValue(PackedEntry e) { return (e >> 16) & 0x7FFF; }

inline DWORD EntryNext(PackedEntry e) { return EntryValue(e) << 1; }

inline PackedEntry MakeEntry(unsigned drop, unsigned codeBits, unsigned ask, DWORD value, PackedEntry flags) {
  return drop | codeBits << 8 | ask << 12 | value << 16 | flags;
}
inline PackedEntry MakeLink(unsigned drop, unsigned width, DWORD next) {
  return MakeEntry(drop, width, 0, next >> 1, EntryRare | EntryLink);
}

inline bool IsLink(unsigned kind) { return kind > KindLiteral && kind != KindInvalid; }

DWORD TreeSize(const DecodeEntry* table, unsigned width) {
  DWORD size = 1u << width;
  for (DWORD i = 0; i < (1u << width); ++i)
    if (IsLink(table[i].kind)) size += TreeSize(table[i].next, table[i].kind - 16u);
  return size;
}

// Copies the table to `at` and, behind it, its subtables; answers the end.
DWORD CopyTree(const DecodeEntry* table, unsigned width, PackedEntry* packed, DWORD at) {
  DWORD end = at + (1u << width);
  for (DWORD i = 0; i < (1u << width); ++i) {
    const DecodeEntry& e = table[i];
    unsigned kind = e.kind;
    PackedEntry& to = packed[at + i];
    if (IsLink(kind)) {
      to = MakeLink(e.bits, kind - 16, end);
      end = CopyTree(e.next, kind - 16, packed, end);
    } else if (kind == KindLiteral) {
      to = MakeEntry(e.bits, e.bits, width, e.value, EntryLiteral);
    } else if (kind > MaxExtraBits) {
      to = MakeEntry(e.bits, e.bits, width, kind == KindEndOfBlock ? RareEndOfBlock : RareInvalid, EntryRare);
    } else {
      to = MakeEntry(e.bits + kind, e.bits, width, e.value, 0);
    }
  }
  return end;
}

// The flat root entry for the flatWidth input bits `index`, found by walking
// the copy of the code's own tables (root at `base`, `width` bits wide).
// Bits beyond flatWidth are taken as 0: they cannot change an entry whose
// code fits in flatWidth bits, as such an entry fills every index that
// shares its code. A literal whose byte-at-a-time lookup went through
// subtables and asked beyond what the next code's lookup asks becomes a
// rare entry: unlike other literals it needs its account (DecodeSymbols).
PackedEntry FlatEntry(const PackedEntry* packed, DWORD base, unsigned width, unsigned flatWidth, DWORD index) {
  const unsigned rootWidth = width;
  unsigned used = 0;  // code bits resolved by the tables above the current one
  for (;;) {
    PackedEntry e = packed[base + ((index >> used) & ((1u << width) - 1))];
    bool link = (e & EntryLink) != 0;
    if (used + (link ? width : EntryCodeBits(e)) > flatWidth)
      return MakeLink(used, width, base);
    if (!link) {
      unsigned length = used + EntryCodeBits(e);
      unsigned ask = used + width;
      PackedEntry flags = e & (EntryRare | EntryLiteral);
      if ((e & EntryLiteral) && ask > length + rootWidth) flags = EntryRare;
      return MakeEntry(used + EntryDrop(e), length, ask, EntryValue(e), flags);
    }
    used += width;
    base = EntryNext(e);
    width = EntryCodeBits(e);
  }
}

// Packs the tables of a code whose root is `width` bits wide behind a flat
// root of flatWidth bits. A code without tables (no distance codes) packs as
// a flat root of invalid codes.
PackedEntry* PackTables(const DecodeEntry* root, unsigned width, unsigned flatWidth) {
  DWORD flat = 1u << flatWidth;
  PackedEntry* table =
      static_cast<PackedEntry*>(SfxAlloc((flat + (root ? TreeSize(root, width) : 0)) * sizeof(PackedEntry)));
  if (root) CopyTree(root, width, table, flat);
  for (DWORD i = 0; i < flat; ++i)
    table[i] = root ? FlatEntry(table, flat, width, flatWidth, i) : MakeEntry(0, 0, 0, RareInvalid, EntryRare);
  return table;
}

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
PackedEntry* FixedLitPacked;
PackedEntry* FixedDistPacked;

int PullByte() {
  if (R.pendingCount) {
    int v = R.pending[0];
    --R.pendingCount;
    for (int i = 0; i < R.pendingCount; ++i) R.pending[i] = R.pending[i + 1];
    return v;
  }
  return NextInputByte();
}

// Tops R up to at least WordBits - 8 bits and at most WordBits - 1: the
// symbol loop shifts a word in by the count it holds.
void Refill() {
  if (!R.pendingCount && InputCount >= InputIndex + sizeof(BitWord) &&
      RemainingCompressed >= sizeof(BitWord)) {
    BitWord word;
    memcpy(&word, InputBuffer + InputIndex, sizeof word);  // little-endian targets only
    R.buf |= word << R.left;
    unsigned take = (WordBits - 1 - R.left) >> 3;
    InputIndex = static_cast<WORD>(InputIndex + take);
    RemainingCompressed -= take;
    R.left += take * 8;
    R.fetched += take * 8;
    return;
  }
  while (R.left < WordBits - 8) {
    int v = PullByte();
    if (v < 0) {
      R.buf |= ~BitWord(0) << R.left;
      unsigned k = (WordBits - 1 - R.left) >> 3;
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
  // A stopped run has ended the input, but what was read ahead still decodes:
  // none of it reaches the file. A failed or short write shows in WriteError,
  // which fails the entry.
  if (StopAsked) return;
  WriteOutput(SlidingWindow + WindowSize, count);
  UpdateCrcBuffer(SlidingWindow + WindowSize, static_cast<LONG>(count), RunningCrc);
  OutputWritten();
}

namespace {

// Writes the full output half and moves the last WindowSize bytes, with what
// lies beyond the half, down to where the history starts; answers the new
// position.
DWORD SlideWindow(DWORD pos) {
  FlushWindow(WindowSize);
  memmove(SlidingWindow, SlidingWindow + WindowSize, pos - WindowSize);
  return pos - WindowSize;
}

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
  while (c0 + t >= WordBits) {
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

typedef size_t CopyWord;  // the machine word, the unit of match copies
inline CopyWord LoadWord(const BYTE* p) {
  CopyWord v;
  memcpy(&v, p, sizeof v);
  return v;
}
inline void StoreWord(BYTE* p, CopyWord v) { memcpy(p, &v, sizeof v); }

// Copies a match of `length` bytes from `distance` bytes back to `out`, as a
// forward byte-by-byte copy would, in whole words where the source lies a
// word or more back (every byte a word move reads is final by then) or one
// byte back (the byte repeated). The first four words go whatever the
// length, as most matches are that short (without the test and its missed
// predictions, usr-include.tar decoded a tenth faster), then two at a time;
// a word move may write up to four words beyond the match: the window's
// slack takes it, and later output overwrites it before any of it is
// written out.
inline void CopyMatch(BYTE* out, DWORD distance, DWORD length) {
  const BYTE* from = out - distance;
  BYTE* const end = out + length;
  constexpr DWORD Word = sizeof(CopyWord);
  if (distance >= Word) {
    StoreWord(out, LoadWord(from));
    StoreWord(out + Word, LoadWord(from + Word));
    StoreWord(out + 2 * Word, LoadWord(from + 2 * Word));
    StoreWord(out + 3 * Word, LoadWord(from + 3 * Word));
    out += 2 * Word;
    from += 2 * Word;
    while ((out += 2 * Word) < end) {
      from += 2 * Word;
      StoreWord(out, LoadWord(from));
      StoreWord(out + Word, LoadWord(from + Word));
    }
  } else if (distance == 1) {
    CopyWord run = *from * (~CopyWord(0) / 0xFF);
    do {
      StoreWord(out, run);
      out += Word;
    } while (out < end);
  } else {
    do *out++ = *from++;
    while (out < end);
  }
}

// 0 at the end-of-block code, 1 at an invalid code (the block start state is
// restored), 2 when decoding has run into the 1-bits behind the data.
int DecodeSymbols(const PackedEntry* litTable, const PackedEntry* distTable) {
  const BitReader start = R;
  DWORD startPos = WindowPos;
  BYTE* const inBuf = InputBuffer;
  BYTE* const win = SlidingWindow;

  // The reader in locals; R, InputIndex and RemainingCompressed catch up at
  // slow refills and at the end (SFX_SYNC).
  BitWord buf = R.buf;
  unsigned left = R.left;
  const BYTE* in = inBuf + InputIndex;
  const BYTE* inEnd = R.pendingCount ? in : inBuf + InputCount;
  BYTE* out = win + WindowPos;
  BYTE* const outEnd = win + 2 * WindowSize;
  constexpr BitWord LitMask = (1u << FlatLitBits) - 1;
  constexpr BitWord DistMask = (1u << FlatDistBits) - 1;
  // How many fetched bits lie beyond what a byte-at-a-time reader would have
  // fetched: each request for n bits with `left` held brings it down to
  // left - n. Of a code's lookups only the last one counts (it asks
  // furthest: EntryAsk bits from the start of its table); literals that the
  // root resolves, and extra bits, need no account at all, as the next
  // lookup asks for more.
  int ahead = static_cast<int>(R.left - R.lazy);
  int result;

  // Near the end of InputBuffer the loop goes the careful way: it decodes a
  // symbol only with Want bits held (a whole match, 48 bits, or with a
  // narrow word a length code with its extra bits, 20) and otherwise leaves
  // for the byte-at-a-time reader. Codes are at most 15 bits long, so the
  // lookups of a code (links included) never refill.
  constexpr unsigned Want = WordBits >= 64 ? 50 : WordBits - 8;
  // Input for the word refills of one step (a narrow word takes a second one
  // before the distance).
  constexpr ptrdiff_t Room = WordBits >= 64 ? sizeof(BitWord) : 2 * sizeof(BitWord);

#define SFX_SYNC()                                                   \
  do {                                                               \
    DWORD used = static_cast<DWORD>(in - (inBuf + InputIndex));      \
    /* a stop may have ended the data meanwhile: it stays 0 */       \
    if (used > RemainingCompressed) used = RemainingCompressed;      \
    RemainingCompressed -= used;                                     \
    InputIndex = static_cast<WORD>(in - inBuf);                      \
    R.fetched += 8 * static_cast<uint64_t>(used);                    \
    R.buf = buf;                                                     \
    R.left = left;                                                   \
  } while (0)

  // Tops the word up to WordBits - 8 bits at least from a word of
  // InputBuffer (there must be one), whatever it holds: a test on what it
  // holds is one the processor cannot predict. Bits held beyond `left` are
  // the same input or zeros, so shifting the word in again changes nothing.
#define SFX_REFILL_WORD()                                                       \
  do {                                                                          \
    BitWord word;                                                               \
    memcpy(&word, in, sizeof word); /* little-endian targets only */            \
    buf |= word << left;                                                        \
    unsigned topped = left | (WordBits - 8);                                    \
    ahead += static_cast<int>(topped - left);                                   \
    in += (topped - left) >> 3;                                                 \
    left = topped;                                                              \
  } while (0)

#define SFX_ENSURE(n)                                                                \
  do {                                                                               \
    if (left < (n)) {                                                                \
      if (inEnd - in >= static_cast<ptrdiff_t>(sizeof(BitWord))) {                   \
        SFX_REFILL_WORD();                                                           \
      } else {                                                                       \
        SFX_SYNC();                                                                  \
        if (R.pastEnd > left) {                                                      \
          result = 2;                                                                \
          goto done;                                                                 \
        }                                                                            \
        uint64_t before = R.fetched;                                                 \
        Refill();                                                                    \
        ahead += static_cast<int>(R.fetched - before);                               \
        buf = R.buf;                                                                 \
        left = R.left;                                                               \
        in = inBuf + InputIndex;                                                     \
        inEnd = R.pendingCount ? in : inBuf + InputCount;                            \
      }                                                                              \
    }                                                                                \
  } while (0)

#define SFX_DROP(n) \
  do {              \
    buf >>= (n);    \
    left -= (n);    \
  } while (0)

#define SFX_NEED(n)                                            \
  do {                                                         \
    int unasked = static_cast<int>(left) - static_cast<int>(n); \
    if (unasked < ahead) ahead = unasked;                      \
  } while (0)

  for (;;) {
    // The symbol loop makes no calls (so its state stays in registers); it
    // leaves for a window flush or a refill that must go through the byte
    // source. A symbol that starts before the end of the output half ends
    // within the slack behind it.
    for (;;) {
      if (SFX_RARELY(out >= outEnd)) break;
      if (SFX_RARELY(inEnd - in < Room)) {
        if (left < Want) break;
      } else {
        SFX_REFILL_WORD();
      }
      PackedEntry e = litTable[buf & LitMask];
      if (e & EntryLiteral) {
        SFX_DROP(static_cast<BYTE>(e));
        *out++ = static_cast<BYTE>(e >> 16);
        // A second literal in the same step: the flat root's bits are there
        // (a literal it resolves takes 10 bits at most), and where the loop
        // would go to the byte source first it goes there instead.
        if (inEnd - in < Room && left < Want) continue;
        e = litTable[buf & LitMask];
        if (!(e & EntryLiteral)) {
          // Not a literal: its lookup stands (refills leave the bits held as
          // they are), and the step goes on with it after a refill.
          if (inEnd - in < static_cast<ptrdiff_t>(sizeof(BitWord))) continue;
          SFX_REFILL_WORD();
          goto notLiteral;
        }
        SFX_DROP(static_cast<BYTE>(e));
        *out++ = static_cast<BYTE>(e >> 16);
        continue;
      }
    notLiteral:
      while (e & EntryLink) {
        SFX_DROP(EntryDrop(e));
        e = litTable[EntryNext(e) + LowBits(buf, EntryCodeBits(e))];
      }
      SFX_NEED(EntryAsk(e));
      if (e & (EntryRare | EntryLiteral)) {
        // A literal that the flat root did not resolve, the end of the
        // block, or an invalid code.
        DWORD value = EntryValue(e);
        if (value == RareInvalid) {
          result = 1;
          goto done;
        }
        SFX_DROP(EntryDrop(e));
        if (value == RareEndOfBlock) {
          result = 0;
          goto done;
        }
        *out++ = static_cast<BYTE>(value);
        continue;
      }

      // A length: its extra bits, then the distance code and its extra bits.
      // (Requests for extra bits need no account: the lookup after them
      // asks for more.) Each code goes with its extra bits in one step; a
      // wide word holds the whole match, a narrow one is topped up again
      // for the distance and once more for the rare distance code whose
      // extra bits do not fit behind it.
      DWORD length = (e >> 16) + (LowBits(buf, EntryDrop(e)) >> EntryCodeBits(e));
      SFX_DROP(EntryDrop(e));
      if (WordBits < 64) {
        if (inEnd - in >= static_cast<ptrdiff_t>(sizeof(BitWord))) SFX_REFILL_WORD();
        else SFX_ENSURE(Want);
      }
      e = distTable[buf & DistMask];
      while (e & EntryLink) {
        SFX_DROP(EntryDrop(e));
        e = distTable[EntryNext(e) + LowBits(buf, EntryCodeBits(e))];
      }
      SFX_NEED(EntryAsk(e));
      if (e & EntryRare) {  // distance symbols 30 and 31, or a block without distance codes
        result = 1;
        goto done;
      }
      DWORD distance;
      if (WordBits >= 64 || EntryDrop(e) <= left) {
        distance = (e >> 16) + (LowBits(buf, EntryDrop(e)) >> EntryCodeBits(e));
        SFX_DROP(EntryDrop(e));
      } else {
        unsigned extra = EntryDrop(e) - EntryCodeBits(e);
        SFX_DROP(EntryCodeBits(e));
        SFX_ENSURE(extra);
        distance = (e >> 16) + LowBits(buf, extra);
        SFX_DROP(extra);
      }
      CopyMatch(out, distance, length);
      out += length;
    }

    if (out >= outEnd) {
      out = win + SlideWindow(static_cast<DWORD>(out - win));
      // Output of this block already written stays written.
      startPos = startPos >= 2 * WindowSize ? startPos - WindowSize : WindowSize;
    } else {
      SFX_ENSURE(Want);
    }
  }

done:
#undef SFX_ENSURE
#undef SFX_REFILL_WORD
#undef SFX_DROP
#undef SFX_NEED
  SFX_SYNC();
#undef SFX_SYNC
  uint64_t need = R.fetched - ahead;
  if (result == 1) {
    RestoreBlockStart(start, startPos, RoundUp8(need), buf, left, R.fetched);
    return 1;
  }
  if (result == 0) {
    // What the byte-at-a-time reader holds after the end-of-block code.
    uint64_t p = R.fetched - left;
    uint64_t held = RoundUp8(need);
    R.lazy = held > p ? static_cast<unsigned>(held - p) : 0;
    if (R.lazy > R.left) R.lazy = R.left;
    WindowPos = static_cast<DWORD>(out - win);
    return 0;
  }
  R.lazy = R.left;
  WindowPos = static_cast<DWORD>(out - win);
  Stopped = true;
  return 2;
}

void InflateStoredBlock() {
  DropBits(R.lazy & 7);
  DWORD len = TakeBits(16);
  TakeBits(16);  // NLEN: the bytes are copied whatever it says
  DWORD pos = WindowPos;
  while (len--) {
    if (pos >= 2 * WindowSize) pos = SlideWindow(pos);
    SlidingWindow[pos++] = static_cast<BYTE>(TakeBits(8));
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
    FixedLitPacked = PackTables(FixedLitTable, 7, FlatLitBits);
    FixedDistPacked = PackTables(FixedDistTable, 5, FlatDistBits);
  }
  DecodeSymbols(FixedLitPacked, FixedDistPacked);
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
  PackedEntry* litPacked = PackTables(litTable, static_cast<unsigned>(litBits), FlatLitBits);
  PackedEntry* distPacked = PackTables(distTable, static_cast<unsigned>(distBits), FlatDistBits);
  DecodeSymbols(litPacked, distPacked);
  SfxFree(distPacked);
  SfxFree(litPacked);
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
  WindowPos = WindowSize;
  memset(&R, 0, sizeof R);
  Stopped = false;
  InputBuffer = static_cast<BYTE*>(SfxAlloc(InputBufferSize));
  SlidingWindow = static_cast<BYTE*>(SfxAlloc(WindowAllocation));
  // A distance before the entry's first byte copies zeros, never old heap.
  memset(SlidingWindow, 0, WindowSize);
  FixedLitTable = FixedDistTable = FixedTables = nullptr;
  FixedLitPacked = FixedDistPacked = nullptr;

  while (!InflateNextBlock() && !Stopped) {
  }
  if (WindowPos >= 2 * WindowSize) WindowPos = SlideWindow(WindowPos);
  if (WindowPos > WindowSize) FlushWindow(WindowPos - WindowSize);
  WindowPos = 0;

  FreeDecodeTables(FixedTables);
  SfxFree(FixedLitPacked);
  SfxFree(FixedDistPacked);
  FixedLitTable = FixedDistTable = nullptr;
  FixedLitPacked = FixedDistPacked = nullptr;
  SfxFree(SlidingWindow);
  SfxFree(InputBuffer);
  SlidingWindow = nullptr;
  InputBuffer = nullptr;
}
