// The resource tree (three levels: type, name, language; named entries
// before numbered ones, each group sorted, as the loader's binary search
// wants them), icons from .ico files, the version information block and the
// manifest's requested execution level.
#include "resources.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace mksfx {

namespace {

// Language given to every resource this file adds when there is no existing group to copy from,
// and the first half of the Translation pair in the version block.
constexpr uint16_t EnglishUs = 0x0409;
// Second half of the Translation pair; 1200 is 0x04B0, the last four digits of the string table
// key "040904B0", so the two must change together.
constexpr uint16_t UnicodeCodePage = 1200;
const std::u16string StubIconName = u"MNICON";  // the group the stub's dialog and window load

// ---- text ---------------------------------------------------------------------------

std::u16string Utf16(const std::string& utf8) {
  // The lead byte alone decides how many continuation bytes to fold in, and code points from
  // 0x10000 up become a surrogate pair. Example: U+1F600 leaves 0xF600 after the subtraction,
  // giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    uint8_t c = static_cast<uint8_t>(utf8[i]);
    // Leads below 0x80 take no continuation bytes, below 0xE0 one, below 0xF0 two, and any higher
    // lead three; the mask keeps only the lead's payload bits.
    int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    uint32_t cp = extra == 0 ? c : extra == 1 ? c & 0x1F : extra == 2 ? c & 0x0F : c & 0x07;
    // The bound on i + k stops a sequence cut short at the end of the text from reading past it; i
    // still jumps by 1 + extra, which ends the loop.
    for (int k = 1; k <= extra && i + k < utf8.size(); ++k) cp = cp << 6 | (utf8[i + k] & 0x3F);
    i += 1 + extra;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string Utf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    // A high surrogate followed by a low one joins into one code point, e.g. D83D DE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; a surrogate without its partner is encoded as a
    // three-byte value of its own.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | cp >> 6);
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | cp >> 12);
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      // Four bytes for code points from 0x10000 up, each continuation byte carrying six bits.
      out += static_cast<char>(0xF0 | cp >> 18);
      out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// Writes each UTF-16 unit and then a zero unit, the form the version block's keys and text values
// take.
void AppendText(std::vector<uint8_t>& out, const std::u16string& text) {
  for (char16_t c : text) Append16(out, c);
  Append16(out, 0);
}

// Rounds the size up to a multiple of 4 with zero bytes: 14 becomes 16, and 16 stays 16.
void PadTo4(std::vector<uint8_t>& out) { out.resize((out.size() + 3) & ~size_t(3), 0); }

// ---- the tree -------------------------------------------------------------------------

bool operator<(const ResourceKey& a, const ResourceKey& b) {
  // Any named key sorts before any numbered one; names compare unit by unit as UTF-16 strings, and
  // ids compare as numbers.
  if (a.name.empty() != b.name.empty()) return !a.name.empty();  // names first
  return a.name.empty() ? a.id < b.id : a.name < b.name;
}

// Walks the resource directory recursively from offset 0 of the section's bytes, filling one
// Resource with type, name and language on the way down and pushing a copy at each data entry;
// every offset is relative to the section start, and data RVAs are turned into section offsets
// with rva_.
class TreeReader {
 public:
  TreeReader(const std::vector<uint8_t>& section, uint32_t rva) : s_(section), rva_(rva) {}

  // The first failure ends the walk and its message is handed back; out may already hold the
  // leaves read before it.
  bool Read(std::vector<Resource>& out, std::string& problem) {
    Resource leaf;
    if (!Directory(0, 0, leaf, out)) {
      problem = problem_;
      return false;
    }
    return true;
  }

 private:
  bool Fail(const std::string& why) {
    problem_ = why;
    return false;
  }
  // The 64-bit sum cannot wrap, so an offset near 4 GB still fails the check instead of passing
  // it.
  bool Fits(uint64_t at, uint64_t n) const { return at + n <= s_.size(); }

  // High bit clear: the low 16 bits are a numeric id. High bit set: the other 31 bits are the
  // offset of a length-prefixed UTF-16 name. A zero length is refused, so an empty name always
  // means a numeric key.
  bool Key(uint32_t word, ResourceKey& key) {
    key = ResourceKey();
    if (!(word & 0x80000000u)) {
      key.id = static_cast<uint16_t>(word);
      return true;
    }
    uint32_t at = word & 0x7FFFFFFF;
    if (!Fits(at, 2)) return Fail("a resource name lies outside the section");
    uint16_t length = Get16(&s_[at]);
    if (length == 0 || !Fits(at + 2, 2ull * length)) return Fail("a resource name runs outside the section");
    for (uint16_t i = 0; i < length; ++i) key.name += static_cast<char16_t>(Get16(&s_[at + 2 + 2 * i]));
    return true;
  }

