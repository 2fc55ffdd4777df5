// Inflate over arbitrary entry data, driven as the extraction driver drives
// it (archive and output files on the stand-in, RunningCrc preset). Beyond
// what the sanitizers and the time limit catch:
// - the reader never reads past the entry into what follows it;
// - every decoded byte reaches both the file and RunningCrc;
// - where zlib inflates the data as a complete raw deflate stream, the output
//   is exactly zlib's.
#include <stdint.h>
#include <zlib.h>

#include "common/SFXgbls.h"
#include "fuzz/fuzz_check.h"
#include "platform/standin.h"
#include "tests/unit/decode/decode_harness.h"

namespace {

// zlib's verdict on the data: true with the output when it is one complete stream.
bool ZlibInflate(const Bytes& data, Bytes& out) {
  z_stream z = {};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  uint8_t chunk[16384];
  int status;
  do {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    status = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
  } while (status == Z_OK && (z.avail_out == 0 || z.avail_in > 0));
  inflateEnd(&z);
  return status == Z_STREAM_END;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TempDir dir;
  SfxResetGlobals();
  const Bytes prefix(3, 0xAA);
  const Bytes next = {'P', 'K', 1, 2, 0xFF, 0xFF, 0xFF, 0xFF};  // what follows the entry: never read
  Bytes entry(data, data + size);
  DecodeResult r = RunEntry(dir, Method::Deflated, entry, 0xFFFFFFFFu, prefix, next);

  FUZZ_CHECK(r.archivePos <= prefix.size() + size);
  FUZZ_CHECK(r.crc == ZlibCrc(r.file));
  Bytes expected;
  if (ZlibInflate(entry, expected)) FUZZ_CHECK(r.file == expected);
  return 0;
}
