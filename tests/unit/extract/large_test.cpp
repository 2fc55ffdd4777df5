// Archives beyond the 2 GiB mark, as sparse files: positions, sizes and
// seeks are unsigned 32-bit, so an entry behind 2 GiB is reached and a stored
// entry of more than 2 GiB is written (into holes: the stand-in turns zero
// writes into holes, so no gigabytes touch the disk or memory). The files
// are removed by each test.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <fstream>

#include "platform/faults.h"
#include "tests/unit/extract/walk_fixture.h"

namespace {

using namespace walktest;

std::string Le(uint32_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

// CRC-32 of n zero bytes followed by `tail`, by zlib, without n bytes in memory.
uint32_t ZerosThenCrc(uint64_t n, const std::string& tail) {
  static const std::string block(1 << 20, '\0');
  uLong crc = 0;
  uLong unit = crc32(0, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(block.size()));
  uint64_t whole = n / block.size();
  // Doubling: crc of 2^k blocks from crc of 2^(k-1) blocks.
  uLong power = unit;
  uint64_t powerLength = block.size();
  for (uint64_t bits = whole; bits; bits >>= 1) {
    if (bits & 1) crc = crc32_combine64(crc, power, static_cast<z_off64_t>(powerLength));
    power = crc32_combine64(power, power, static_cast<z_off64_t>(powerLength));
    powerLength *= 2;
  }
  crc = crc32(crc, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(n % block.size()));
  crc = crc32(crc, reinterpret_cast<const Bytef*>(tail.data()), static_cast<uInt>(tail.size()));
  return static_cast<uint32_t>(crc);
}

// A stored local entry whose data is `zeros` zero bytes and then `tail`.
struct HugeEntry {
  std::string name;
  uint64_t zeros;
  std::string tail;
  std::string Header() const {
    uint32_t size = static_cast<uint32_t>(zeros + tail.size());
    return Le(0x04034B50, 4) + Le(10, 2) + Le(0, 2) + Le(0, 2) + Le(0x6000 | 0x5A21u << 16, 4) +
           Le(ZerosThenCrc(zeros, tail), 4) + Le(size, 4) + Le(size, 4) + Le(static_cast<uint32_t>(name.size()), 2) +
           Le(0, 2) + name;
  }
};

class Large : public Walk {
 protected:
  // Holes read fast from memory (/dev/shm) and slowly from some disks.
  void SetUp() override {
    Walk::SetUp();
    char pattern[] = "/dev/shm/sfxtest-XXXXXX";
    if (access("/dev/shm", W_OK) == 0 && mkdtemp(pattern)) {
      memory = pattern;
      folder = memory;
      out = memory + "/out";
      fs::create_directory(out);
    }
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove(folder + "/sfx.exe", ignored);
    fs::remove(out + "/big.bin", ignored);
    if (!memory.empty()) fs::remove_all(memory, ignored);
    memory.clear();
    Walk::TearDown();
  }

  // Stub image, option header, `huge` with its zeros as a hole, then `behind`.
  // Answers where `behind` starts in the file.
  uint64_t OpenSparse(const HugeEntry& huge, const std::string& behind) {
    std::string head = StubImage() + BuildSfxHeader(SfxHeaderSpec{});
    ArchiveStart = static_cast<DWORD>(head.size());
    head += huge.Header();
    std::string sparse = folder + "/sfx.exe";
    int fd = open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    uint64_t at = head.size() + huge.zeros;
    std::string rest = huge.tail + behind;
    EXPECT_EQ(pwrite(fd, rest.data(), rest.size(), static_cast<off_t>(at)), static_cast<ssize_t>(rest.size()));
    close(fd);
    ArchiveHandle = CreateFileA(StandinWindowsPath(sparse).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(ArchiveHandle, INVALID_HANDLE_VALUE);
    return at + huge.tail.size();
  }

  std::string memory;  // the folder in /dev/shm, if there is one
};

const std::string Marker = "end of big.bin!\n";

// big.bin reaches from below 2 GiB to beyond it; after.txt lies behind it.
TEST_F(Large, EntryBehindTwoGiBIsReached) {
  struct Row {
    const char* what;
    uint64_t zeros;
  } rows[] = {
      {"behind 2 GiB", 0x80000000ull},
      {"behind 3 GiB", 0xC0000000ull},
      {"close to 4 GiB", 0xFFF00000ull},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Restart();
    uint64_t behind =
        OpenSparse(HugeEntry{"big.bin", row.zeros, Marker}, BuildLocalEntry(Stored("after.txt", "behind the mark")));
    ASSERT_GT(behind, 0x80000000ull);
    // The overwrite policy skips big.bin, so the walk steps over its data.
    WriteBytes(out + "/big.bin", "the user's");
    OverwriteMode = 1;
    ListAndSelectAll();
    EXPECT_EQ(Items(), (std::vector<std::string>{"big.bin", "after.txt"}));
    EXPECT_TRUE(Extract());
    EXPECT_EQ(Boxes(), (std::vector<std::string>{AllExtracted}));
    EXPECT_EQ(ReadBytes(out + "/after.txt"), "behind the mark");
    EXPECT_EQ(ReadBytes(out + "/big.bin"), "the user's");
  }
}

// A stored entry of 2 to 4 GiB is copied whole and its CRC-32 checked.
TEST_F(Large, StoredEntryOfMoreThanTwoGiBIsWritten) {
  const uint64_t zeros = 0x80000000ull;  // 2 GiB, then the marker
  OpenSparse(HugeEntry{"big.bin", zeros, Marker}, BuildLocalEntry(Stored("after.txt", "behind the mark")));
  StandinSparseZeroWrites(true);
  EXPECT_TRUE(ListAndExtract());
  StandinClearFaults();
  EXPECT_EQ(Boxes(), (std::vector<std::string>{AllExtracted}));
  EXPECT_EQ(fs::file_size(out + "/big.bin"), zeros + Marker.size());
  std::ifstream in(out + "/big.bin", std::ios::binary);
  in.seekg(static_cast<std::streamoff>(zeros - 4));
  std::string end(4 + Marker.size(), '\0');
  in.read(&end[0], static_cast<std::streamsize>(end.size()));
  EXPECT_EQ(end, std::string(4, '\0') + Marker);
  EXPECT_EQ(ReadBytes(out + "/after.txt"), "behind the mark");
}

}  // namespace