  // Level 0 holds types, 1 names, 2 languages. The 16-byte header's named and numbered counts at
  // offsets 12 and 14 add up to the number of 8-byte entries that follow. visits_ stops after 4096
  // directories, so offsets that loop back cannot recurse forever.
  bool Directory(uint32_t at, int level, Resource& leaf, std::vector<Resource>& out) {
    if (++visits_ > 4096) return Fail("the resource tree has too many directories");
    if (!Fits(at, 16)) return Fail("a resource directory lies outside the section");
    uint32_t count = uint32_t(Get16(&s_[at + 12])) + Get16(&s_[at + 14]);
    if (!Fits(at + 16, 8ull * count)) return Fail("a resource directory's entries run outside the section");
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* e = &s_[at + 16 + 8 * i];
      uint32_t target = Get32(e + 4);
      ResourceKey key;
      if (!Key(Get32(e), key)) return false;
      // leaf is shared by reference through the recursion, so the type and name set higher up stay
      // in it while each level overwrites only its own field.
      if (level == 0) leaf.type = key;
      else if (level == 1) leaf.name = key;
      else leaf.language = key.id;
      bool sub = target & 0x80000000u;
      // Types and names must point to subdirectories and languages to data entries; any other
      // shape is refused.
      if (sub != (level < 2)) return Fail("the resource tree is not three levels deep");
      if (sub) {
        if (!Directory(target & 0x7FFFFFFF, level + 1, leaf, out)) return false;
        continue;
      }
      // A data entry is 16 bytes: the data's RVA, its size, its code page and a reserved word.
      if (!Fits(target, 16)) return Fail("a resource data entry lies outside the section");
      uint32_t dataRva = Get32(&s_[target]), size = Get32(&s_[target + 4]);
      // Subtracting the section's RVA makes the data's address an offset into these bytes; data
      // that starts below the section or runs past its end is refused.
      if (dataRva < rva_ || !Fits(dataRva - rva_, size)) return Fail("a resource's data lies outside the section");
      leaf.codePage = Get32(&s_[target + 8]);
      leaf.data.assign(s_.begin() + (dataRva - rva_), s_.begin() + (dataRva - rva_) + size);
      out.push_back(leaf);
    }
    return true;
  }

  const std::vector<uint8_t>& s_;
  uint32_t rva_;
  int visits_ = 0;
  std::string problem_;
};

// Numeric keys are written as their id; named keys as the high bit plus the offset LayResources
// gave the string. map::at throws std::out_of_range for an unknown name, so every name must be
// entered in the map first.
void AppendKey(std::vector<uint8_t>& out, const ResourceKey& key, std::map<std::u16string, uint32_t>& names) {
  Append32(out, key.name.empty() ? key.id : 0x80000000u | names.at(key.name));
}

}  // namespace

// out is cleared first, so it holds only this section's resources.
bool ReadResources(const std::vector<uint8_t>& section, uint32_t rva, std::vector<Resource>& out,
                   std::string& problem) {
  out.clear();
  return TreeReader(section, rva).Read(out, problem);
}

