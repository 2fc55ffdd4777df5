// Zips files and folders: raw deflate through zlib, or libdeflate for the
// levels above zlib's, at best libdeflate's 12 and zopfli with the smaller
// kept (stored when deflate does not make a file smaller, or at level 0);
// names relative to each input's parent (to the folder itself for its
// contents) with forward slashes, --exclude applied to those names, in byte
// order of the names, a directory entry per folder, DOS local times (none
// later than SOURCE_DATE_EPOCH when it is set), no extra fields, and the CRC
// and sizes in every local header: the stub walks local headers only and
// cannot step over an entry whose sizes come after its data. Names are the
// file system's own in UTF-8 (the wide names on Windows); a name that is not
// ASCII gets flag bit 11, and no other does.
#include <sys/stat.h>
#include <zlib.h>
#ifdef MKSFX_LIBDEFLATE
#include <libdeflate.h>
#endif
#ifdef MKSFX_ZOPFLI
#include <zopfli/zopfli.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#ifdef MKSFX_LIBDEFLATE
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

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

// A file of a whole-file level (10 to best), read and compressed at once:
// one read, so its CRC and its data are of the same bytes.
struct Whole {
  std::vector<uint8_t> data;  // deflated, or the file itself when deflating does not make it smaller
  bool deflated = false;
  uint32_t crc = 0;
  uint64_t size = 0;
  std::string failure;  // what went wrong, for the writer to throw
};

#ifdef MKSFX_LIBDEFLATE
std::vector<uint8_t> Libdeflate(int level, const std::vector<uint8_t>& file) {
  std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
      libdeflate_alloc_compressor(level), libdeflate_free_compressor);
  if (!compressor) throw Failure("libdeflate could not start");
  std::vector<uint8_t> packed(libdeflate_deflate_compress_bound(compressor.get(), file.size()));
  packed.resize(libdeflate_deflate_compress(compressor.get(), file.data(), file.size(), packed.data(), packed.size()));
  return packed;
}

#ifdef MKSFX_ZOPFLI
// zopfli with its own defaults (15 iterations, as its command-line tool).
std::vector<uint8_t> Zopfli(const std::vector<uint8_t>& file) {
  ZopfliOptions options;
  ZopfliInitOptions(&options);
  unsigned char* out = nullptr;
  size_t count = 0;
  ZopfliCompress(&options, ZOPFLI_FORMAT_DEFLATE, file.data(), file.size(), &out, &count);
  std::unique_ptr<unsigned char, void (*)(void*)> owned(out, std::free);
  return std::vector<uint8_t>(out, out + count);
}
#endif

Whole Compress(const fs::path& path, int level) {
  Whole whole;
  std::error_code error;
  uint64_t expected = fs::file_size(path, error);
  if (error) throw Failure("cannot read " + path.u8string());
  if (expected >= MaxCombinedSize) throw Failure(path.u8string() + " is 4 GiB or more");
  std::vector<uint8_t> file(static_cast<size_t>(expected) + 1);
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(file.data()), static_cast<std::streamsize>(file.size()));
  if (in.bad() || (!in.eof() && !in)) throw Failure("cannot read " + path.u8string());
  // One byte more than its size was asked for: a file that grew meanwhile is caught here.
  if (static_cast<uint64_t>(in.gcount()) != expected)
    throw Failure(path.u8string() + " changed while it was being read");
  file.resize(static_cast<size_t>(expected));
  whole.size = expected;
  whole.crc = Crc32Update(0, file.data(), file.size());
  std::vector<uint8_t> packed = Libdeflate(level == BestLevel ? HighestNumberedLevel : level, file);
#ifdef MKSFX_ZOPFLI
  if (level == BestLevel) {
    std::vector<uint8_t> other = Zopfli(file);
    if (other.size() < packed.size()) packed.swap(other);
  }
#endif
  whole.deflated = !packed.empty() && packed.size() < file.size();
  whole.data.swap(whole.deflated ? packed : file);
  return whole;
}

// Compresses the files of a whole-file level on every processor, ahead of
// the writer, which takes them in the order of the names: the bytes do not
// depend on the number of processors. A worker starts the file the writer
// waits for, or another while the files started ahead of it hold at most
// AheadBytes: one large file does not stop the others, and memory stays
// bounded.
class WholeFiles {
 public:
  static constexpr uint64_t AheadBytes = 64 << 20;

