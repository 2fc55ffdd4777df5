// The local entry reader: which bytes count as a header, descriptors stepped
// over, where the next header lies, and how names become texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/SFXgbls.h"
#include "extract/SFXwalk.h"
#include "platform/standin.h"
#include "sfx/SFX.h"
#include "tests/support/combined.h"

namespace {

// Packs v little-endian, low byte first: 0x08074B50 becomes the bytes 50 4B 07 08, the order a
// local header's fields use.
std::string Le32(uint32_t v) {
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

// A data descriptor with its signature: 50 4B 07 08, CRC, sizes.
std::string Descriptor() { return Le32(0x08074B50) + Le32(0x12345678) + Le32(3) + Le32(3); }

// Defaults give three data bytes and no extra field, so an entry named "a.txt" is 30 + 5 + 0 + 3
// bytes after its header.
std::string Entry(const std::string& name, const std::string& data = "abc", const std::string& extra = "") {
  ZipEntrySpec spec;
  spec.name = name;
  spec.data = data;
  spec.extra = extra;
  return BuildLocalEntry(spec);
}

// Central directory header, as a walk meets it behind the last entry.
const std::string CentralHeader = Le32(0x02014B50) + std::string(42, '\0');

class EntryReader : public ::testing::Test {
 protected:
  void SetUp() override {
    SfxResetGlobals();
    StandinReset();
    folder = MakeTempDir();
    LocalHeaderSignature = 0x04034B50;  // as every walk sets it
  }
  void TearDown() override { SfxResetGlobals(); }

  // The ASSERT only leaves this helper on failure, so the calling test goes on with an invalid
  // handle.
  void Open(const std::string& bytes) {
    WriteBytes(folder + "/archive", bytes);
    ArchiveHandle = CreateFileA(StandinWindowsPath(folder + "/archive").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(ArchiveHandle, INVALID_HANDLE_VALUE);
  }

  // Walks as the driver does: name behind the header, next header behind the data.
  std::vector<std::string> Walk(DWORD start = 0) {
    std::vector<std::string> names;
    SeekArchive(start, FILE_BEGIN);
    // The cap of 100 names ends the loop should a computed next position ever fail to move
    // forward.
    while (ReadLocalHeader() && names.size() < 100) {
      // LastSeekPos is read straight after the header is accepted, so it holds the header's start
      // after any descriptors were stepped over.
      DWORD header = LastSeekPos;
      std::string name(EntryHeader.NameLength, '\0');
      DWORD got = 0;
      ReadFile(ArchiveHandle, &name[0], EntryHeader.NameLength, &got, nullptr);
      names.push_back(name);
      // Next header = header + 30 fixed bytes + name + extra + compressed data; for "a.txt" at 0
      // that is 0 + 30 + 5 + 0 + 3 = 38.
      SeekArchive(header + 30 + EntryHeader.NameLength + EntryHeader.ExtraLength + EntryHeader.CompressedSize,
                  FILE_BEGIN);
    }
    return names;
  }

  std::string folder;
};

TEST_F(EntryReader, WalkFindsTheEntriesAndEndsAtTheFirstNonEntry) {
  std::string a = Entry("a.txt"), b = Entry("b.txt");
  std::string zeroStart = a;
  // Only the first signature byte differs from a normal header, and the row expects it still to be
  // read as one.
  zeroStart.replace(0, 4, std::string("\0\0\0\x50", 4));  // 00 00 00 50
  std::string manyDescriptors;
  for (int i = 0; i < 1000; ++i) manyDescriptors += Descriptor();
  struct Row {
    const char* what;
    std::string bytes;
    std::vector<std::string> names;
  } rows[] = {
      {"nothing at all", "", {}},
      {"end record only", Le32(0x06054B50) + std::string(18, '\0'), {}},
      {"two entries, central directory", a + b + CentralHeader, {"a.txt", "b.txt"}},
      {"two entries, end of file", a + b, {"a.txt", "b.txt"}},
      {"00 00 00 50 starts a header", zeroStart + b, {"a.txt", "b.txt"}},
      {"one descriptor between", a + Descriptor() + b + CentralHeader, {"a.txt", "b.txt"}},
      {"two descriptors between", a + Descriptor() + Descriptor() + b, {"a.txt", "b.txt"}},
      {"descriptor, then end of file", a + Descriptor(), {"a.txt"}},
      {"a long run of descriptors is stepped over", a + manyDescriptors + b, {"a.txt", "b.txt"}},
      {"a run of descriptors up to the end of the file", a + manyDescriptors, {"a.txt"}},
      {"descriptor cut short at the end of the file", a + Descriptor().substr(0, 15), {"a.txt"}},
      {"extra field is not data", Entry("x", "data", std::string(9, 'E')) + b, {"x", "b.txt"}},
      {"header cut short", a + b.substr(0, 20), {"a.txt"}},
      {"damaged header in the middle", a + "PK\x03\x05" + b, {"a.txt"}},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.what);
    Open(row.bytes);
    EXPECT_EQ(Walk(), row.names);
    // Every walk ends on a failed read, which must leave no compressed count behind it.
    EXPECT_EQ(RemainingCompressed, 0) << "the last read was no header";
    // Closing and resetting the handle lets the next row's Open start from a clean state.
    CloseHandle(ArchiveHandle);
    ArchiveHandle = INVALID_HANDLE_VALUE;
  }
}

TEST_F(EntryReader, EndOfFileLeavesTheSignatureZero) {
  Open(Entry("a.txt"));
  // A nonzero signature is set first so the test shows the failed read clears it rather than
  // leaving a stale match.
  EntryHeader.Signature = 0x04034B50;
  SeekArchive(0, FILE_END);
  EXPECT_FALSE(ReadLocalHeader());
  EXPECT_EQ(EntryHeader.Signature, 0u);
}

TEST_F(EntryReader, AcceptedHeaderGivesFieldsPositionAndRemainingCompressed) {
  ZipEntrySpec spec;
  spec.name = "docs/Read Me.TXT";
  spec.data = "hello, world";
  spec.dosTime = 0x7B2D;
  spec.dosDate = 0x5A9C;
  spec.extra = "EXTRA";
  std::string prefix = "junk";
  Open(prefix + Entry("first") + Descriptor() + BuildLocalEntry(spec));
  // The second entry starts 4 junk bytes plus the first entry's length into the file; the 16-byte
  // descriptor sits there.
  DWORD second = static_cast<DWORD>(prefix.size() + Entry("first").size());
  SeekArchive(second, FILE_BEGIN);
  ASSERT_TRUE(ReadLocalHeader());
  // The descriptor was stepped over: the header begins 16 bytes further on.
  EXPECT_EQ(LastSeekPos, second + 16);
  // The file pointer is left just behind the 30 fixed bytes, where the name begins.
  EXPECT_EQ(SetFilePointer(ArchiveHandle, 0, nullptr, FILE_CURRENT), second + 16 + 30);
  EXPECT_EQ(EntryHeader.Method, 0);
  // TimeDate packs date above time: 0x5A9C << 16 | 0x7B2D = 0x5A9C7B2D.
  EXPECT_EQ(EntryHeader.TimeDate, 0x5A9C7B2Du);
  EXPECT_EQ(EntryHeader.Crc32, ReferenceCrc32(spec.data));
  // 12 is the length of "hello, world", stored uncompressed.
  EXPECT_EQ(EntryHeader.CompressedSize, 12u);
  EXPECT_EQ(RemainingCompressed, 12);
  EXPECT_EQ(EntryHeader.NameLength, spec.name.size());
  EXPECT_EQ(EntryHeader.ExtraLength, 5);
}

TEST_F(EntryReader, HeaderSignatureComesFromTheVariable) {
  Open(Entry("a.txt"));
  // With the variable zero, no real header matches, showing the compared value is not built in.
  LocalHeaderSignature = 0;  // before any walk has set it
  SeekArchive(0, FILE_BEGIN);
  EXPECT_FALSE(ReadLocalHeader());
  LocalHeaderSignature = 0x04034B50;
  SeekArchive(0, FILE_BEGIN);
  EXPECT_TRUE(ReadLocalHeader());
}

TEST(TextFromBuffer, CutsAtTheFirstNulAndKeepsBytes) {
  struct Row {
    std::string bytes;
    std::string text;
  } rows[] = {
      {"docs/Read Me.TXT", "docs/Read Me.TXT"},
      {"back\\slash", "back\\slash"},
      {std::string("ab\0cd", 5), "ab"},
      {std::string("\0x", 2), ""},
      {"", ""},
      {"\xC4\xD6\xDC.txt", "\xC4\xD6\xDC.txt"},
  };
  for (const Row& row : rows) {
    char out[64];
    // Prefilling with 'Z' makes any byte written past the terminator visible.
    memset(out, 'Z', sizeof out);
    TextFromBuffer(reinterpret_cast<const BYTE*>(row.bytes.data()), static_cast<WORD>(row.bytes.size()), out);
    EXPECT_EQ(std::string(out), row.text);
    // The terminator goes at out[length] even when an earlier NUL already cut the text short.
    EXPECT_EQ(out[row.bytes.size()], 0) << "terminated right behind the bytes";
    EXPECT_EQ(out[row.bytes.size() + 1], 'Z') << "nothing written past the terminator";
  }
}

TEST(TextFromBuffer, WorksInPlace) {
  char buffer[8] = {'n', 'a', 'm', 'e', 'X', 'X', 'X', 'X'};
  // Source and destination are the same buffer; the fifth byte is overwritten by the terminator.
  TextFromBuffer(reinterpret_cast<const BYTE*>(buffer), 4, buffer);
  EXPECT_STREQ(buffer, "name");
}

}  // namespace