// Takes the resources by value so it can sort them. It lays out, in order, every directory, one
// 16-byte data entry per resource, the name strings and the data, each piece of data 8-aligned;
// rva is used only to turn data offsets into RVAs.
std::vector<uint8_t> LayResources(std::vector<Resource> resources, uint32_t rva) {
  // Sorting by type, then name, then language puts named keys before numbered ones at each level,
  // as the directory headers need, and makes equal keys adjacent for the grouping below.
  std::sort(resources.begin(), resources.end(), [](const Resource& a, const Resource& b) {
    if (!(a.type == b.type)) return a.type < b.type;
    if (!(a.name == b.name)) return a.name < b.name;
    return a.language < b.language;
  });
  // The directories' shape: types, names per type, languages per name.
  struct NameGroup { ResourceKey name; std::vector<size_t> leaves; };
  // Each group keeps indexes into the sorted resources, so leaves keep the same order the data
  // entries are written in.
  struct TypeGroup { ResourceKey type; std::vector<NameGroup> names; };
  std::vector<TypeGroup> types;
  // A new group starts only when the key differs from the previous resource's, which works because
  // equal keys are now adjacent.
  for (size_t i = 0; i < resources.size(); ++i) {
    const Resource& r = resources[i];
    if (types.empty() || !(types.back().type == r.type)) types.push_back({r.type, {}});
    auto& names = types.back().names;
    if (names.empty() || !(names.back().name == r.name)) names.push_back({r.name, {}});
    names.back().leaves.push_back(i);
  }
  // Sizes first: directories, then data entries, then the names, then the data.
  uint32_t directories = 16 + 8 * static_cast<uint32_t>(types.size());
  // Each directory is a 16-byte header plus 8 bytes per entry. Example: one type with two names of
  // one language each needs 24 + 32 + 24 + 24 = 104 bytes.
  for (const TypeGroup& t : types) {
    directories += 16 + 8 * static_cast<uint32_t>(t.names.size());
    for (const NameGroup& n : t.names) directories += 16 + 8 * static_cast<uint32_t>(n.leaves.size());
  }
  // Data entries follow the directories at 16 bytes per resource, and the name strings follow the
  // entries.
  uint32_t entries = directories, strings = entries + 16 * static_cast<uint32_t>(resources.size());
  std::map<std::u16string, uint32_t> names;
  uint32_t at = strings;
  // Every distinct string gets one offset shared by all keys that use it; it takes a 2-byte length
  // plus 2 bytes per unit, with no terminator.
  for (const Resource& r : resources)
    for (const ResourceKey* key : {&r.type, &r.name})
      if (!key->name.empty() && !names.count(key->name)) {
        names[key->name] = at;
        at += 2 + 2 * static_cast<uint32_t>(key->name.size());
      }
  // Data starts at the next multiple of 8, e.g. strings ending at 118 put the first data at 120.
  uint32_t dataAt = (at + 7) & ~7u;

  std::vector<uint8_t> out;
  // Writes a 16-byte directory header with zero characteristics, time stamp and version, then the
  // named and numbered counts.
  auto header = [&](size_t named, size_t numbered) {
    for (int i = 0; i < 3; ++i) Append32(out, 0);  // characteristics, time stamp, version
    Append16(out, static_cast<uint32_t>(named));
    Append16(out, static_cast<uint32_t>(numbered));
  };
  // Counts the groups whose key is a name; because of the sort they come first, so the header's
  // first count covers exactly the leading entries.
  auto named = [](auto& groups, auto key) {
    return static_cast<size_t>(std::count_if(groups.begin(), groups.end(), [&](auto& g) { return !key(g).name.empty(); }));
  };
  // Breadth first: the root, every type's directory, every name's directory.
  uint32_t next = 16 + 8 * static_cast<uint32_t>(types.size());
  // next is the offset of the next subdirectory. The type directories are written in the same
  // order they are counted here, followed by the name directories in the same order, so each
  // offset handed out matches where that directory lands.
  header(named(types, [](const TypeGroup& g) -> const ResourceKey& { return g.type; }),
         types.size() - named(types, [](const TypeGroup& g) -> const ResourceKey& { return g.type; }));
  for (const TypeGroup& t : types) {
    AppendKey(out, t.type, names);
    // The high bit marks the target as a subdirectory, not a data entry.
    Append32(out, 0x80000000u | next);
    next += 16 + 8 * static_cast<uint32_t>(t.names.size());
  }
  for (const TypeGroup& t : types) {
    size_t n = named(t.names, [](const NameGroup& g) -> const ResourceKey& { return g.name; });
    header(n, t.names.size() - n);
    for (const NameGroup& g : t.names) {
      AppendKey(out, g.name, names);
      Append32(out, 0x80000000u | next);
      next += 16 + 8 * static_cast<uint32_t>(g.leaves.size());
    }
  }
  // Language directories have only numbered entries. Each leaf points to a data entry 16 bytes
  // after the previous one, in sorted resource order, which is the order the entries are written
  // below.
  uint32_t entry = entries;
  for (const TypeGroup& t : types)
    for (const NameGroup& g : t.names) {
      header(0, g.leaves.size());
      for (size_t leaf : g.leaves) {
        Append32(out, resources[leaf].language);
        Append32(out, entry);
        entry += 16;
      }
    }
  // Offsets advance by each size rounded up to 8, the same padding the data loop at the end
  // applies. Example: dataAt 120 with sizes 10 and 5 places them at 120 and 136.
  uint32_t data = dataAt;
  for (const Resource& r : resources) {
    Append32(out, rva + data);
    Append32(out, static_cast<uint32_t>(r.data.size()));
    Append32(out, r.codePage);
    Append32(out, 0);
    data = (data + static_cast<uint32_t>(r.data.size()) + 7) & ~7u;
  }
  // The map iterates in string order, not offset order, so the strings are re-sorted by offset so
  // each lands where its key points.
  std::vector<std::pair<uint32_t, std::u16string>> byOffset;
  for (const auto& [name, offset] : names) byOffset.push_back({offset, name});
  std::sort(byOffset.begin(), byOffset.end());
  for (const auto& [offset, name] : byOffset) {
    Append16(out, static_cast<uint32_t>(name.size()));
    for (char16_t c : name) Append16(out, c);
  }
  for (const Resource& r : resources) {
    // The first pad moves from the end of the strings, at, to dataAt; later pads match the
    // rounding used for the data entries' RVAs.
    out.resize((out.size() + 7) & ~size_t(7), 0);
    out.insert(out.end(), r.data.begin(), r.data.end());
  }
  return out;
}

// ---- icons ------------------------------------------------------------------------------

