// .ico files for the mksfx tests, built image by image: bitmaps of each
// depth and PNG images, all of one colour.
#pragma once

#include <stdint.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace iconfixture {

inline void Put(std::string& b, size_t at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

// One image of an .ico file: its directory fields and its bytes.
struct IcoImage {
  int width, height, colors, planes, bits;
  std::string data;
};

// An icon bitmap: BITMAPINFOHEADER (height doubled for the mask), a palette
// below 16 bits, the colour rows in `rgb` (palette index 1 for 1 to 8 bits),
// then the AND mask, all opaque.
inline IcoImage BitmapIcon(int size, int bits, uint32_t rgb) {
  std::string b(40, '\0');
  Put(b, 0, 40, 4);
  Put(b, 4, size, 4);
  Put(b, 8, 2 * size, 4);
  Put(b, 12, 1, 2);
  Put(b, 14, bits, 2);
  int colors = bits <= 8 ? 1 << bits : 0;
  for (int i = 0; i < colors; ++i) {
    std::string entry(4, '\0');
    if (i == 1) Put(entry, 0, rgb, 3);  // blue, green, red
    b += entry;
  }
  int stride = (size * bits + 31) / 32 * 4;
  for (int y = 0; y < size; ++y) {
    std::string row(stride, '\0');
    for (int x = 0; x < size; ++x) {
      if (bits == 32) Put(row, 4 * x, rgb | 0xFF000000u, 4);
      else if (bits == 24) Put(row, 3 * x, rgb, 3);
      else if (bits == 8) row[x] = 1;
      else if (bits == 4) row[x / 2] = static_cast<char>(row[x / 2] | (x % 2 ? 0x01 : 0x10));
      else if (bits == 1) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
    }
    b += row;
  }
  b += std::string((size + 31) / 32 * 4 * size, '\0');
  return {size, size, colors == 256 ? 0 : colors, 1, bits, b};
}

inline std::string BigEndian(uint32_t v) {
  return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                     static_cast<char>(v)};
}

inline std::string PngChunk(const std::string& type, const std::string& data) {
  std::string body = type + data;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  return BigEndian(static_cast<uint32_t>(data.size())) + body + BigEndian(static_cast<uint32_t>(crc));
}

// A PNG image of one colour, RGBA, as Vista's large icons are stored.
inline IcoImage PngIcon(int size, uint32_t rgb) {
  std::string ihdr = BigEndian(size) + BigEndian(size) + std::string("\x08\x06\x00\x00\x00", 5);
  std::string raw;
  for (int y = 0; y < size; ++y) {
    raw += '\0';  // no filter
    for (int x = 0; x < size; ++x) {
      raw += static_cast<char>(rgb >> 16);
      raw += static_cast<char>(rgb >> 8);
      raw += static_cast<char>(rgb);
      raw += '\xFF';
    }
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedSize, '\0');
  compress(reinterpret_cast<Bytef*>(&packed[0]), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  packed.resize(packedSize);
  std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", ihdr) + PngChunk("IDAT", packed) +
                    PngChunk("IEND", "");
  return {size, size, 0, 1, 32, png};
}

// ICONDIR, 16 bytes per image (a size of 256 written 0), then the images.
inline std::string IcoFile(const std::vector<IcoImage>& images) {
  std::string b(6 + 16 * images.size(), '\0');
  Put(b, 2, 1, 2);
  Put(b, 4, images.size(), 2);
  for (size_t i = 0; i < images.size(); ++i) {
    const IcoImage& m = images[i];
    size_t e = 6 + 16 * i;
    Put(b, e, m.width & 0xFF, 1);
    Put(b, e + 1, m.height & 0xFF, 1);
    Put(b, e + 2, m.colors & 0xFF, 1);
    Put(b, e + 4, m.planes, 2);
    Put(b, e + 6, m.bits, 2);
    Put(b, e + 8, m.data.size(), 4);
    Put(b, e + 12, b.size(), 4);
    b += m.data;
  }
  return b;
}

}  // namespace iconfixture
