// Zips files and folders: raw deflate through zlib, or libdeflate for the
// levels above zlib's (stored when that is not smaller, or at level 0), names relative to each input's parent (to the folder itself for
// its contents) with forward slashes, --exclude applied to those names, in
// byte order of the names, a directory entry per folder, DOS local times
// (none later than SOURCE_DATE_EPOCH when it is set), no extra fields, and the CRC and sizes in every
// local header: the stub walks local headers only and cannot step over an
// entry whose sizes come after its data. Names are the file system's own in
// UTF-8 (the wide names on Windows); a name that is not ASCII gets flag bit
// 11, and no other does.
#include <sys/stat.h>
#include <zlib.h>
#ifdef MKSFX_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <ctime>
#include <map>
#include <memory>

#include "mksfx.h"

namespace mksfx {

namespace {

constexpr size_t Chunk = 1 << 16;
constexpr uint16_t FlagEncrypted = 0x0001;
constexpr size_t CryptHeaderSize = 12;

struct Item {
  fs::path source;
  std::string name;
  bool folder;
  uint16_t nameFlags;  // FlagUtf8Name or 0
};

struct FileFacts {
  uint32_t dosTimeDate;  // time low, date high
  uint32_t mode;
};

FileFacts Facts(const fs::path& path, int64_t latestTime) {
#ifdef _WIN32
  struct _stat64 st;
  if (::_wstat64(path.c_str(), &st) != 0) throw Failure("cannot read " + path.u8string());
#else
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) throw Failure("cannot read " + path.u8string());
#endif
  std::time_t when = st.st_mtime;
  if (latestTime >= 0 && when > latestTime) when = static_cast<std::time_t>(latestTime);
  std::tm local{};
#ifdef _WIN32
  bool ok = localtime_s(&local, &when) == 0;
#else
  bool ok = localtime_r(&when, &local) != nullptr;
#endif
  uint32_t value;
  if (!ok || local.tm_year < 80) {
    value = (1u << 5 | 1u) << 16;  // 1980-01-01 00:00:00, the first DOS date
  } else if (local.tm_year > 207) {
    value = ((127u << 9 | 12u << 5 | 31u) << 16) | (23u << 11 | 59u << 5 | 29u);
  } else {
    uint32_t date = static_cast<uint32_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
    uint32_t time = static_cast<uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
    value = date << 16 | time;
  }
  return {value, static_cast<uint32_t>(st.st_mode)};
}

bool SamePath(const fs::path& a, const std::vector<fs::path>& others) {
  std::error_code error;
  fs::path canonical = fs::weakly_canonical(a, error);
  for (const fs::path& other : others)
    if (!error && canonical == other) return true;
  return false;
}

struct Walk {
  const std::vector<fs::path>& skip;
  const std::vector<std::string>& excludes;
  std::vector<Item>& items;
};

void Collect(const fs::path& path, const std::string& name, Walk& walk);

// The entries of a folder's contents, named below `prefix` ("" for none).
void CollectChildren(const fs::path& folder, const std::string& prefix, Walk& walk) {
  std::error_code error;
  std::vector<fs::path> children;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    children.push_back(it->path());
  if (error) throw Failure("cannot list " + folder.u8string() + ": " + error.message());
  std::sort(children.begin(), children.end());
  for (const fs::path& child : children)
    Collect(child, (prefix.empty() ? "" : prefix + "/") + child.filename().u8string(), walk);
}

void Collect(const fs::path& path, const std::string& name, Walk& walk) {
  if (SamePath(path, walk.skip)) return;  // the output itself, when it lies inside an input folder
  std::error_code error;
  fs::file_status link = fs::symlink_status(path, error);
  fs::file_status target = fs::status(path, error);
  if (error) throw Failure("cannot read " + path.u8string() + ": " + error.message());
  bool folder = fs::is_directory(target);
  if (Excluded(walk.excludes, name, folder)) return;  // a folder with everything below it
  if (folder) {
    if (fs::is_symlink(link)) {
      Warn("skipped " + path.u8string() + ": a link to a folder");
      return;
    }
    walk.items.push_back({path, name + "/", true, 0});
    CollectChildren(path, name, walk);
  } else if (fs::is_regular_file(target)) {
    if (fs::file_size(path, error) >= MaxCombinedSize || error)
      throw Failure(path.u8string() + (error ? ": " + error.message() : " is 4 GiB or more"));
    walk.items.push_back({path, name, false, 0});
  } else {
    throw Failure(path.u8string() + " is neither a file nor a folder");
  }
}

std::vector<Item> CollectInputs(const std::vector<TreeInput>& inputs, const std::vector<fs::path>& skip,
                                const std::vector<std::string>& excludes) {
  std::vector<Item> items;
  Walk walk{skip, excludes, items};
  for (const TreeInput& input : inputs) {
    std::error_code error;
    if (!fs::exists(input.path, error)) throw Failure("cannot find " + input.path.u8string());
    if (input.contents) {
      if (!fs::is_directory(input.path, error))
        throw Failure(input.path.u8string() + " is not a folder: only a folder has contents to store without "
                      "its own name");
      CollectChildren(input.path, "", walk);
      continue;
    }
    fs::path absolute = fs::absolute(input.path, error).lexically_normal();
    if (absolute.has_parent_path() && absolute.filename().empty()) absolute = absolute.parent_path();
    std::string name = absolute.filename().u8string();
    if (name.empty() || name == "." || name == "..")
      throw Failure("cannot name the entries of " + input.path.u8string() + " (no folder name)");
    Collect(input.path, name, walk);
  }
  // Byte order (std::string compares as unsigned char): a folder still comes
  // before what is in it, its name being their prefix.
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.name < b.name; });
  std::map<std::string, std::string> seen;  // lower-case name -> name
  for (Item& item : items) {
    bool utf8 = Utf8Units(item.name) >= 0;
    if (!IsAscii(item.name) && utf8) item.nameFlags = FlagUtf8Name;
    std::string problem = NameProblem(item.name, DecodeName(item.nameFlags, item.name, ""));
    if (!problem.empty()) throw Failure("cannot store " + Printable(item.source.u8string()) + ": " + problem);
    std::string folded = item.name;
    for (char& c : folded)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    auto found = seen.emplace(folded, item.name);
    if (!found.second && found.first->second == item.name)
      throw Failure("two inputs give the entry name " + Printable(item.name));
    if (!found.second) Warn(Printable(item.name) + " and " + Printable(found.first->second) + " differ only in case and collide on Windows");
    if (!utf8)
      Warn(Printable(item.name, true) +
           ": not UTF-8, stored as it is without the UTF-8 flag; the stub reads it in the ANSI code page");
  }
  return items;
}

