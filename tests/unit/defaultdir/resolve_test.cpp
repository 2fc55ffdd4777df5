// The default folder text as the option header gives it -> the folder offered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/SFXcrt.h"
#include "common/SFXgbls.h"
#include "platform/registry.h"
#include "platform/standin.h"
#include "sfx/SFX.h"

namespace {

const char* const TempFolder = "Z:\\tmp\\sfx-temp\\";

// One registry value to plant before resolving: its hive, its key path, its value name and the
// stored bytes.
struct RegValue {
  HKEY root;
  std::string key, name, data;  // data: raw bytes, NUL included where the value has one
};

// One table row: `text` is copied into DefaultDirText, `registry` is planted first, and `expected`
// is what DefaultDirText holds after ResolveDefaultDir.
struct ResolveCase {
  const char* label;
  std::string text;
  std::vector<RegValue> registry;
  std::string expected;
};
// Lets gtest print a failing row by its label instead of dumping the struct's bytes.
void PrintTo(const ResolveCase& c, std::ostream* os) { *os << c.label; }

std::string Repeat(char c, size_t n) { return std::string(n, c); }
// Appends one NUL so the stored size counts the terminator. The size matters: "C:\\" stored this
// way is 4 bytes and falls back to the temp folder, while "C:\\A" is 5 bytes and is used.
std::string Sz(const std::string& text) { return text + std::string(1, '\0'); }

class DefaultDir : public ::testing::Test {
 protected:
  void SetUp() override {
    SfxResetGlobals();
    StandinReset();
    StandinSetTempFolder("/tmp/sfx-temp");
    // Start-up's buffer: 261 bytes of whatever the heap held.
    DefaultDirText = static_cast<char*>(SfxAlloc(TextBufferSize));
    // With every byte past the copied text non-zero, a result that leans on a zeroed buffer
    // instead of writing its own terminator shows stray 0xCD bytes.
    memset(DefaultDirText, 0xCD, TextBufferSize);
  }
  void TearDown() override {
    StandinSetTempFolder("");
    SfxResetGlobals();
  }
  std::string Resolve(const std::string& text) {
    // The text and its NUL must fit the start-up buffer filled in SetUp.
    EXPECT_LE(text.size(), 260u);
    memcpy(DefaultDirText, text.c_str(), text.size() + 1);
    // Rewrites DefaultDirText in place; the result is read back only up to its first NUL.
    ResolveDefaultDir();
    // Checked after every resolve, so each path, failed lookups included, must close whatever
    // registry keys it opened.
    EXPECT_EQ(StandinRegistryOpenKeys(), 0) << "a key was left open";
    return std::string(DefaultDirText);
  }
};

class DefaultDirCases : public DefaultDir, public ::testing::WithParamInterface<ResolveCase> {};

TEST_P(DefaultDirCases, Resolves) {
  for (const RegValue& value : GetParam().registry)
    StandinRegistrySet(value.root, value.key, value.name, value.data);
  EXPECT_EQ(Resolve(GetParam().text), GetParam().expected);
}

// A key path with inner backslashes. The value name is the text after the last backslash, as
// "hku_short" shows with key ".DEFAULT\\App" and name "Dir".
const std::string Key = "Software\\Example\\Setup";
// Its first 254 characters are the value in the remainder rows: 254, a backslash and the
// remainder, with the whole result cut at 260 characters. For example, ten r's leave only five.
const std::string Long257 = "C:\\" + Repeat('v', 254);  // 257 characters
// Repeats a multibyte string, which std::string(n, c) cannot do for characters outside one byte.
std::string Times(const std::string& text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}
// 257 characters of 771 bytes, and the same folder in its first 254 characters.
const std::string Cjk257 = "C:\\" + Times("日", 254);
// 254 characters, like Long257.substr(0, 254), so the CJK remainder rows repeat the ASCII ones
// counted in characters rather than in UTF-8 bytes.
const std::string Cjk254 = "C:\\" + Times("日", 251);

// The rows show these rules. A root is HKLM, HKCU or HKU, short or long, in that exact case. The
// remainder follows the last '|'. The value name follows the last backslash before it. The folder
// is the value's text up to the first ';' or NUL. Exactly one backslash joins folder and
// remainder. A value of "><" or a failed lookup gives TempFolder.
const ResolveCase Cases[] = {
    // Registry references: root, key path, value name, remainder.
    {"example_from_setup", "HKLM\\Software\\Example\\Setup\\InstallDir|Data",
     {{HKEY_LOCAL_MACHINE, Key, "InstallDir", Sz("D:\\Apps;E:\\Other")}}, "D:\\Apps\\Data"},
    {"hklm_short", "HKLM\\" + Key + "\\Dir", {{HKEY_LOCAL_MACHINE, Key, "Dir", Sz("C:\\Prog")}}, "C:\\Prog"},
    {"hklm_long", "HKEY_LOCAL_MACHINE\\" + Key + "\\Dir", {{HKEY_LOCAL_MACHINE, Key, "Dir", Sz("C:\\Prog")}},
     "C:\\Prog"},
    {"hkcu_short", "HKCU\\" + Key + "\\Dir", {{HKEY_CURRENT_USER, Key, "Dir", Sz("C:\\User")}}, "C:\\User"},
    {"hkcu_long", "HKEY_CURRENT_USER\\" + Key + "\\Dir", {{HKEY_CURRENT_USER, Key, "Dir", Sz("C:\\User")}},
     "C:\\User"},
    {"hku_short", "HKU\\.DEFAULT\\App\\Dir", {{HKEY_USERS, ".DEFAULT\\App", "Dir", Sz("C:\\Users")}},
     "C:\\Users"},
    {"hku_long", "HKEY_USERS\\.DEFAULT\\App\\Dir", {{HKEY_USERS, ".DEFAULT\\App", "Dir", Sz("C:\\Users")}},
     "C:\\Users"},
    {"root_picks_its_own_hive", "HKCU\\" + Key + "\\Dir", {{HKEY_LOCAL_MACHINE, Key, "Dir", Sz("C:\\Machine")}},
     TempFolder},
    {"one_level_key", "HKLM\\Example\\Dir", {{HKEY_LOCAL_MACHINE, "Example", "Dir", Sz("C:\\One")}}, "C:\\One"},
    // Remainder: exactly one backslash between.
    {"remainder_gets_backslash", "HKLM\\" + Key + "\\Dir|Data", {{HKEY_LOCAL_MACHINE, Key, "Dir", Sz("C:\\Prog")}},
     "C:\\Prog\\Data"},
    {"remainder_no_second_backslash", "HKLM\\" + Key + "\\Dir|Data",
     {{HKEY_LOCAL_MACHINE, Key, "Dir", Sz("C:\\Prog\\")}}, "C:\\Prog\\Data"},
    {"remainder_may_hold_backslashes", "HKLM\\" + Key + "\\Dir|Sub\\Deeper",
     {{HKEY_LOCAL_MACHINE, Key, "Dir", Sz("C:\\Prog")}}, "C:\\Prog\\Sub\\Deeper"},
    {"remainder_after_last_bar", "HKLM\\" + Key + "\\Dir|a|b", {{HKEY_LOCAL_MACHINE, Key, "Dir|a", Sz("C:\\Bar")}},
     "C:\\Bar\\b"},
    {"remainder_value_missing", "HKLM\\" + Key + "\\Dir|Data", {}, TempFolder},
    {"remainder_fits_257", "HKLM\\" + Key + "\\Dir|" + Repeat('r', 3),
     {{HKEY_LOCAL_MACHINE, Key, "Dir", Sz(Long257.substr(0, 254))}}, Long257.substr(0, 254) + "\\rrr"},
    {"remainder_259_taken", "HKLM\\" + Key + "\\Dir|" + Repeat('r', 4),
     {{HKEY_LOCAL_MACHINE, Key, "Dir", Sz(Long257.substr(0, 254))}}, Long257.substr(0, 254) + "\\rrrr"},
    // Too long: 260 units, which the main dialog refuses, never the folder alone.
    {"remainder_too_long_makes_260", "HKLM\\" + Key + "\\Dir|" + Repeat('r', 10),
     {{HKEY_LOCAL_MACHINE, Key, "Dir", Sz(Long257.substr(0, 254))}}, Long257.substr(0, 254) + "\\rrrrr"},
    {"remainder_dropped_after_cut_value", "HKLM\\" + Key + "\\Dir|Data",
     {{HKEY_LOCAL_MACHINE, Key, "Dir", Sz(Long257 + Repeat('w', 50))}}, Long257 + "www"},
    // The value's bytes as text.
    {"first_of_list", "HKLM\\" + Key + "\\Dir", {{HKEY_LOCAL_MACHINE, Key, "Dir", Sz("D:\\A;E:\\B;F:\\C")}},
     "D:\\A"},
    {"drive_root_4_bytes_too_short", "HKLM\\" + Key + "\\Dir", {{HKEY_LOCAL_MACHINE, Key, "Dir", Sz("C:\\")}},
     TempFolder},
    {"five_bytes_used", "HKLM\\" + Key + "\\Dir", {{HKEY_LOCAL_MACHINE, Key, "Dir", Sz("C:\\A")}}, "C:\\A"},
    {"four_bytes_without_nul_too_short", "HKLM\\" + Key + "\\Dir",
     {{HKEY_LOCAL_MACHINE, Key, "Dir", "C:\\A"}}, TempFolder},
    {"no_nul_text_to_end", "HKLM\\" + Key + "\\Dir", {{HKEY_LOCAL_MACHINE, Key, "Dir", "C:\\AB"}}, "C:\\AB"},
    {"text_ends_at_first_nul", "HKLM\\" + Key + "\\Dir",
     {{HKEY_LOCAL_MACHINE, Key, "Dir", std::string("C:\\Apps\0junk\0", 13)}}, "C:\\Apps"},
    {"short_text_long_data_used", "HKLM\\" + Key + "\\Dir",
     {{HKEY_LOCAL_MACHINE, Key, "Dir", std::string("C:\0\0\0\0", 6)}}, "C:"},
    {"value_cut_to_260", "HKLM\\" + Key + "\\Dir", {{HKEY_LOCAL_MACHINE, Key, "Dir", Sz("C:\\" + Repeat('x', 400))}},
     "C:\\" + Repeat('x', 257)},
    // Lengths count characters as Windows does, whatever their bytes in UTF-8.
    {"value_outside_code_page", "HKLM\\" + Key + "\\Папка 鍵|данные",
     {{HKEY_LOCAL_MACHINE, Key, "Папка 鍵", Sz("D:\\Données 日本 😀;E:\\x")}}, "D:\\Données 日本 😀\\данные"},
    {"cjk_value_cut_to_260", "HKLM\\" + Key + "\\Dir", {{HKEY_LOCAL_MACHINE, Key, "Dir", Sz(Cjk257 + "本本本本")}},
     Cjk257 + "本本本"},
    {"cjk_remainder_fits_257", "HKLM\\" + Key + "\\Dir|本本本", {{HKEY_LOCAL_MACHINE, Key, "Dir", Sz(Cjk254)}},
     Cjk254 + "\\本本本"},
    {"cjk_remainder_259_taken", "HKLM\\" + Key + "\\Dir|本本本本", {{HKEY_LOCAL_MACHINE, Key, "Dir", Sz(Cjk254)}},
     Cjk254 + "\\本本本本"},
    {"cjk_remainder_too_long_makes_260", "HKLM\\" + Key + "\\Dir|本本本本本本", {{HKEY_LOCAL_MACHINE, Key, "Dir", Sz(Cjk254)}},
     Cjk254 + "\\本本本本本"},
    {"value_marker_becomes_temp", "HKLM\\" + Key + "\\Dir",
     {{HKEY_LOCAL_MACHINE, Key, "Dir", std::string("><\0\0\0", 5)}}, TempFolder},
    // Failed lookups.
    {"missing_key", "HKLM\\Software\\Nobody\\Dir", {}, TempFolder},
    {"missing_value", "HKLM\\" + Key + "\\Other", {{HKEY_LOCAL_MACHINE, Key, "Dir", Sz("C:\\Prog")}}, TempFolder},
    {"classes_root_not_in_table", "HKEY_CLASSES_ROOT\\" + Key + "\\Dir",
     {{HKEY_CLASSES_ROOT, Key, "Dir", Sz("C:\\Classes")}}, TempFolder},
    {"hkcr_not_in_table", "HKCR\\" + Key + "\\Dir", {{HKEY_CLASSES_ROOT, Key, "Dir", Sz("C:\\Classes")}},
     TempFolder},
    {"root_case_sensitive", "HKlm\\" + Key + "\\Dir", {{HKEY_LOCAL_MACHINE, Key, "Dir", Sz("C:\\Prog")}},
     TempFolder},
    {"no_key_path", "HKLM\\Dir", {{HKEY_LOCAL_MACHINE, "", "Dir", Sz("C:\\Prog")}}, TempFolder},
    {"no_key_path_with_remainder", "HKLM\\Dir|Sub", {}, TempFolder},
    {"no_backslash", "HKLM", {}, TempFolder},
    {"bare_hk", "HK", {}, TempFolder},
    // Not registry references.
    {"lowercase_hklm_literal", "hklm\\" + Key + "\\Dir", {{HKEY_LOCAL_MACHINE, Key, "Dir", Sz("C:\\Prog")}},
     "hklm\\" + Key + "\\Dir"},
    {"marker_is_temp", "><", {}, TempFolder},
    {"marker_inside_literal", "C:\\><\\x", {}, "C:\\><\\x"},
    {"marker_with_suffix_literal", "><x", {}, "><x"},
    {"literal_kept", "C:\\Program Files\\App", {}, "C:\\Program Files\\App"},
    {"literal_backslash_kept", "C:\\App\\", {}, "C:\\App\\"},
    {"literal_bar_kept", "C:\\A|B", {}, "C:\\A|B"},
    {"literal_260", "C:\\" + Repeat('l', 257), {}, "C:\\" + Repeat('l', 257)},
};

// Labels become test names, so each must be unique and use only characters gtest accepts in a
// name.
INSTANTIATE_TEST_SUITE_P(Table, DefaultDirCases, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<ResolveCase>& info) { return info.param.label; });