std::vector<IconImage> ReadIconFile(const fs::path& path) {
  // Reads the whole file, checks the icon directory, and measures each image from its own PNG or
  // bitmap header rather than the directory's width and height. Structural problems throw Failure;
  // images outside 16 to 256 pixels are dropped with a warning.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure("cannot read the icon " + path.u8string());
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string what = "the icon " + path.u8string();
  // ICONDIR: reserved 0, type 1 (icon), count; then 16 bytes per image.
  if (file.size() < 6 || Get16(&file[0]) != 0 || Get16(&file[2]) != 1 || Get16(&file[4]) == 0)
    throw Failure(what + " is not an icon (.ico) file");
  uint16_t count = Get16(&file[4]);
  // A 6-byte header, then 16 bytes per image.
  if (file.size() < 6 + 16ull * count)
    throw Failure(what + " is not an icon (.ico) file: its directory of " + std::to_string(count) +
                  " images runs past its end");
  std::vector<IconImage> images;
  std::vector<std::string> skipped;
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* e = &file[6 + 16 * i];
    // In each directory entry the colour count is at byte 2, planes at 4, bit count at 6, the
    // image's size at 8 and its file offset at 12.
    uint32_t size = Get32(e + 8), offset = Get32(e + 12);
    std::string which = what + ", image " + std::to_string(i + 1);
    // 26 bytes cover the signature comparison and the PNG reads up to byte 25; bitmaps are checked
    // further below.
    if (uint64_t(offset) + size > file.size() || size < 26)
      throw Failure(which + " lies outside the file or is too short to be one");
    IconImage image{};
    image.colors = e[2];
    image.planes = Get16(e + 4);
    image.bitCount = Get16(e + 6);
    const uint8_t* d = &file[offset];
    static const uint8_t PngSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    uint64_t width, height;
    if (std::memcmp(d, PngSignature, 8) == 0) {
      // The first chunk is IHDR: width, height (big-endian), bit depth, colour type.
      if (size < 29 || std::memcmp(d + 12, "IHDR", 4) != 0) throw Failure(which + " is a PNG without its header");
      auto be32 = [](const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; };
      width = be32(d + 16);
      height = be32(d + 20);
      // Channels per PNG colour type, with 0 for types that carry no channel count; e.g. 8-bit
      // depth with type 6 gives 8 * 4 = 32 bits.
      static const uint8_t channels[] = {1, 0, 3, 1, 2, 0, 4};
      uint8_t type = d[25];
      image.png = true;
      image.planes = 1;
      image.bitCount = static_cast<uint16_t>(d[24] * (type < 7 ? channels[type] : 0));
      if (image.bitCount == 0) throw Failure(which + " is a PNG of an unknown colour type");
    } else {
      // BITMAPINFOHEADER: the height counts the colour and the mask rows.
      uint32_t header = Get32(d);
      int32_t w = static_cast<int32_t>(Get32(d + 4)), h = static_cast<int32_t>(Get32(d + 8));
      uint16_t planes = Get16(d + 12), bits = Get16(d + 14);
      // The header must be at least 40 bytes and fit in the image, the height even and positive,
      // one plane, and a bit count an icon bitmap can have.
      if (header < 40 || header > size || w <= 0 || h <= 0 || h % 2 || planes != 1 ||
          (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32))
        throw Failure(which + " is neither a PNG nor a bitmap an icon holds");
      width = static_cast<uint64_t>(w);
      // Halving the height drops the mask rows: a 32x64 bitmap is a 32x32 icon.
      height = static_cast<uint64_t>(h) / 2;
      // Only bitmaps of 8 bits or fewer have a palette of 4 bytes per colour; a zero colour count
      // at offset 32 means 2^bits, e.g. 4 bits gives 16 * 4 = 64 bytes.
      uint64_t palette = bits <= 8 ? 4ull * (Get32(d + 32) ? Get32(d + 32) : 1u << bits) : 0;
      // Rows are padded to 32 bits: width 20 at 24 bits is (480 + 31) / 32 = 15 words, or 60 bytes
      // per row. Mask rows are not counted.
      uint64_t pixels = (width * bits + 31) / 32 * 4 * height;
      if (header + palette + pixels > size) throw Failure(which + " is shorter than its bitmap says");
      image.planes = planes;
      image.bitCount = bits;
      // The directory's colour count is kept only for images below 8 bits.
      if (bits >= 8) image.colors = 0;
    }
    if (width < 16 || width > 256 || height < 16 || height > 256) {
      skipped.push_back(which + " is " + std::to_string(width) + "x" + std::to_string(height) +
                        " pixels; Windows shows icons of 16 to 256, so it is left out");
      continue;
    }
    image.width = static_cast<uint16_t>(width);
    image.height = static_cast<uint16_t>(height);
    image.data.assign(d, d + size);
    images.push_back(image);
  }
  // When no image survives, Failure is thrown and the skip warnings are never printed.
  if (images.empty()) throw Failure(what + " has no image of 16 to 256 pixels");
  for (const std::string& message : skipped) Warn(message);
  return images;
}

// ---- version information ---------------------------------------------------------

namespace {

// One node of the version block: wLength, wValueLength, wType, the key, padding
// to 32 bits, the value, padding, the children. wLength leaves out the
// padding behind the last child.
std::vector<uint8_t> VersionNode(const std::u16string& key, const std::vector<uint8_t>& value,
                                 uint16_t valueLength, bool text, const std::vector<std::vector<uint8_t>>& children) {
  // The length is written as 0 here and patched once the node is complete; padding comes before
  // each child and never after the last one, so the length leaves it out.
  std::vector<uint8_t> out;
  Append16(out, 0);
  // For text nodes this is the value's UTF-16 units; for binary nodes, its bytes.
  Append16(out, valueLength);
  Append16(out, text ? 1 : 0);
  AppendText(out, key);
  PadTo4(out);
  out.insert(out.end(), value.begin(), value.end());
  for (const auto& child : children) {
    PadTo4(out);
    out.insert(out.end(), child.begin(), child.end());
  }
  // wLength is 16 bits wide, so no node can pass 0xFFFF bytes.
  if (out.size() > 0xFFFF) throw Failure("the version information would be larger than 64 KB");
  Put16(&out[0], static_cast<uint32_t>(out.size()));
  return out;
}

// "1.2.3.4" (one to four numbers) as the fixed part's two words; false when not so.
bool VersionNumbers(const std::string& text, uint32_t& high, uint32_t& low) {
  // Numbers left out stay 0: "1.2" gives high 0x00010002 and low 0.
  uint32_t parts[4] = {0, 0, 0, 0};
  size_t part = 0, digits = 0;
  for (char c : text) {
    if (c == '.') {
      // Refuses an empty number, as in ".1" or "1..2", and a fifth number.
      if (digits == 0 || ++part == 4) return false;
      digits = 0;
    } else if (c >= '0' && c <= '9') {
      parts[part] = parts[part] * 10 + static_cast<uint32_t>(c - '0');
      // Each number may have at most five digits and be at most 65535.
      if (++digits > 5 || parts[part] > 0xFFFF) return false;
    } else {
      return false;
    }
  }
  // Refuses empty text and a trailing dot.
  if (digits == 0) return false;
  high = parts[0] << 16 | parts[1];
  low = parts[2] << 16 | parts[3];
  return true;
}

}  // namespace

