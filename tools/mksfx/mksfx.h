// mksfx: builds the combined file (stub image, SfxHeader, ZIP archive) and
// inspects one. A host tool: standard C++17 and zlib, never part of the stub.
#pragma once

#include <stdint.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace mksfx {

namespace fs = std::filesystem;

constexpr size_t MaxTextLength = 255;     // each counted text of SfxHeader, in bytes
constexpr size_t MaxNameUnits = 257;      // the stub's longest name, in UTF-16 units
constexpr size_t MaxHeaderNameBytes = 771;  // the stub's name buffer: 257 units of UTF-8
constexpr uint16_t FlagUtf8Name = 0x0800;   // general-purpose bit 11: the name is UTF-8
// The reserved word of SfxHeader: "U8" marks the four texts as UTF-8.
constexpr uint16_t Utf8TextsTag = 'U' | '8' << 8;
constexpr size_t MaxPasswordLength = 79;  // what the password dialog lets a user type
constexpr uint64_t MaxCombinedSize = 0x100000000ull;  // positions are 32-bit

constexpr uint32_t LocalSig = 0x04034B50;
constexpr uint32_t CentralSig = 0x02014B50;
constexpr uint32_t EndSig = 0x06054B50;
constexpr uint32_t DescriptorSig = 0x08074B50;
constexpr uint32_t Zip64LocatorSig = 0x07064B50;

// Every failure the user must hear about: one line, and no output is left.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};
void Warn(const std::string& message);

enum class StartKind { Plain, OkCancel, YesNo };
enum class Overwrite { Ask, Skip, Replace };

// Option bits of SfxHeader.
enum : uint8_t {
  FlagShowRunCheckBox = 0x01,
  FlagKeepPendingOnRetry = 0x02,
  FlagHideOverwriteChoice = 0x04,
  FlagOverwriteReplace = 0x08,
  FlagOverwriteSkip = 0x10,
  FlagNoSizeCheck = 0x20,
  FlagAutoExtract = 0x40,
  FlagNoFinishedMessage = 0x80,
};

// The extra record behind the fourth text, counted in HeaderSize: the tag,
// a length byte n >= 1, then n bytes, the first of them these bits. Stubs
// before it never read there; written only when a bit is set, so a header
// without them stays as it always was.
constexpr char ExtraRecordTag[] = "TSXO";
enum : uint8_t {
  ExtraWait = 0x01,        // wait for the command, end with its exit code
  ExtraTemporary = 0x02,   // a new folder under %TEMP%, deleted after the command (waits too)
  ExtraNoSwitches = 0x04,  // the stub ignores its command line
};
// The default folder that stands for the temporary folder.
constexpr char TemporaryFolderMarker[] = "><";

struct HeaderFields {
  uint8_t flags = 0;  // the bits of the option words, overwrite bits included
  uint8_t extra = 0;  // the bits of the extra record; none: no record
  std::string caption, defaultFolder, command, startMessage;
  StartKind startKind = StartKind::Plain;
};

// The header bytes; throws Failure for texts the header cannot carry.
std::vector<uint8_t> BuildSfxHeader(const HeaderFields& fields);

// The name for messages: control bytes (and, with `high`, bytes above 127,
// whose code page is not known) shown as \xNN.
std::string Printable(const std::string& name, bool high = false);

// The length of a UTF-8 text in UTF-16 units, as Windows counts it; -1 when
// it is not valid UTF-8 (overlong forms and encoded surrogates included).
long Utf8Units(const std::string& text);
bool IsAscii(const std::string& text);

// An entry name as the stub reads it from a local header.
struct EntryName {
  enum Kind { Ansi, Utf8Flag, UnicodePath };
  std::string text;  // UTF-8 unless Ansi
  Kind kind;
};
EntryName DecodeName(uint16_t flags, const std::string& name, const std::string& extra);
// One part of a name that Windows keeps for a device: CON, nul.txt, COM1 ...
bool IsDeviceName(const std::string& part);
// Why the stub must not be handed this entry (its header's name and the name
// decoded from it); empty when it is fine.
std::string NameProblem(const std::string& header, const EntryName& decoded);
// Why the stub cannot extract the entry's data, from its local header's flags
// and method (an encryption or a method it does not know); empty when it can.
std::string DataProblem(uint16_t flags, uint16_t method);