struct Central {
  std::vector<uint8_t> record;
};

class Zipper {
 public:
  Zipper(Output& out, const ZipSettings& settings)
      : out_(out),
        password_(settings.password),
        latestTime_(settings.latestTime),
        level_(settings.level),
        buffer_(Chunk),
        packed_(Chunk) {}

  void Add(const Item& item) {
    FileFacts facts = Facts(item.source, latestTime_);
    uint64_t header = out_.Position();
    if (item.folder) {
      WriteLocal(item.name, item.nameFlags, 0, facts.dosTimeDate, 0, 0, 0);
      AddCentral(item, facts, header, item.nameFlags, 0, 0, 0, 0);
      return;
    }
    uint64_t size = 0;
    uint32_t crc = ReadCrc(item.source, size);
    if (size >= MaxCombinedSize) throw Failure(item.source.u8string() + " is 4 GiB or more");
    uint16_t flags = item.nameFlags | (password_.empty() ? 0 : FlagEncrypted);
    WriteLocal(item.name, flags, 8, facts.dosTimeDate, crc, 0, static_cast<uint32_t>(size));
    uint64_t data = out_.Position();
    uint16_t method = level_ == 0 ? 0 : 8;
    uint64_t packed = level_ > 9 ? WriteWhole(item.source, crc, size, method)
                                 : WriteData(item.source, crc, size, method == 8);
    if (method == 8 && packed >= size + (password_.empty() ? 0 : CryptHeaderSize)) {
      out_.Rewind(data);
      packed = WriteData(item.source, crc, size, false);
      method = 0;
    }
    uint8_t fields[16];
    Put16(fields, method);
    out_.Patch(header + 8, fields, 2);
    Put32(fields, static_cast<uint32_t>(packed));
    out_.Patch(header + 18, fields, 4);
    AddCentral(item, facts, header, flags, method, crc, static_cast<uint32_t>(packed), static_cast<uint32_t>(size));
  }

