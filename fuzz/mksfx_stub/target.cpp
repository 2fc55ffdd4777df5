// mksfx reading what a packager hands it: a stub image (--stub, --inspect)
// and an icon (--icon). Input: a byte choosing which, then the file.
// - A stub image: its PE headers are read as the stub reads them, --inspect's
//   resource lines are written, and when the image is one mksfx takes (it
//   ends where its sections do) its resources are rewritten with version
//   texts, a level and a small icon. A rewritten image must read back whole:
//   its headers pass, it ends where its sections end, and --inspect reads it.
// - An icon file: read as --icon reads it; every image it answers has a size
//   of 16 to 256 pixels and bytes.
// Anything else a file holds may only end in a Failure (one error line).
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "tools/mksfx/mksfx.h"
#include "tools/mksfx/peimage.h"
#include "tools/mksfx/resources.h"

namespace {

using namespace mksfx;

FILE* Sink() {
  static FILE* sink = fopen("/dev/null", "w");
  return sink;
}

// A 16-pixel PNG image as an icon's RT_ICON resource holds it: only its
// header is looked at on the way in.
IconImage SmallIcon() {
  IconImage image{16, 16, 0, 1, 32, true, {}};
  const uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                         0,    0,   0,   16,  0,    0,    0,    16,   8, 6, 0, 0,  0,   0,   0,   0};
  image.data.assign(png, png + sizeof png);
  return image;
}

void Stub(const uint8_t* data, size_t size) {
  PeLayout layout;
  std::string problem;
  if (!ReadPeLayout(data, size, layout, problem)) return;
  FUZZ_CHECK(layout.imageEnd <= size);
  DescribeResources(data, size, layout, Sink());
  if (layout.imageEnd != size) return;  // mksfx refuses such a stub before it rewrites anything
  StubResources wanted;
  wanted.icon.push_back(SmallIcon());
  wanted.version = {{"ProductName", "Fuzz"}, {"FileVersion", "1.2.3.4"}};
  wanted.elevation = "requireAdministrator";
  std::vector<uint8_t> rewritten;
  try {
    rewritten = ApplyResources(std::vector<uint8_t>(data, data + size), layout, wanted);
  } catch (const Failure&) {
    return;
  }
  PeLayout again;
  FUZZ_CHECK(ReadPeLayout(rewritten.data(), rewritten.size(), again, problem));
  FUZZ_CHECK(again.imageEnd == rewritten.size());
  DescribeResources(rewritten.data(), rewritten.size(), again, Sink());
}

void Icon(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/fuzz-mksfx-icon-" + std::to_string(getpid()) + ".ico";
  FILE* file = fopen(path.c_str(), "wb");
  FUZZ_CHECK(file);
  FUZZ_CHECK(fwrite(data, 1, size, file) == size || size == 0);
  fclose(file);
  std::vector<IconImage> images;
  try {
    images = ReadIconFile(path);
  } catch (const Failure&) {
    unlink(path.c_str());
    return;
  }
  unlink(path.c_str());
  FUZZ_CHECK(!images.empty());
  for (const IconImage& image : images) {
    FUZZ_CHECK(image.width >= 16 && image.width <= 256 && image.height >= 16 && image.height <= 256);
    FUZZ_CHECK(!image.data.empty() && image.data.size() <= size);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  if (data[0] & 1)
    Icon(data + 1, size - 1);
  else
    Stub(data + 1, size - 1);
  return 0;
}
