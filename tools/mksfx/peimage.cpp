// Reading the stub's PE headers and laying in a new resource section. The
// offsets are those of the PE/COFF format: the DOS header names the PE
// header at 0x3C; "PE\0\0", the 20-byte file header, the optional header
// (PE32 or PE32+), then 40 bytes per section.
#include "peimage.h"

#include "mksfx.h"

namespace mksfx {

namespace {

constexpr uint32_t MaxSections = 96;  // the loader's own limit
constexpr uint32_t HeadersRead = 4096;  // the stub reads its headers from the first page
constexpr uint32_t SectionEntrySize = 40;
// Offsets in the optional header.
constexpr uint32_t OptSizeOfInitializedData = 8, OptSectionAlignment = 32, OptFileAlignment = 36,
                   OptSizeOfImage = 56, OptCheckSum = 64;

// Example: 0x1234 aligned to 0x200 gives 0x1400; the result is cut to 32 bits.
uint32_t AlignUp(uint64_t value, uint32_t alignment) {
  return static_cast<uint32_t>((value + alignment - 1) / alignment * alignment);
}

bool PowerOfTwo(uint32_t v) { return v && !(v & (v - 1)); }

}  // namespace

// Data directories start 96 bytes into a PE32 optional header and 112 bytes into a PE32+ one, at 8
// bytes each; a PE32 header at 0x98 puts entry 4 at 0x98 + 96 + 32 = 0x118.
uint32_t PeLayout::DirectoryAt(int index) const {
  return optionalHeader + (pe32plus ? 112 : 96) + 8 * static_cast<uint32_t>(index);
}

bool ReadPeLayout(const uint8_t* bytes, size_t size, PeLayout& layout, std::string& problem) {
  layout = PeLayout();
  auto fail = [&](const std::string& why) {
    problem = why;
    return false;
  };
  if (size < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z') return fail("not a Windows program (no \"MZ\")");
  // The stub reads its headers from the first page only: they must lie there.
  const uint64_t page = std::min<uint64_t>(size, HeadersRead);
  const std::string where = size > HeadersRead ? "the first 4096 bytes, where the stub reads it"
                                               : "its " + std::to_string(size) + " bytes";
  // The offset is widened to 64 bits so the bound checks cannot wrap; 24 + 2 covers the signature,
  // the 20-byte file header and the optional header's magic.
  uint64_t pe = Get32(bytes + 0x3C);
  if (pe + 24 + 2 > page) return fail("its PE header at " + std::to_string(pe) + " does not lie in " + where);
  if (Get32(bytes + pe) != 0x00004550) return fail("no \"PE\" signature at " + std::to_string(pe));
  uint32_t sections = Get16(bytes + pe + 6), optionalSize = Get16(bytes + pe + 20);
  uint64_t opt = pe + 24;
  uint16_t magic = Get16(bytes + opt);
  if (magic != 0x10B && magic != 0x20B) return fail("its optional header is neither PE32 nor PE32+");
  layout.optionalHeader = static_cast<uint32_t>(opt);
  layout.pe32plus = magic == 0x20B;
  layout.certificateEntry = layout.DirectoryAt(DirectorySecurity);
  // The optional header must reach past the certificate entry, 136 bytes for PE32 and 152 for
  // PE32+, which also keeps the subtraction in the directory count from going negative.
  if (optionalSize < layout.certificateEntry + 8 - opt)
    return fail("its optional header of " + std::to_string(optionalSize) +
                " bytes ends before the certificate table's entry");
  if (sections == 0 || sections > MaxSections)
    return fail("its PE header names " + std::to_string(sections) + " sections");
  uint64_t table = opt + optionalSize, headersEnd = table + uint64_t(sections) * SectionEntrySize;
  if (headersEnd > page) return fail("its section table runs past " + where);
  uint32_t directoriesAt = layout.pe32plus ? 112 : 96;
  // The count is NumberOfRvaAndSizes, read 4 bytes before the directories, capped at the entries
  // that fit in the optional header.
  layout.directories = std::min(Get32(bytes + opt + directoriesAt - 4), (optionalSize - directoriesAt) / 8);
  layout.sectionAlignment = Get32(bytes + opt + OptSectionAlignment);
  layout.fileAlignment = Get32(bytes + opt + OptFileAlignment);
  // As the stub computes it: the furthest end of a section's raw data.
  for (uint32_t i = 0; i < sections; ++i) {
    const uint8_t* s = bytes + table + i * SectionEntrySize;
    PeSection section;
    size_t nameLength = 0;
    while (nameLength < 8 && s[nameLength]) ++nameLength;
    section.name.assign(reinterpret_cast<const char*>(s), nameLength);
    section.virtualSize = Get32(s + 8);
    section.virtualAddress = Get32(s + 12);
    section.rawSize = Get32(s + 16);
    section.rawPointer = Get32(s + 20);
    section.headerAt = static_cast<uint32_t>(table + i * SectionEntrySize);
    uint64_t end = uint64_t(section.rawPointer) + section.rawSize;
    // Raw data must lie inside the file and, when present, begin after the section table, so every
    // header entry lies before any section's raw data; ReplaceResourceSection relies on this when
    // it patches headers in its copy.
    if (end > size || (section.rawSize && section.rawPointer < headersEnd))
      return fail("section " + Printable(section.name, true) + " says its data lies at " +
                  std::to_string(section.rawPointer) + " to " + std::to_string(end) + ", outside the file's " +
                  std::to_string(size) + " bytes");
    if (end > layout.imageEnd) {
      layout.imageEnd = static_cast<uint32_t>(end);
      layout.lastSection = section.name;
    }
    layout.sections.push_back(section);
  }
  if (layout.imageEnd == 0) return fail("no section has data in the file");
  return true;
}

// Sums little-endian 16-bit words and folds the carry after each add; an odd final byte pairs with
// zero. Example: bytes 01 02 03 with the field elsewhere give 0x0201 + 0x0003 = 0x0204, and adding
// the length 3 gives 0x0207.
uint32_t PeChecksum(const std::vector<uint8_t>& image, uint32_t checksumAt) {
  auto byte = [&](size_t i) -> uint32_t {
    return i >= image.size() || (i >= checksumAt && i < checksumAt + 4) ? 0 : image[i];
  };
  uint64_t sum = 0;
  for (size_t i = 0; i < image.size(); i += 2) {
    sum += byte(i) | byte(i + 1) << 8;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint32_t>(sum + image.size());
}

bool ResourceSection(const PeLayout& layout, const uint8_t* bytes, size_t size, PeSection& section) {
  // The directory count must include the resource entry, and that entry must lie within the given
  // bytes.
  if (layout.directories <= DirectoryResource || layout.DirectoryAt(DirectoryResource) + 8 > size) return false;
  uint32_t rva = Get32(bytes + layout.DirectoryAt(DirectoryResource));
  if (rva == 0) return false;
  // A section's extent is the larger of its virtual and raw sizes, and only sections with raw data
  // count; the first section in table order that holds the RVA decides.
  for (const PeSection& s : layout.sections)
    if (rva >= s.virtualAddress && rva - s.virtualAddress < std::max(s.virtualSize, s.rawSize) && s.rawSize) {
      if (rva != s.virtualAddress) return false;  // a tree that starts inside another section's data
      section = s;
      return true;
    }
  return false;
}

std::vector<uint8_t> ReplaceResourceSection(const std::vector<uint8_t>& image, const PeLayout& layout,
                                            const std::vector<uint8_t>& resources) {
  PeSection rsrc;
  if (!ResourceSection(layout, image.data(), image.size(), rsrc))
    throw Failure("the stub has no resource section to write the resources into");
  // Only the base relocations may follow: nothing in the image refers to
  // where they lie but their data directory entry.
  uint32_t relocRva =
      layout.directories > DirectoryBaseReloc ? Get32(&image[layout.DirectoryAt(DirectoryBaseReloc)]) : 0;
  // Sections before the resources in virtual order must also lie before them in the file; any
  // section after them must be the base relocations, stored behind the resources' raw data, and
  // these are collected to be moved.
  std::vector<PeSection> behind;
  for (const PeSection& s : layout.sections) {
    if (s.virtualAddress < rsrc.virtualAddress || s.headerAt == rsrc.headerAt) {
      if (s.rawSize && s.rawPointer + s.rawSize > rsrc.rawPointer && s.headerAt != rsrc.headerAt)
        throw Failure("the stub's section " + Printable(s.name, true) + " lies behind its resources in the file");
      continue;
    }
    if (s.virtualAddress != relocRva || s.rawPointer < rsrc.rawPointer + rsrc.rawSize)
      throw Failure("the stub's section " + Printable(s.name, true) +
                    " follows its resources and is not the base relocations; mksfx cannot move it");
    behind.push_back(s);
  }
  // Directory 4 is skipped because its entry is a file offset, not an RVA; no other non-empty
  // directory may point into a section that moves.
  for (int d = 0; d < static_cast<int>(layout.directories); ++d) {
    uint32_t rva = Get32(&image[layout.DirectoryAt(d)]);
    if (d == DirectoryBaseReloc || d == DirectorySecurity || rva == 0) continue;
    for (const PeSection& s : behind)
      if (rva >= s.virtualAddress && rva < s.virtualAddress + std::max(s.virtualSize, s.rawSize))
        throw Failure("data directory " + std::to_string(d) + " of the stub lies in its section " +
                      Printable(s.name, true) + ", which would move");
  }

  const uint32_t fa = layout.fileAlignment, sa = layout.sectionAlignment;
  // File alignment must be a power of two of at most 64 KiB, and section alignment a power of two
  // no smaller than it.
  if (!PowerOfTwo(fa) || fa > 0x10000 || !PowerOfTwo(sa) || sa < fa)
    throw Failure("the stub's alignments are implausible (file " + std::to_string(fa) + ", sections " +
                  std::to_string(sa) + "); mksfx cannot lay its sections out");
  // The new file keeps everything before the resource section's raw data; of the original bytes
  // behind that point, only the moved sections' data is carried over.
  std::vector<uint8_t> out(image.begin(), image.begin() + rsrc.rawPointer);
  out.insert(out.end(), resources.begin(), resources.end());
  out.resize(AlignUp(out.size(), fa), 0);
  // The raw size is the resources padded to the file alignment, while the virtual size at offset 8
  // is their exact length.
  uint32_t newRawSize = static_cast<uint32_t>(out.size()) - rsrc.rawPointer;
  Put32(&out[rsrc.headerAt + 8], static_cast<uint32_t>(resources.size()));
  Put32(&out[rsrc.headerAt + 16], newRawSize);
  uint64_t virtualEnd = uint64_t(rsrc.virtualAddress) + resources.size();
  for (const PeSection& s : behind) {
    // Each moved section starts at the next section-aligned address past the previous virtual end
    // and at the current file end; resources at 0x5000 of 0x1234 bytes with 0x1000 alignment put
    // the relocations at 0x7000.
    uint32_t va = AlignUp(virtualEnd, sa), at = static_cast<uint32_t>(out.size());
    out.insert(out.end(), image.begin() + s.rawPointer, image.begin() + s.rawPointer + s.rawSize);
    out.resize(AlignUp(out.size(), fa), 0);
    Put32(&out[s.headerAt + 12], va);
    Put32(&out[s.headerAt + 20], at);
    Put32(&out[s.headerAt + 16], static_cast<uint32_t>(out.size()) - at);
    if (s.virtualAddress == relocRva) Put32(&out[layout.DirectoryAt(DirectoryBaseReloc)], va);
    virtualEnd = uint64_t(va) + std::max(s.virtualSize, s.rawSize);
  }
  if (out.size() >= MaxCombinedSize) throw Failure("the stub image would be 4 GiB or more");
  uint64_t imageSize = 0;
  // SizeOfImage covers the highest virtual end of any section, read back from the patched table
  // and rounded to the section alignment.
  for (const PeSection& s : layout.sections) {
    uint32_t va = Get32(&out[s.headerAt + 12]), vs = Get32(&out[s.headerAt + 8]);
    imageSize = std::max<uint64_t>(imageSize, uint64_t(va) + vs);
  }
  const uint32_t opt = layout.optionalHeader;
  Put32(&out[opt + OptSizeOfImage], AlignUp(imageSize, sa));
  Put32(&out[opt + OptSizeOfInitializedData],
        Get32(&out[opt + OptSizeOfInitializedData]) + newRawSize - rsrc.rawSize);
  Put32(&out[layout.DirectoryAt(DirectoryResource) + 4], static_cast<uint32_t>(resources.size()));
  // Computed last, over the finished bytes, because every earlier patch changes the sum.
  Put32(&out[opt + OptCheckSum], PeChecksum(out, opt + OptCheckSum));
  return out;
}

}  // namespace mksfx