// Splits at the first '=', matches the key case-insensitively against VersionKeys and returns the
// key as VersionKeys spells it. The text must be nonempty, valid UTF-8 without NUL, within
// MaxVersionTextUnits, and for FileVersion and ProductVersion a dotted version number.
std::pair<std::string, std::string> ParseVersionInfo(const std::string& argument) {
  size_t equals = argument.find('=');
  std::string key = argument.substr(0, equals), text = equals == std::string::npos ? "" : argument.substr(equals + 1);
  std::string known;
  const char* canonical = nullptr;
  // The loop also builds the comma-separated list of known keys used in the error message.
  for (const char* k : VersionKeys) {
    known += (known.empty() ? "" : ", ") + std::string(k);
    if (key.size() == std::strlen(k) &&
        std::equal(key.begin(), key.end(), k, [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
      canonical = k;
  }
  // Checked after the loop, so an argument without '=' reports this error instead of an unknown
  // key.
  if (equals == std::string::npos) throw Failure("--version-info takes KEY=VALUE, not \"" + argument + "\"");
  if (!canonical) throw Failure("--version-info: unknown key \"" + key + "\"; the keys are " + known);
  std::string what = "--version-info " + std::string(canonical);
  if (text.empty()) throw Failure(what + " has no text");
  if (text.find('\0') != std::string::npos || Utf8Units(text) < 0) throw Failure(what + " is not valid UTF-8");
  if (static_cast<size_t>(Utf8Units(text)) > MaxVersionTextUnits)
    throw Failure(what + " is " + std::to_string(Utf8Units(text)) + " characters long; at most " +
                  std::to_string(MaxVersionTextUnits));
  uint32_t high, low;
  if ((std::strcmp(canonical, "FileVersion") == 0 || std::strcmp(canonical, "ProductVersion") == 0) &&
      !VersionNumbers(text, high, low))
    throw Failure(what + "=" + text + " is not a version number: one to four numbers of 0 to 65535 with dots "
                  "between them, as 1.2.3.4");
  return {canonical, text};
}

// Each pair becomes a text node in one string table. The fixed part takes its numbers from
// FileVersion and ProductVersion; one missing copies the other, and both missing leave 0.0.0.0.
// The nodes nest as VS_VERSION_INFO, holding StringFileInfo with the table and VarFileInfo with
// Translation.
std::vector<uint8_t> BuildVersionInfo(const std::vector<std::pair<std::string, std::string>>& texts) {
  uint32_t fileHigh = 0, fileLow = 0, productHigh = 0, productLow = 0;
  bool file = false, product = false;
  std::vector<std::vector<uint8_t>> strings;
  for (const auto& [key, text] : texts) {
    // If a key appears twice, the later text sets the numbers, and both texts are still written as
    // strings.
    if (key == "FileVersion") file = VersionNumbers(text, fileHigh, fileLow);
    if (key == "ProductVersion") product = VersionNumbers(text, productHigh, productLow);
    std::vector<uint8_t> value;
    // Example: "1.0" is three units, so its value length is 4 and its value 8 bytes.
    std::u16string wide = Utf16(text);
    AppendText(value, wide);
    // A string's value length counts its UTF-16 units with the closing NUL.
    strings.push_back(VersionNode(Utf16(key), value, static_cast<uint16_t>(wide.size() + 1), true, {}));
  }
  if (!file) fileHigh = productHigh, fileLow = productLow;
  if (!product) productHigh = fileHigh, productLow = fileLow;
  // VS_FIXEDFILEINFO
  std::vector<uint8_t> fixed;
  // Thirteen words, 52 bytes, as the fixed part's value.
  for (uint32_t v : {0xFEEF04BDu, 0x00010000u, fileHigh, fileLow, productHigh, productLow,
                     0x3Fu,        // the flags that are meaningful
                     0u,           // none set: no debug, pre-release or patched build
                     0x00040004u,  // VOS_NT_WINDOWS32
                     1u,           // VFT_APP
                     0u, 0u, 0u})
    Append32(fixed, v);
  // The key's language and code page must agree with the Translation value below.
  std::vector<uint8_t> table = VersionNode(u"040904B0", {}, 0, true, strings);  // US English, UTF-16
  std::vector<uint8_t> stringInfo = VersionNode(u"StringFileInfo", {}, 0, true, {table});
  std::vector<uint8_t> translation;
  Append16(translation, EnglishUs);
  Append16(translation, UnicodeCodePage);
  // A binary value of 4 bytes: the language followed by the code page.
  std::vector<uint8_t> var = VersionNode(u"Translation", translation, 4, false, {});
  std::vector<uint8_t> varInfo = VersionNode(u"VarFileInfo", {}, 0, true, {var});
  return VersionNode(u"VS_VERSION_INFO", fixed, static_cast<uint16_t>(fixed.size()), false, {stringInfo, varInfo});
}

// ---- the manifest ------------------------------------------------------------------

std::string SetExecutionLevel(const std::string& manifest, const std::string& level) {
  // With no requestedExecutionLevel, a whole trustInfo block goes in just before the last
  // </assembly>. Otherwise only the quoted value of the first level= after the element is
  // replaced, and only if that level= falls before the element's first '>'.
  size_t element = manifest.find("<requestedExecutionLevel");
  if (element == std::string::npos) {
    size_t end = manifest.rfind("</assembly>");
    if (end == std::string::npos) throw Failure("the stub's manifest has no </assembly> to add the level to");
    return manifest.substr(0, end) +
           "<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\"><security><requestedPrivileges>"
           "<requestedExecutionLevel level=\"" + level + "\"/></requestedPrivileges></security></trustInfo>" +
           manifest.substr(end);
  }
  // Comparing against the first '>' keeps the search from taking a level= that belongs to a later
  // element.
  size_t close = manifest.find('>', element);
  size_t attribute = manifest.find("level=", element);
  if (close == std::string::npos || attribute == std::string::npos || attribute > close ||
      attribute + 6 >= manifest.size() || (manifest[attribute + 6] != '"' && manifest[attribute + 6] != '\''))
    throw Failure("the stub's manifest has a requestedExecutionLevel without a level");
  char quote = manifest[attribute + 6];
  size_t valueEnd = manifest.find(quote, attribute + 7);
  if (valueEnd == std::string::npos || valueEnd > close)
    throw Failure("the stub's manifest has a requestedExecutionLevel without a level");
  // The prefix keeps everything through the opening quote and the suffix starts at the closing
  // quote, so level="asInvoker" becomes level="requireAdministrator" with the same quote
  // character.
  return manifest.substr(0, attribute + 7) + level + manifest.substr(valueEnd);
}

// ---- the stub's resources ------------------------------------------------------------

namespace {

// Copies the resource section's raw bytes and parses them; section is passed back so the new tree
// can be laid out at the same RVA.
std::vector<Resource> StubTree(const std::vector<uint8_t>& image, const PeLayout& layout, PeSection& section) {
  if (!ResourceSection(layout, image.data(), image.size(), section))
    throw Failure("the stub has no resource section to write the resources into");
  std::vector<uint8_t> bytes(image.begin() + section.rawPointer, image.begin() + section.rawPointer + section.rawSize);
  std::vector<Resource> tree;
  std::string problem;
  if (!ReadResources(bytes, section.virtualAddress, tree, problem))
    throw Failure("the stub's resources cannot be read: " + problem);
  return tree;
}

// Removes the chosen group together with the numeric RT_ICON entries it lists, then adds the new
// images under fresh ids and a new group. The group keeps the old group's name, language and code
// page, or takes StubIconName and EnglishUs when the stub had none.
void ReplaceIcon(std::vector<Resource>& tree, const std::vector<IconImage>& images) {
  // The group the stub loads by name, else the first (Explorer's choice).
  auto group = std::find_if(tree.begin(), tree.end(), [](const Resource& r) {
    return r.type.id == ResourceGroupIcon && r.type.name.empty() && r.name.name == StubIconName;
  });
  if (group == tree.end())
    group = std::find_if(tree.begin(), tree.end(),
                         [](const Resource& r) { return r.type.id == ResourceGroupIcon && r.type.name.empty(); });
  Resource replaced;
  replaced.type.id = ResourceGroupIcon;
  replaced.name.name = StubIconName;
  replaced.language = EnglishUs;
  if (group != tree.end()) {
    replaced.name = group->name;
    replaced.language = group->language;
    replaced.codePage = group->codePage;
    // Its images go with it: GRPICONDIR, then 14 bytes per image ending in its id.
    std::vector<uint16_t> ids;
    const std::vector<uint8_t>& d = group->data;
    // Reading stops at the declared count or at the end of the data, whichever comes first; each
    // entry's id is at its offset 12.
    for (size_t at = 6; d.size() >= 6 && at + 14 <= d.size() && ids.size() < Get16(&d[4]); at += 14)
      ids.push_back(Get16(&d[at + 12]));
    // The ids were copied out of the group's data before this erase, so erasing it loses nothing
    // still needed.
    tree.erase(group);
    tree.erase(std::remove_if(tree.begin(), tree.end(),
                              [&](const Resource& r) {
                                return r.type.id == ResourceIcon && r.type.name.empty() && r.name.name.empty() &&
                                       std::count(ids.begin(), ids.end(), r.name.id);
                              }),
               tree.end());
  }
  // The group header: reserved 0, type 1 for icons, and the image count.
  std::vector<uint8_t> directory;
  Append16(directory, 0);
  Append16(directory, 1);
  Append16(directory, static_cast<uint32_t>(images.size()));
  // Ids start at 1 and skip every id still in use, including those just added for earlier images.
  uint16_t id = 0;
  for (const IconImage& image : images) {
    // The next id no icon kept from the stub has.
    do ++id;
    while (std::any_of(tree.begin(), tree.end(), [&](const Resource& r) {
      return r.type.id == ResourceIcon && r.type.name.empty() && r.name.name.empty() && r.name.id == id;
    }));
    Resource icon;
    icon.type.id = ResourceIcon;
    icon.name.id = id;
    icon.language = replaced.language;
    icon.codePage = replaced.codePage;
    icon.data = image.data;
    tree.push_back(icon);
    // 256 & 0xFF is 0, the value the group entry uses for 256.
    directory.push_back(static_cast<uint8_t>(image.width & 0xFF));  // 256 is written 0
    directory.push_back(static_cast<uint8_t>(image.height & 0xFF));
    directory.push_back(image.colors);
    directory.push_back(0);
    Append16(directory, image.planes);
    Append16(directory, image.bitCount);
    Append32(directory, static_cast<uint32_t>(image.data.size()));
    Append16(directory, id);
  }
  replaced.data = directory;
  tree.push_back(replaced);
}

// Returns the first resource of that numbered type, whatever its name or language, or nullptr; the
// pointer is valid only until tree next changes size.
Resource* Find(std::vector<Resource>& tree, uint16_t type) {
  for (Resource& r : tree)
    if (r.type.name.empty() && r.type.id == type) return &r;
  return nullptr;
}

}  // namespace

// Icon, version and manifest changes are each applied only when asked for, and the edited tree is
// laid out at the resource section's own RVA.
std::vector<uint8_t> ApplyResources(const std::vector<uint8_t>& image, const PeLayout& layout,
                                    const StubResources& wanted) {
  PeSection section;
  std::vector<Resource> tree = StubTree(image, layout, section);
  if (!wanted.icon.empty()) ReplaceIcon(tree, wanted.icon);
  if (!wanted.version.empty()) {
    // Every existing version resource, of any name or language, goes, leaving only the new one.
    tree.erase(std::remove_if(tree.begin(), tree.end(),
                              [](const Resource& r) { return r.type.name.empty() && r.type.id == ResourceVersion; }),
               tree.end());
    Resource version;
    version.type.id = ResourceVersion;
    version.name.id = 1;
    version.language = EnglishUs;
    version.data = BuildVersionInfo(wanted.version);
    tree.push_back(version);
  }
  if (!wanted.elevation.empty()) {
    // Only the first manifest found is edited.
    Resource* manifest = Find(tree, ResourceManifest);
    if (!manifest) {
      Resource added;
      added.type.id = ResourceManifest;
      added.name.id = 1;  // the manifest a program's process takes
      added.language = EnglishUs;
      tree.push_back(added);
      // The pointer is taken after push_back, so that reallocation cannot leave it dangling; tree
      // does not change again before it is used.
      manifest = &tree.back();
      const std::string empty = "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\"></assembly>";
      manifest->data.assign(empty.begin(), empty.end());
    }
    std::string text(manifest->data.begin(), manifest->data.end());
    text = SetExecutionLevel(text, wanted.elevation);
    manifest->data.assign(text.begin(), text.end());
  }
  return ReplaceResourceSection(image, layout, LayResources(tree, section.virtualAddress));
}

// ---- --inspect -------------------------------------------------------------------------

namespace {

// A node of the version block: its key, value and children, bounds checked.
struct VersionView {
  // value points into the resource's data and is valid only while that data lives.
  std::u16string key;
  const uint8_t* value = nullptr;
  size_t valueBytes = 0;
  bool text = false;
  std::vector<VersionView> children;
};

// The depth cap of 4 bounds the recursion. The key is read up to its NUL, and the value starts at
// the next 4-byte boundary. Text lengths count units, so they are doubled to bytes, and the value
// is clipped to the node's length. Children are read until fewer than 6 bytes remain.
bool ReadVersionNode(const uint8_t* d, size_t size, VersionView& node, int depth) {
  if (size < 6 || depth > 4) return false;
  size_t length = Get16(d), valueLength = Get16(d + 2);
  if (length < 6 || length > size) return false;
  node.text = Get16(d + 4) == 1;
  size_t at = 6;
  while (at + 2 <= length && Get16(d + at)) node.key += static_cast<char16_t>(Get16(d + at)), at += 2;
  // The +2 steps over the key's NUL. Example: "VS_VERSION_INFO" is 15 units, so 6 + 30 = 36, plus
  // 2 is 38, rounded up to 40.
  at = (at + 2 + 3) & ~size_t(3);
  node.valueBytes = std::min(node.text ? 2 * valueLength : valueLength, at < length ? length - at : 0);
  node.value = d + std::min(at, length);
  at = (at + node.valueBytes + 3) & ~size_t(3);
  while (at + 6 <= length) {
    VersionView child;
    if (!ReadVersionNode(d + at, length - at, child, depth + 1)) return false;
    // Children were already checked to be at least 6 bytes, so each step moves forward.
    at = (at + Get16(d + at) + 3) & ~size_t(3);
    node.children.push_back(child);
  }
  return true;
}

std::string Numbers(uint32_t high, uint32_t low) {
  return std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) + "." + std::to_string(low >> 16) + "." +
         std::to_string(low & 0xFFFF);
}

// Escapes quotes and backslashes, and shows control characters below 0x20 as '?'.
std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += static_cast<uint8_t>(c) < 0x20 ? '?' : c;
  }
  return out + "\"";
}

}  // namespace