  uint64_t Finish() {
    uint64_t start = out_.Position();
    for (Central& c : central_) out_.Write(c.record);
    uint64_t size = out_.Position() - start;
    if (central_.size() > 0xFFFF) throw Failure("more than 65,535 entries need ZIP64, which the stub does not read");
    std::vector<uint8_t> end;
    Append32(end, EndSig);
    Append16(end, 0);
    Append16(end, 0);
    Append16(end, static_cast<uint32_t>(central_.size()));
    Append16(end, static_cast<uint32_t>(central_.size()));
    Append32(end, static_cast<uint32_t>(size));
    Append32(end, static_cast<uint32_t>(start));
    Append16(end, 0);
    uint64_t at = out_.Position();
    out_.Write(end);
    return at;
  }

 private:
  void WriteLocal(const std::string& name, uint16_t flags, uint16_t method, uint32_t timeDate, uint32_t crc,
                  uint32_t packed, uint32_t size) {
    std::vector<uint8_t> h;
    Append32(h, LocalSig);
    Append16(h, method == 0 && !(flags & FlagEncrypted) ? 10 : 20);
    Append16(h, flags);
    Append16(h, method);
    Append32(h, timeDate);
    Append32(h, crc);
    Append32(h, packed);
    Append32(h, size);
    Append16(h, static_cast<uint32_t>(name.size()));
    Append16(h, 0);
    h.insert(h.end(), name.begin(), name.end());
    out_.Write(h);
  }

  void AddCentral(const Item& item, const FileFacts& facts, uint64_t header, uint16_t flags, uint16_t method,
                  uint32_t crc, uint32_t packed, uint32_t size) {
    std::vector<uint8_t> c;
    Append32(c, CentralSig);
#ifdef _WIN32
    Append16(c, 20);                                   // made by: MS-DOS attributes
    uint32_t attributes = item.folder ? 0x10 : 0x20;
#else
    Append16(c, 3 << 8 | 20);                          // made by: Unix, mode in the high word
    uint32_t attributes = (facts.mode & 0xFFFF) << 16 | (item.folder ? 0x10 : 0);
#endif
    Append16(c, method == 0 && !(flags & FlagEncrypted) ? 10 : 20);
    Append16(c, flags);
    Append16(c, method);
    Append32(c, facts.dosTimeDate);
    Append32(c, crc);
    Append32(c, packed);
    Append32(c, size);
    Append16(c, static_cast<uint32_t>(item.name.size()));
    Append16(c, 0);  // extra
    Append16(c, 0);  // comment
    Append16(c, 0);  // disk
    Append16(c, 0);  // internal attributes
    Append32(c, attributes);
    Append32(c, static_cast<uint32_t>(header));
    c.insert(c.end(), item.name.begin(), item.name.end());
    central_.push_back({c});
  }