// Little-endian helpers.
inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Get32(const uint8_t* p) { return Get16(p) | (static_cast<uint32_t>(Get16(p + 2)) << 16); }
inline void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}
void Append16(std::vector<uint8_t>& out, uint32_t v);
void Append32(std::vector<uint8_t>& out, uint32_t v);

// The combined file under construction: a temporary file beside the output,
// renamed over it only by Commit. Tracks the 4 GiB limit on every write.
class Output {
 public:
  explicit Output(const fs::path& target);
  ~Output();  // removes the temporary file unless committed
  void Write(const void* bytes, size_t count);
  void Write(const std::vector<uint8_t>& bytes) { Write(bytes.data(), bytes.size()); }
  uint64_t Position() const { return position_; }
  void Patch(uint64_t at, const void* bytes, size_t count);  // overwrite earlier bytes
  void Rewind(uint64_t to);  // later writes replace everything from `to` on
  void Commit();
  const fs::path& TempPath() const { return temp_; }

 private:
  fs::path target_, temp_;
  std::fstream file_;
  uint64_t position_ = 0, end_ = 0;
  bool committed_ = false;
};

// Traditional PKWARE encryption, encrypting side.
class ZipCrypto {
 public:
  explicit ZipCrypto(const std::string& password);
  void Encrypt(uint8_t* bytes, size_t count);

 private:
  void Update(uint8_t plain);
  uint32_t keys_[3];
};
uint32_t Crc32Update(uint32_t crc, const uint8_t* bytes, size_t count);  // zlib's crc32
void RandomBytes(uint8_t* bytes, size_t count);  // the system's random source

// Shell patterns as fnmatch takes them without flags: `*` and `?` match a
// slash too, so `*.pdb` matches at any depth.
bool GlobMatch(const std::string& pattern, const std::string& name);
// Whether --exclude leaves an entry out: a pattern matches its whole name (a
// folder's with or without the closing slash) or, when the pattern has no
// slash, its last part.
bool Excluded(const std::vector<std::string>& patterns, const std::string& name, bool folder);

// A file or folder to zip. A folder's entries are named from the folder
// itself (MyApp/...) unless `contents`: --contents-of DIR, DIR/ or `.`.
struct TreeInput {
  fs::path path;
  bool contents = false;
};

// --level: 0 stores, 1-9 are zlib's levels, 10-12 libdeflate's, where
// libdeflate was there to build with; best (BestLevel, no number on the
// command line) deflates each file with libdeflate's 12 and with zopfli and
// keeps the smaller, where both were there.
constexpr int DefaultLevel = 9, HighestNumberedLevel = 12, BestLevel = 13;
bool HaveLibdeflate();
bool HaveZopfli();

struct ZipSettings {
  std::string password;
  std::vector<std::string> excludes;  // --exclude patterns
  int64_t latestTime = -1;            // SOURCE_DATE_EPOCH: no time stamp later than it; -1: none
  int level = DefaultLevel;           // --level
};

// SOURCE_DATE_EPOCH as ZipSettings takes it: -1 when unset or empty.
int64_t SourceDateEpoch(const char* value);

// Zips files and folders into `out` from its current position, in the byte
// order of their names (the same tree gives the same bytes, whatever order
// the file system lists it in), then writes the central directory and the
// end record; offsets are positions in `out`. Paths in `skip` (canonical)
// are left out. Answers where the end record lies.
uint64_t ZipInputs(const std::vector<TreeInput>& inputs, const ZipSettings& settings, Output& out,
                   const std::vector<fs::path>& skip);
// Copies an existing ZIP archive into `out` after checking every entry, with
// its offsets rewritten for where it now lies. Answers where the end record lies.
uint64_t AppendZip(const fs::path& zip, Output& out);
// Grows the archive's comment (the end record at `endRecord` ends `out`) so
// that the file is a multiple of 8 bytes long: a signer pads it that far
// before appending the certificate table.
void PadForSigning(Output& out, uint64_t endRecord);

// Prints what the stub will see in a combined file; answers the exit status.
int Inspect(const fs::path& file, std::FILE* to);

}  // namespace mksfx
