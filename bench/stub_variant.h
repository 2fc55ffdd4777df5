// The decoding routines of one build of the decoder, as a table: the native
// build's own, or a copy compiled as the stub compiles it (bench/
// stub_variant.cpp, loaded by the inflate benchmark from a module of its own).
#pragma once

#include "common/SFXwin.h"

struct StubVariant {
  void (*Inflate)();
  void (*CopyStored)();
  void (*UpdateCrcBuffer)(const BYTE* buffer, LONG length, DWORD& crc);
  void (*InitKeys)(const char* password);
  void (*DecryptBlock)(BYTE* bytes, DWORD count);
};

// The one symbol a variant module exports.
typedef const StubVariant* (*StubVariantEntry)();
#define SFX_STUB_VARIANT_ENTRY "SfxStubVariant"
