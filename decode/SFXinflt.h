// The deflate decoder and its Huffman decode tables.
#pragma once

#include "common/SFXwin.h"

struct DecodeEntry {
  BYTE kind;   // 0..13 extra bits, 15 end of block, 16 literal, 17..32 link, 99 invalid
  BYTE bits;   // input bits used at this level
  WORD value;  // literal, symbol, base length or base distance
  DecodeEntry* next;  // links: the subtable; table headers: the table built before
};

// Result 0 complete (or a single code of length 1), 1 incomplete, 2 over-subscribed.
int BuildDecodeTables(const BYTE* lengths, int n, int s, const WORD* base, const BYTE* extra,
                      DecodeEntry*& root, DecodeEntry*& tableList, int& width);
void FreeDecodeTables(DecodeEntry*& tableList);

void Inflate();
void FlushWindow(DWORD count);