  WholeFiles(std::vector<fs::path> files, int level) : files_(std::move(files)), level_(level) {
    for (const fs::path& file : files_) {
      std::error_code error;  // a file that cannot be read fails in Compress
      uint64_t size = fs::file_size(file, error);
      sizes_.push_back(error ? 0 : size);
    }
    size_t workers = std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), files_.size());
    for (size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
  }

  ~WholeFiles() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  // The next file's result; throws what went wrong with it.
  Whole Take() {
    std::unique_lock<std::mutex> lock(mutex_);
    size_t index = wanted_;
    wake_.notify_all();
    done_.wait(lock, [&] { return ready_.count(index) != 0; });
    Whole whole = std::move(ready_[index]);
    ready_.erase(index);
    ahead_ -= sizes_[index];
    ++wanted_;
    lock.unlock();
    wake_.notify_all();
    if (!whole.failure.empty()) throw Failure(whole.failure);
    return whole;
  }

 private:
  bool MayStart() const {
    return next_ < files_.size() && (next_ == wanted_ || ahead_ + sizes_[next_] <= AheadBytes);
  }

  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || MayStart(); });
      if (stop_) return;
      size_t index = next_++;
      ahead_ += sizes_[index];
      lock.unlock();
      Whole whole;
      try {
        whole = Compress(files_[index], level_);
      } catch (const std::exception& failure) {
        whole.failure = failure.what();
      }
      lock.lock();
      ready_[index] = std::move(whole);
      done_.notify_all();
    }
  }

  std::vector<fs::path> files_;
  std::vector<uint64_t> sizes_;
  int level_;
  size_t next_ = 0, wanted_ = 0;  // the next file to start, and the one the writer takes next
  uint64_t ahead_ = 0;            // bytes of the files started and not yet taken
  bool stop_ = false;
  std::map<size_t, Whole> ready_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> workers_;
};
#else
// Without libdeflate no whole-file level is taken (main refuses them).
class WholeFiles {
 public:
  WholeFiles(std::vector<fs::path>, int) {}
  Whole Take() { throw Failure("this mksfx was built without libdeflate"); }
};
#endif

class Zipper {
 public:
  // `wholeFiles` gives the files in the order they are added, at the
  // whole-file levels.
  Zipper(Output& out, const ZipSettings& settings, WholeFiles* wholeFiles)
      : out_(out),
        password_(settings.password),
        latestTime_(settings.latestTime),
        level_(settings.level),
        wholeFiles_(wholeFiles),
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
    uint16_t flags = item.nameFlags | (password_.empty() ? 0 : FlagEncrypted);
    uint16_t method = level_ == 0 ? 0 : 8;
    Whole whole;
    if (wholeFiles_) {
      whole = wholeFiles_->Take();
      method = whole.deflated ? 8 : 0;
    } else {
      whole.crc = ReadCrc(item.source, whole.size);
      if (whole.size >= MaxCombinedSize) throw Failure(item.source.u8string() + " is 4 GiB or more");
    }
    uint32_t crc = whole.crc;
    uint64_t size = whole.size;
    WriteLocal(item.name, flags, 8, facts.dosTimeDate, crc, 0, static_cast<uint32_t>(size));
    uint64_t data = out_.Position();
    uint64_t packed = wholeFiles_ ? WriteWhole(whole) : WriteData(item.source, crc, size, method == 8);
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

  // A file of a whole-file level, as compressed ahead (the encryption
  // header first when there is a password); answers the compressed size.
  uint64_t WriteWhole(Whole& whole) {
    uint64_t written = 0;
    std::unique_ptr<ZipCrypto> crypto = StartData(whole.crc, written);
    if (crypto) crypto->Encrypt(whole.data.data(), whole.data.size());
    out_.Write(whole.data.data(), whole.data.size());
    return written + whole.data.size();
  }

  Output& out_;
  std::string password_;
  int64_t latestTime_;
  int level_;
  WholeFiles* wholeFiles_;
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

bool HaveZopfli() {
#if defined(MKSFX_LIBDEFLATE) && defined(MKSFX_ZOPFLI)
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
  std::unique_ptr<WholeFiles> wholeFiles;
  if (settings.level > 9) {
    std::vector<fs::path> files;
    for (const Item& item : items)
      if (!item.folder) files.push_back(item.source);
    wholeFiles.reset(new WholeFiles(std::move(files), settings.level));
  }
  Zipper zipper(out, settings, wholeFiles.get());
  for (const Item& item : items) zipper.Add(item);
  return zipper.Finish();
}

}  // namespace mksfx
