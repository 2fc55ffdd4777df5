// The inflate target over the decoder built with a 32-bit bit buffer, as the
// 32-bit stub has it: the narrow word refills inside a symbol and hands fewer
// bytes back after an invalid code, paths the 64-bit word never takes. This
// copy of the decoder takes the place of the library's.
#include <stdint.h>

#define SFX_BIT_WORD uint32_t
#include "decode/SFXinflt.cpp"
#include "fuzz/inflate/target.cpp"

static_assert(sizeof(BitWord) == 4, "the narrow decoder");