// A value that cannot be read after its size was learned is a failed lookup,
// not an empty folder.
TEST_F(DefaultDir, ValueUnreadableAfterSizeIsTemp) {
  // The value exists and its size can be learned; only the reads of its data fail.
  StandinRegistrySet(HKEY_LOCAL_MACHINE, Key, "Dir", Sz("C:\\Prog"));
  StandinRegistryFailReads(true);
  // The remainder goes too: the whole reference falls back, rather than "Data" being joined to an
  // empty folder.
  EXPECT_EQ(Resolve("HKLM\\" + Key + "\\Dir|Data"), TempFolder);
}

// The temporary folder as GetTempPathW gives it, whatever the stand-in's folder.
TEST_F(DefaultDir, TempFolderComesFromThePlatform) {
  // The folder is changed after SetUp and still shows up below, so it is fetched at each resolve
  // rather than kept from start-up.
  StandinSetTempFolder("/var/other");
  EXPECT_EQ(Resolve("><"), "Z:\\var\\other\\");
  // A failed registry lookup takes the same current folder as the marker.
  EXPECT_EQ(Resolve("HKLM\\Missing\\Dir"), "Z:\\var\\other\\");
  // Greek and CJK characters in the POSIX path must come through the conversion to the Windows
  // form unchanged.
  StandinSetTempFolder("/home/Σωκράτης/Temp 一時");
  EXPECT_EQ(Resolve("><"), "Z:\\home\\Σωκράτης\\Temp 一時\\");
}

}  // namespace