  uint32_t ReadCrc(const fs::path& path, uint64_t& size) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure("cannot read " + path.u8string());
    uint32_t crc = 0;
    size = 0;
    while (in) {
      in.read(reinterpret_cast<char*>(buffer_.data()), Chunk);
      size_t got = static_cast<size_t>(in.gcount());
      crc = Crc32Update(crc, buffer_.data(), got);
      size += got;
    }
    if (in.bad()) throw Failure("cannot read " + path.u8string());
    return crc;
  }

  // The encryption header, when there is a password; answers the cipher
  // for the data behind it (none without a password).
  std::unique_ptr<ZipCrypto> StartData(uint32_t crc, uint64_t& written) {
    std::unique_ptr<ZipCrypto> crypto;
    if (password_.empty()) return crypto;
    crypto.reset(new ZipCrypto(password_));
    uint8_t header[CryptHeaderSize];
    RandomBytes(header, sizeof header - 1);
    header[11] = static_cast<uint8_t>(crc >> 24);  // the check byte the stub compares
    crypto->Encrypt(header, sizeof header);
    out_.Write(header, sizeof header);
    written += sizeof header;
    return crypto;
  }

  // Writes the entry's data (encryption header first when there is a
  // password) deflated or stored; answers the compressed size. The file is
  // read a second time here, so its CRC is checked again.
  uint64_t WriteData(const fs::path& path, uint32_t expectedCrc, uint64_t expectedSize, bool deflated) {
    uint64_t written = 0;
    std::unique_ptr<ZipCrypto> crypto = StartData(expectedCrc, written);
    auto emit = [&](uint8_t* bytes, size_t count) {
      if (crypto) crypto->Encrypt(bytes, count);
      out_.Write(bytes, count);
      written += count;
    };

    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure("cannot read " + path.u8string());
    z_stream z{};
    if (deflated && deflateInit2(&z, level_, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
      throw Failure("zlib could not start deflate");
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(deflated ? &z : nullptr, deflateEnd);
    uint32_t crc = 0;
    uint64_t size = 0;
    bool last = false;
    while (!last) {
      in.read(reinterpret_cast<char*>(buffer_.data()), Chunk);
      size_t got = static_cast<size_t>(in.gcount());
      if (in.bad()) throw Failure("cannot read " + path.u8string());
      last = !in;
      crc = Crc32Update(crc, buffer_.data(), got);
      size += got;
      if (!deflated) {
        emit(buffer_.data(), got);
        continue;
      }
      z.next_in = buffer_.data();
      z.avail_in = static_cast<uInt>(got);
      int status;
      do {
        z.next_out = packed_.data();
        z.avail_out = Chunk;
        status = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
        if (status == Z_STREAM_ERROR) throw Failure("zlib failed on " + path.u8string());
        emit(packed_.data(), Chunk - z.avail_out);
      } while (z.avail_out == 0 || (last && status != Z_STREAM_END));
    }
    if (crc != expectedCrc || size != expectedSize) throw Failure(path.u8string() + " changed while it was being read");
    return written;
  }

  // libdeflate's levels: it takes the whole file at once, so the file is
  // held in memory with its deflated copy. Answers the compressed size; the
  // method becomes stored when deflate does not make it smaller.
  uint64_t WriteWhole(const fs::path& path, uint32_t expectedCrc, uint64_t expectedSize, uint16_t& method) {
#ifdef MKSFX_LIBDEFLATE
    std::vector<uint8_t> data(static_cast<size_t>(expectedSize) + 1);
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (in.bad() || (!in.eof() && !in)) throw Failure("cannot read " + path.u8string());
    if (static_cast<uint64_t>(in.gcount()) != expectedSize ||
        Crc32Update(0, data.data(), static_cast<size_t>(expectedSize)) != expectedCrc)
      throw Failure(path.u8string() + " changed while it was being read");
    std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
        libdeflate_alloc_compressor(level_), libdeflate_free_compressor);
    if (!compressor) throw Failure("libdeflate could not start");
    std::vector<uint8_t> packed(libdeflate_deflate_compress_bound(compressor.get(), data.size()));
    size_t count = libdeflate_deflate_compress(compressor.get(), data.data(), static_cast<size_t>(expectedSize),
                                               packed.data(), packed.size());
    std::vector<uint8_t>& chosen = count > 0 && count < expectedSize ? packed : data;
    if (&chosen == &data) count = static_cast<size_t>(expectedSize);
    method = &chosen == &data ? 0 : 8;
    uint64_t written = 0;
    std::unique_ptr<ZipCrypto> crypto = StartData(expectedCrc, written);
    if (crypto) crypto->Encrypt(chosen.data(), count);
    out_.Write(chosen.data(), count);
    return written + count;
#else
    (void)path, (void)expectedCrc, (void)expectedSize, (void)method;
    throw Failure("this mksfx was built without libdeflate");
#endif
  }

  Output& out_;
  std::string password_;
  int64_t latestTime_;
  int level_;
  std::vector<uint8_t> buffer_, packed_;
  std::vector<Central> central_;
};

}  // namespace

bool HaveLibdeflate() {
#ifdef MKSFX_LIBDEFLATE
  return true;
#else
  return false;
#endif
}

int64_t SourceDateEpoch(const char* value) {
  if (!value || !*value) return -1;
  int64_t seconds = 0;
  for (const char* c = value; *c; ++c) {
    if (*c < '0' || *c > '9' || seconds > (INT64_MAX - 9) / 10)
      throw Failure(std::string("SOURCE_DATE_EPOCH is \"") + value + "\", not a count of seconds since 1970");
    seconds = seconds * 10 + (*c - '0');
  }
  return seconds;
}

uint64_t ZipInputs(const std::vector<TreeInput>& inputs, const ZipSettings& settings, Output& out,
                   const std::vector<fs::path>& skip) {
  std::vector<Item> items = CollectInputs(inputs, skip, settings.excludes);
  if (items.empty()) throw Failure("nothing to store" + std::string(settings.excludes.empty() ? "" : " (every entry excluded)"));
  Zipper zipper(out, settings);
  for (const Item& item : items) zipper.Add(item);
  return zipper.Finish();
}

}  // namespace mksfx