// Prints the resource count, every icon group with its image sizes, each version block's numbers
// and strings, and each manifest's execution level; a missing or unreadable section prints one
// line and stops.
void DescribeResources(const uint8_t* bytes, size_t size, const PeLayout& layout, std::FILE* to) {
  PeSection section;
  if (!ResourceSection(layout, bytes, size, section)) {
    std::fprintf(to, "resources: none\n");
    return;
  }
  std::vector<uint8_t> raw(bytes + section.rawPointer, bytes + section.rawPointer + section.rawSize);
  std::vector<Resource> tree;
  std::string problem;
  if (!ReadResources(raw, section.virtualAddress, tree, problem)) {
    std::fprintf(to, "resources: cannot be read: %s\n", problem.c_str());
    return;
  }
  std::fprintf(to, "resources: %zu in section %s\n", tree.size(), Printable(section.name, true).c_str());
  for (const Resource& group : tree) {
    if (!group.type.name.empty() || group.type.id != ResourceGroupIcon) continue;
    std::string name = group.name.name.empty() ? std::to_string(group.name.id) : Utf8(group.name.name);
    std::string sizes;
    const std::vector<uint8_t>& d = group.data;
    size_t count = d.size() >= 6 ? Get16(&d[4]) : 0;
    for (size_t i = 0, at = 6; i < count && at + 14 <= d.size(); ++i, at += 14) {
      // A width or height byte of 0 stands for 256.
      int w = d[at] ? d[at] : 256, h = d[at + 1] ? d[at + 1] : 256;
      uint16_t id = Get16(&d[at + 12]);
      auto image = std::find_if(tree.begin(), tree.end(), [&](const Resource& r) {
        return r.type.name.empty() && r.type.id == ResourceIcon && r.name.name.empty() && r.name.id == id;
      });
      // An image counts as PNG when bytes 1 to 3 of its data spell "PNG".
      bool png = image != tree.end() && image->data.size() >= 4 && image->data[1] == 'P' && image->data[2] == 'N' &&
                 image->data[3] == 'G';
      sizes += (sizes.empty() ? "" : ", ") + std::to_string(w) + "x" + std::to_string(h) + " " +
               (image == tree.end() ? std::string("(missing)")
                : png               ? std::string("PNG")
                                    : std::to_string(Get16(&d[at + 6])) + "-bit");
    }
    std::fprintf(to, "icon %s: %s\n", name.c_str(), sizes.empty() ? "no images" : sizes.c_str());
  }
  for (const Resource& r : tree) {
    if (!r.type.name.empty() || r.type.id != ResourceVersion) continue;
    VersionView root;
    // 52 bytes is the fixed part as BuildVersionInfo writes it, enough for the reads at offsets 8
    // to 20.
    if (!ReadVersionNode(r.data.data(), r.data.size(), root, 0) || root.valueBytes < 52 ||
        Get32(root.value) != 0xFEEF04BD) {
      std::fprintf(to, "version: cannot be read\n");
      continue;
    }
    // The file version is the words at offsets 8 and 12, the product version those at 16 and 20.
    std::fprintf(to, "version: file %s, product %s\n", Numbers(Get32(root.value + 8), Get32(root.value + 12)).c_str(),
                 Numbers(Get32(root.value + 16), Get32(root.value + 20)).c_str());
    for (const VersionView& info : root.children) {
      if (info.key != u"StringFileInfo") continue;
      for (const VersionView& table : info.children)
        for (const VersionView& s : table.children) {
          std::u16string text;
          // The text ends at the first NUL or at the value's last whole unit.
          for (size_t i = 0; i + 1 < s.valueBytes; i += 2) {
            char16_t c = static_cast<char16_t>(Get16(s.value + i));
            if (!c) break;
            text += c;
          }
          std::fprintf(to, "  %s: %s\n", Utf8(s.key).c_str(), Quote(Utf8(text)).c_str());
        }
    }
  }
  for (const Resource& r : tree) {
    if (!r.type.name.empty() || r.type.id != ResourceManifest) continue;
    std::string text(r.data.begin(), r.data.end());
    // If the element is missing, searching from npos also yields npos, so level keeps its default;
    // the character after level= is taken as the quote, whatever it is.
    size_t element = text.find("<requestedExecutionLevel"), attribute = text.find("level=", element);
    std::string level = "not named (asInvoker)";
    if (element != std::string::npos && attribute != std::string::npos && attribute + 7 < text.size()) {
      size_t end = text.find(text[attribute + 6], attribute + 7);
      if (end != std::string::npos) level = text.substr(attribute + 7, end - attribute - 7);
    }
    std::fprintf(to, "elevation: %s\n", Printable(level, true).c_str());
  }
}

}  // namespace mksfx
