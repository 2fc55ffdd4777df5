// A copy of the decoder (CRC-32, reader and stored copy, inflate, decryption)
// and of the stub's own memory routines (common/SFXcrt.cpp), compiled with
// the stub's flags into a module the inflate benchmark loads beside the
// native build. Everything in the module is hidden and bound to itself, so
// its calls reach its own memcpy and decoder; what it leaves undefined (the
// stand-in's Windows calls and the globals of common/SFXgbls) is the
// benchmark program's, as in the stub.
#include "bench/stub_variant.h"

#include "decode/SFXcrc.h"
#include "decode/SFXcrypt.h"
#include "decode/SFXinflt.h"
#include "decode/SFXinput.h"

extern "C" __attribute__((visibility("default"))) const StubVariant* SfxStubVariant() {
  static const StubVariant variant = {Inflate, CopyStored, UpdateCrcBuffer, InitKeys, DecryptBlock};
  return &variant;
}
