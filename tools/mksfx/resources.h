// The stub's resources as --icon, --version-info and --elevation change
// them, and as --inspect shows them: the resource tree read and laid out
// again, icons from .ico files, the version information block, the
// manifest's requested execution level.
#pragma once

#include <stdint.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "mksfx.h"
#include "peimage.h"

namespace mksfx {

enum : uint16_t { ResourceIcon = 3, ResourceGroupIcon = 14, ResourceVersion = 16, ResourceManifest = 24 };

// A type, name or language of the tree: a number, or a name when `name` is set.
struct ResourceKey {
  uint16_t id = 0;
  std::u16string name;
  bool operator==(const ResourceKey& o) const { return id == o.id && name == o.name; }
};

struct Resource {
  ResourceKey type, name;
  uint16_t language = 0;
  uint32_t codePage = 0;
  std::vector<uint8_t> data;
};

// The leaves of a resource tree whose section starts at `rva`; false with
// `problem` when the tree is damaged (nothing outside `section` is read).
bool ReadResources(const std::vector<uint8_t>& section, uint32_t rva, std::vector<Resource>& out,
                   std::string& problem);
// The section's bytes for `resources`, its data addressed from `rva`.
std::vector<uint8_t> LayResources(std::vector<Resource> resources, uint32_t rva);

struct IconImage {
  uint16_t width, height;  // pixels, 16 to 256
  uint8_t colors;          // the .ico entry's colour count (0 for 256 and more)
  uint16_t planes, bitCount;
  bool png;
  std::vector<uint8_t> data;  // as an RT_ICON resource holds it
};
// Every image of a .ico file that Windows can show at 16 to 256 pixels;
// others are left out with a warning. Throws Failure when it is no icon or
// none is left.
std::vector<IconImage> ReadIconFile(const fs::path& path);

// The keys --version-info takes, as Windows names the strings.
constexpr const char* VersionKeys[] = {"ProductName",     "ProductVersion", "FileVersion",
                                       "CompanyName",     "FileDescription", "LegalCopyright"};
constexpr size_t MaxVersionTextUnits = 255;  // UTF-16 units of one text
// KEY=VALUE from the command line: the key as Windows spells it and the text;
// throws Failure for an unknown key or a text it cannot carry.
std::pair<std::string, std::string> ParseVersionInfo(const std::string& argument);
// The VS_VERSIONINFO block: the texts in one US English / Unicode string
// table, and the fixed part's numbers from FileVersion and ProductVersion
// (each standing in for the other when only one is given).
std::vector<uint8_t> BuildVersionInfo(const std::vector<std::pair<std::string, std::string>>& texts);

constexpr const char* ElevationLevels[] = {"asInvoker", "highestAvailable", "requireAdministrator"};
// The manifest with its requestedExecutionLevel set to `level` (added when
// it has none).
std::string SetExecutionLevel(const std::string& manifest, const std::string& level);

// What the options ask of the stub's resources.
struct StubResources {
  std::vector<IconImage> icon;  // empty: the stub's own
  std::vector<std::pair<std::string, std::string>> version;
  std::string elevation;  // empty: as the stub has it
  bool Any() const { return !icon.empty() || !version.empty() || !elevation.empty(); }
};
// The stub image with those resources in place of its own.
std::vector<uint8_t> ApplyResources(const std::vector<uint8_t>& image, const PeLayout& layout,
                                    const StubResources& wanted);

// --inspect's lines on the resources of the image at the start of `bytes`.
void DescribeResources(const uint8_t* bytes, size_t size, const PeLayout& layout, std::FILE* to);

}  // namespace mksfx
