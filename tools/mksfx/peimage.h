// The stub's PE image as mksfx reads and rewrites it: its headers, its section
// table, where the image ends, and the resource section laid in anew. The
// stub finds its option header where its image ends (the largest
// PointerToRawData + SizeOfRawData of its section table), so every reader
// here checks the headers against the bytes there are before it trusts them.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace mksfx {

// Data directories mksfx touches.
enum : int { DirectoryResource = 2, DirectorySecurity = 4, DirectoryBaseReloc = 5 };

struct PeSection {
  std::string name;
  uint32_t virtualSize, virtualAddress, rawSize, rawPointer;
  uint32_t headerAt;  // where its entry lies in the section table
};

struct PeLayout {
  uint32_t optionalHeader = 0;  // file position of the optional header
  bool pe32plus = false;
  uint32_t sectionAlignment = 0, fileAlignment = 0;
  uint32_t directories = 0;       // data directories the optional header holds
  uint32_t certificateEntry = 0;  // file position of data directory 4, which the stub reads whatever that count
  std::vector<PeSection> sections;
  uint32_t imageEnd = 0;     // the largest raw end of a section
  std::string lastSection;   // the section whose raw data ends there
  uint32_t DirectoryAt(int index) const;  // file position of a data directory entry
};

// Reads the headers of the image at the start of `bytes` (which may go on
// behind the image: a combined file) as the stub does, from its first 4096
// bytes. Answers false with `problem` in words when they are damaged or
// implausible: nothing is read past `size`.
bool ReadPeLayout(const uint8_t* bytes, size_t size, PeLayout& layout, std::string& problem);

// The PE checksum as the linker writes it: 16-bit sums folded, plus the length;
// the checksum field itself counts as zero.
uint32_t PeChecksum(const std::vector<uint8_t>& image, uint32_t checksumAt);

// The image with its resource section's contents replaced by `resources`,
// laid out for the section's unchanged virtual address. The sections behind
// it move (only the base relocations may lie there: nothing refers to their
// position); the section table, SizeOfImage, SizeOfInitializedData, the data
// directories and the checksum follow. Throws Failure.
std::vector<uint8_t> ReplaceResourceSection(const std::vector<uint8_t>& image, const PeLayout& layout,
                                            const std::vector<uint8_t>& resources);

// The section the resource directory lies in; false when there is none.
bool ResourceSection(const PeLayout& layout, const uint8_t* bytes, size_t size, PeSection& section);

}  // namespace mksfx
