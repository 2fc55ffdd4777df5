// The resources: windres compiles ui/resources/sfx.rc, and the compiled
// dialog templates must be exactly what the stand-in builds its dialogs from;
// the icon and the manifest must be there as the program asks for them.
#include <gtest/gtest.h>
#include <ctype.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/standin.h"

namespace {
struct Resource {
  std::string type;  // "#5" for an ordinal type
  std::string name;
  std::string data;
};

struct Reader {
  const std::string& bytes;
  size_t at;
  uint16_t Word() {
    uint16_t v = static_cast<uint8_t>(bytes.at(at)) | static_cast<uint8_t>(bytes.at(at + 1)) << 8;
    at += 2;
    return v;
  }
  uint32_t Dword() {
    uint32_t lo = Word();
    return lo | static_cast<uint32_t>(Word()) << 16;
  }
  std::string Text() {  // UTF-16 up to the NUL; our texts are ASCII
    std::string out;
    for (uint16_t c = Word(); c; c = Word()) out += static_cast<char>(c);
    return out;
  }
  std::string NameOrOrdinal() {
    uint16_t first = static_cast<uint16_t>(static_cast<uint8_t>(bytes.at(at)) | static_cast<uint8_t>(bytes.at(at + 1)) << 8);
    if (first == 0xFFFF) {
      Word();
      return "#" + std::to_string(Word());
    }
    return Text();
  }
  void Align4() { at = (at + 3) & ~size_t{3}; }
};

std::string Windres() {
  for (const char* tool : {"x86_64-w64-mingw32-windres", "i686-w64-mingw32-windres"}) {
    std::string probe = std::string("command -v ") + tool + " >/dev/null 2>&1";
    if (system(probe.c_str()) == 0) return tool;
  }
  return "";
}

std::vector<Resource> CompiledResources() {
  std::string tool = Windres();
  if (tool.empty()) return {};
  // One file per process: ctest runs the tests of this file side by side.
  std::string out = std::string(SFX_BUILD_DIR) + "/ui_resources_test." + std::to_string(getpid()) + ".res";
  std::string command = tool + " -I" SFX_SOURCE_DIR "/ui/resources " SFX_SOURCE_DIR "/ui/resources/sfx.rc -O res -o " + out;
  if (system(command.c_str()) != 0) return {};
  std::ifstream in(out, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  std::string bytes = all.str();
  in.close();
  remove(out.c_str());
  std::vector<Resource> resources;
  Reader r{bytes, 0};
  while (r.at + 8 <= bytes.size()) {
    size_t start = r.at;
    uint32_t dataSize = r.Dword();
    uint32_t headerSize = r.Dword();
    if (headerSize < 8 || start + headerSize + dataSize > bytes.size()) break;  // damaged: stop, the checks fail
    Resource res;
    res.type = r.NameOrOrdinal();
    res.name = r.NameOrOrdinal();
    res.data = bytes.substr(start + headerSize, dataSize);
    if (dataSize) resources.push_back(res);
    r.at = start + headerSize + dataSize;
    r.Align4();
  }
  return resources;
}

class Resources : public ::testing::Test {
 protected:
  void SetUp() override {
    StandinReset();
    if (Windres().empty()) GTEST_SKIP() << "windres is not installed";
    resources = CompiledResources();
    ASSERT_FALSE(resources.empty()) << "windres failed on ui/resources/sfx.rc";
  }
  const Resource* Find(const std::string& type, const std::string& name) {
    for (const Resource& res : resources)
      if (res.type == type && res.name == name) return &res;
    return nullptr;
  }
  std::vector<Resource> resources;
};

// The class of a control: one of the predefined atoms, or a class name.
std::string ClassOf(const std::string& nameOrAtom) {
  if (nameOrAtom == "#128") return "BUTTON";
  if (nameOrAtom == "#129") return "EDIT";
  if (nameOrAtom == "#130") return "STATIC";
  if (nameOrAtom == "#131") return "LISTBOX";
  std::string upper = nameOrAtom;
  for (char& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  return upper;
}

constexpr uint32_t DsSetFont = 0x40;
constexpr uint32_t WsChild = 0x40000000;

TEST_F(Resources, CompiledDialogTemplatesMatchTheStandIn) {
  ASSERT_EQ(StandinTemplates().size(), 4u);
  for (const StandinTemplate& t : StandinTemplates()) {
    SCOPED_TRACE(t.name);
    const Resource* res = Find("#5", t.name);  // RT_DIALOG
    ASSERT_NE(res, nullptr);
    Reader r{res->data, 0};
    EXPECT_EQ(r.Word(), 1);       // DLGTEMPLATEEX version
    EXPECT_EQ(r.Word(), 0xFFFF);  // its signature
    r.Dword();                    // help id
    EXPECT_EQ(r.Dword(), t.exStyle);
    EXPECT_EQ(r.Dword(), t.style | DsSetFont);
    uint16_t count = r.Word();
    EXPECT_EQ(count, t.controls.size());
    EXPECT_EQ(static_cast<int16_t>(r.Word()), t.x);
    EXPECT_EQ(static_cast<int16_t>(r.Word()), t.y);
    EXPECT_EQ(static_cast<int16_t>(r.Word()), t.cx);
    EXPECT_EQ(static_cast<int16_t>(r.Word()), t.cy);
    EXPECT_EQ(r.NameOrOrdinal(), "");  // no menu
    EXPECT_EQ(r.NameOrOrdinal(), "");  // the standard dialog class
    EXPECT_EQ(r.Text(), t.caption);
    EXPECT_EQ(r.Word(), 8);  // point size
    r.Word();                // weight
    r.Word();                // italic, charset
    EXPECT_EQ(r.Text(), "MS Sans Serif");
    for (size_t i = 0; i < count && i < t.controls.size(); ++i) {
      const StandinTemplateControl& c = t.controls[i];
      SCOPED_TRACE(c.id);
      r.Align4();
      r.Dword();                  // help id
      EXPECT_EQ(r.Dword(), 0u);   // no extended style
      EXPECT_EQ(r.Dword(), c.style | WsChild);
      EXPECT_EQ(static_cast<int16_t>(r.Word()), c.x);
      EXPECT_EQ(static_cast<int16_t>(r.Word()), c.y);
      EXPECT_EQ(static_cast<int16_t>(r.Word()), c.cx);
      EXPECT_EQ(static_cast<int16_t>(r.Word()), c.cy);
      EXPECT_EQ(static_cast<int32_t>(r.Dword()), c.id);
      EXPECT_EQ(ClassOf(r.NameOrOrdinal()), c.className);
      EXPECT_EQ(r.NameOrOrdinal(), c.text);
      uint16_t extra = r.Word();
      r.at += extra;
    }
  }
}

// One image for each size the icon is shown at up to 200 %: 16 (title bar,
// 32 at 200 %), 32 (the dialog, Explorer) and 48 (the dialog at 150 %,
// Explorer's medium icons), each a PNG of its own size.
TEST_F(Resources, IconHasA16A32AndA48PixelImage) {
  const Resource* group = Find("#14", "MNICON");  // RT_GROUP_ICON
  ASSERT_NE(group, nullptr);
  Reader r{group->data, 0};
  EXPECT_EQ(r.Word(), 0);  // reserved
  EXPECT_EQ(r.Word(), 1);  // icon
  ASSERT_EQ(r.Word(), 3);  // images
  for (int size : {16, 32, 48}) {
    SCOPED_TRACE(size);
    size_t entry = r.at;
    EXPECT_EQ(static_cast<uint8_t>(group->data[entry]), size);      // width
    EXPECT_EQ(static_cast<uint8_t>(group->data[entry + 1]), size);  // height
    r.at = entry + 8;
    uint32_t bytes = r.Dword();
    std::string imageName = "#" + std::to_string(r.Word());
    const Resource* image = Find("#3", imageName);  // RT_ICON
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->data.size(), bytes);
    ASSERT_GT(bytes, 24u);
    EXPECT_EQ(image->data.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // IHDR's width and height, big-endian at 16 and 20.
    EXPECT_EQ(static_cast<uint8_t>(image->data[19]), size);
    EXPECT_EQ(static_cast<uint8_t>(image->data[23]), size);
    EXPECT_EQ(image->data.substr(16, 3) + image->data.substr(20, 3), std::string(6, '\0'));
  }
}

// The manifest: no elevation, themed controls (Common Controls 6), and the
// program draws for the screen's DPI itself instead of being stretched
// (per monitor, Windows 10 1607 on; older systems stretch it).
TEST_F(Resources, ManifestAsksForInvokerThemesAndDpiAwareness) {
  const Resource* manifest = Find("#24", "#1");  // RT_MANIFEST, the process manifest
  ASSERT_NE(manifest, nullptr);
  for (const char* part :
       {"requestedExecutionLevel level=\"asInvoker\"", "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
        "publicKeyToken=\"6595b64144ccf1df\"",
        "WindowsSettings\">PerMonitorV2</dpiAwareness>"})
    EXPECT_NE(manifest->data.find(part), std::string::npos) << part;
}

// The arrow keys move through a group of radio buttons in template order, so
// the templates list them as they stand on the screen, top to bottom.
TEST(Templates, RadioButtonsOfAGroupFollowTheScreenOrder) {
  constexpr uint32_t AutoRadio = 9, WsGroup = 0x00020000;
  int radios = 0;
  for (const StandinTemplate& t : StandinTemplates()) {
    int above = -1;  // y of the group's previous radio button
    for (const StandinTemplateControl& c : t.controls) {
      bool radio = c.className == "BUTTON" && (c.style & 0xF) == AutoRadio;
      if (!radio || (c.style & WsGroup)) above = -1;
      if (!radio) continue;
      ++radios;
      EXPECT_GT(c.y, above) << t.name << " control " << c.id;
      above = c.y;
    }
  }
  EXPECT_EQ(radios, 3);
}

// ... and the control after the last radio button of a group starts the next
// group, or the arrow keys would go on past the radio buttons.
TEST(Templates, AGroupOfRadioButtonsEndsWithItsLastRadioButton) {
  constexpr uint32_t AutoRadio = 9, WsGroup = 0x00020000;
  for (const StandinTemplate& t : StandinTemplates())
    for (size_t i = 1; i < t.controls.size(); ++i) {
      const StandinTemplateControl& before = t.controls[i - 1];
      const StandinTemplateControl& c = t.controls[i];
      bool radio = c.className == "BUTTON" && (c.style & 0xF) == AutoRadio;
      if (before.className == "BUTTON" && (before.style & 0xF) == AutoRadio && !radio)
        EXPECT_TRUE(c.style & WsGroup) << t.name << " control " << c.id;
    }
}
}  // namespace
