// Streams made by zlib (raw deflate) at several levels and strategies, and by
// zopfli (which mksfx --level best keeps where it beats libdeflate) where the
// build has it, over data of several kinds and of sizes around the window
// edges, decode byte for byte with zlib's CRC-32.
#include <gtest/gtest.h>
#include <zlib.h>
#ifdef SFX_HAVE_ZOPFLI
#include <zopfli/zopfli.h>

#include <cstdlib>
#endif

#include "common/SFXgbls.h"
#include "decode_harness.h"
#include "platform/standin.h"

namespace {

constexpr int ZopfliMaker = -2;  // Config::level for a stream of zopfli's, as mksfx calls it

struct Config {
  int level;
  int strategy;
  const char* kind;
};

Bytes Deflate(const Config& c, const Bytes& data) {
#ifdef SFX_HAVE_ZOPFLI
  if (c.level == ZopfliMaker) {
    ZopfliOptions options;
    ZopfliInitOptions(&options);
    unsigned char* out = nullptr;
    size_t count = 0;
    ZopfliCompress(&options, ZOPFLI_FORMAT_DEFLATE, data.data(), data.size(), &out, &count);
    Bytes stream(out, out + count);
    std::free(out);
    return stream;
  }
#endif
  return ZlibDeflate(data, c.level, c.strategy);
}

std::string Name(const ::testing::TestParamInfo<Config>& info) {
  if (info.param.level == ZopfliMaker) return std::string("Zopfli_") + info.param.kind;
  const char* strategy = info.param.strategy == Z_FIXED          ? "Fixed"
                         : info.param.strategy == Z_HUFFMAN_ONLY ? "HuffmanOnly"
                         : info.param.strategy == Z_RLE          ? "Rle"
                                                                 : "Default";
  return "Level" + std::to_string(info.param.level) + strategy + "_" + info.param.kind;
}

class ZlibReference : public ::testing::TestWithParam<Config> {
 protected:
  void SetUp() override {
    SfxResetGlobals();
    StandinReset();
  }
  void TearDown() override { SfxResetGlobals(); }
  TempDir dir;
};

TEST_P(ZlibReference, DecodesByteForByte) {
  const Config& c = GetParam();
  for (size_t size : {0, 1, 258, 32767, 32768, 32769, 65535, 65536, 65537, 100000}) {
    SCOPED_TRACE(size);
    Bytes data = MakeData(c.kind, size);
    Bytes stream = Deflate(c, data);
    DecodeResult r = RunEntry(dir, Method::Deflated, stream, 0xFFFFFFFFu, Bytes(7, 0x11), Bytes(64, 0x00));
    EXPECT_EQ(r.file.size(), data.size());
    EXPECT_TRUE(r.file == data);
    EXPECT_EQ(r.crc, ZlibCrc(data));
  }
}

std::vector<Config> Configs() {
  std::vector<Config> all;
  const int levelStrategy[][2] = {{0, Z_DEFAULT_STRATEGY}, {1, Z_DEFAULT_STRATEGY}, {6, Z_DEFAULT_STRATEGY},
                                  {9, Z_DEFAULT_STRATEGY}, {6, Z_FIXED},            {6, Z_HUFFMAN_ONLY},
                                  {6, Z_RLE},              {9, Z_FIXED}};
  for (auto& ls : levelStrategy)
    for (const char* kind : {"text", "random", "zeros", "pattern"}) all.push_back({ls[0], ls[1], kind});
#ifdef SFX_HAVE_ZOPFLI
  for (const char* kind : {"text", "random", "zeros", "pattern"}) all.push_back({ZopfliMaker, 0, kind});
#endif
  return all;
}

INSTANTIATE_TEST_SUITE_P(Streams, ZlibReference, ::testing::ValuesIn(Configs()), Name);

}  // namespace
