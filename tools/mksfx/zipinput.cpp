// An existing ZIP archive behind the header. The stub walks local headers
// only, back to back from the archive's start, so the entries are copied in
// the order they lie, contiguously, each checked as the stub will read it.
// Local headers that leave their sizes to a data descriptor (bit 3, zeros)
// get the real CRC and sizes from the central directory; the descriptor is
// written with its signature so the stub can step over it. Names are checked
// as the stub will decode them (flag bit 11, the Unicode Path field, or the
// ANSI code page). Info-ZIP zip on Unix stores its UTF-8 names with neither
// mark; a name written on Unix that is valid UTF-8 and not ASCII gets flag
// bit 11, so that the stub reads it as unzip there does. Everything else is
// copied byte for byte, with the offsets moved. An entry whose data the stub
// cannot extract (another method, another encryption) is refused.
#include <algorithm>

#include "mksfx.h"

namespace mksfx {

namespace {

constexpr size_t LocalSize = 30, CentralSize = 46, EndSize = 22;
constexpr uint16_t FlagDescriptor = 0x0008;
constexpr uint32_t Zip64Marker = 0xFFFFFFFF;
constexpr uint8_t HostUnix = 3, HostDarwin = 19;  // "version made by", high byte

class Input {
 public:
  explicit Input(const fs::path& path) : path_(path), in_(path, std::ios::binary) {
    std::error_code error;
    size_ = fs::file_size(path, error);
    if (!in_ || error) throw Failure("cannot read " + path.u8string());
  }
  uint64_t Size() const { return size_; }
  std::vector<uint8_t> Read(uint64_t at, size_t count) {
    if (at > size_ || count > size_ - at) throw Bad("entry data runs past the end of the file");
    std::vector<uint8_t> bytes(count);
    in_.seekg(static_cast<std::streamoff>(at));
    in_.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    if (!in_) throw Failure("cannot read " + path_.u8string());
    return bytes;
  }
  void CopyTo(Output& out, uint64_t at, uint64_t count) {
    if (at > size_ || count > size_ - at) throw Bad("entry data runs past the end of the file");
    std::vector<uint8_t> buffer(1 << 16);
    in_.seekg(static_cast<std::streamoff>(at));
    while (count > 0) {
      size_t chunk = count < buffer.size() ? static_cast<size_t>(count) : buffer.size();
      in_.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(chunk));
      if (!in_) throw Failure("cannot read " + path_.u8string());
      out.Write(buffer.data(), chunk);
      count -= chunk;
    }
  }
  Failure Bad(const std::string& why) const { return Failure(path_.u8string() + ": " + why); }

 private:
  fs::path path_;
  std::ifstream in_;
  uint64_t size_ = 0;
};

struct Entry {
  std::vector<uint8_t> central;  // the whole central record
  std::vector<uint8_t> header;   // local header, name and extra, as it will be written
  std::string name;
  uint16_t flags, method;
  uint32_t crc, packed, size;
  uint64_t local;  // position of the local header in the input
  uint64_t newLocal = 0;
};

// The end record must end the file, as the stub's size check wants it.
uint64_t FindEndRecord(Input& in) {
  uint64_t size = in.Size();
  if (size < EndSize) throw in.Bad("not a ZIP archive (too short)");
  size_t tail = static_cast<size_t>(std::min<uint64_t>(size, EndSize + 0xFFFF));
  std::vector<uint8_t> bytes = in.Read(size - tail, tail);
  bool sawSignature = false;
  for (size_t i = tail - EndSize + 1; i-- > 0;) {
    if (Get32(&bytes[i]) != EndSig) continue;
    sawSignature = true;
    if (i + EndSize + Get16(&bytes[i + 20]) == tail) return size - tail + i;
  }
  if (sawSignature) throw in.Bad("bytes follow the archive's end record; the stub's size check would fail");
  throw in.Bad("not a ZIP archive (no end record)");
}

std::vector<Entry> ReadCentral(Input& in, uint64_t end, const std::vector<uint8_t>& record) {
  if (end >= 20 && Get32(in.Read(end - 20, 4).data()) == Zip64LocatorSig)
    throw in.Bad("ZIP64 archives are not read by the stub");
  uint32_t count = Get16(&record[10]), cdSize = Get32(&record[12]), cdOffset = Get32(&record[16]);
  if (Get16(&record[4]) != 0 || Get16(&record[6]) != 0 || Get16(&record[8]) != count)
    throw in.Bad("split archives are not supported");
  if (count == 0xFFFF || cdSize == Zip64Marker || cdOffset == Zip64Marker)
    throw in.Bad("ZIP64 archives are not read by the stub");
  if (cdSize > end) throw in.Bad("the central directory does not fit before the end record");
  // Where the archive really starts: offsets count from it, even when bytes
  // were put in front of the archive without moving them.
  uint64_t cdStart = end - cdSize;
  if (cdStart < cdOffset) throw in.Bad("the central directory offset is wrong");
  uint64_t base = cdStart - cdOffset;

  std::vector<uint8_t> cd = in.Read(cdStart, cdSize);
  std::vector<Entry> entries;
  size_t at = 0;
  while (at < cd.size()) {
    if (cd.size() - at < CentralSize || Get32(&cd[at]) != CentralSig)
      throw in.Bad("damaged central directory");
    const uint8_t* c = &cd[at];
    size_t length = CentralSize + Get16(c + 28) + Get16(c + 30) + Get16(c + 32);
    if (cd.size() - at < length) throw in.Bad("damaged central directory");
    Entry e;
    e.central.assign(c, c + length);
    e.flags = Get16(c + 8);
    e.method = Get16(c + 10);
    e.crc = Get32(c + 16);
    e.packed = Get32(c + 20);
    e.size = Get32(c + 24);
    e.name.assign(reinterpret_cast<const char*>(c + CentralSize), Get16(c + 28));
    if (e.packed == Zip64Marker || e.size == Zip64Marker || Get32(c + 42) == Zip64Marker || Get16(c + 34) == 0xFFFF)
      throw in.Bad(Printable(e.name) + ": ZIP64 entries are not read by the stub");
    const uint8_t* extra = c + CentralSize + Get16(c + 28);
    for (size_t x = 0; x + 4 <= Get16(c + 30); x += 4 + Get16(extra + x + 2))
      if (Get16(extra + x) == 0x0001) throw in.Bad(Printable(e.name) + ": ZIP64 entries are not read by the stub");
    e.local = base + Get32(c + 42);
    entries.push_back(std::move(e));
    at += length;
  }
  if (entries.size() != count) throw in.Bad("the end record counts a different number of entries");
  if (entries.empty()) throw in.Bad("the archive holds no entries");
  return entries;
}

// True when the entry's name was marked UTF-8 here.
bool CheckEntry(Input& in, Entry& e) {
  std::vector<uint8_t>& local = e.header;
  if (Get32(&local[0]) != LocalSig) throw in.Bad(Printable(e.name) + ": no local header where the central directory says");
  std::string localName = std::string(reinterpret_cast<const char*>(&local[LocalSize]), Get16(&local[26]));
  // The stub sees only the local name: it must be the name that is checked.
  if (localName != e.name) throw in.Bad(Printable(e.name) + ": the local header names it \"" + localName + "\"");
  uint16_t flags = Get16(&local[6]);
  std::string extra(local.begin() + LocalSize + localName.size(), local.end());
  EntryName decoded = DecodeName(flags, localName, extra);
  uint8_t host = e.central[5];
  bool marked = decoded.kind == EntryName::Ansi && (host == HostUnix || host == HostDarwin) &&
                !IsAscii(localName) && Utf8Units(localName) >= 0;
  if (marked) {
    flags |= FlagUtf8Name;
    Put16(&local[6], flags);
    Put16(&e.central[8], Get16(&e.central[8]) | FlagUtf8Name);
    decoded.kind = EntryName::Utf8Flag;
  }
  std::string problem = NameProblem(localName, decoded);
  if (!problem.empty())
    throw in.Bad("entry \"" + Printable(e.name, decoded.kind == EntryName::Ansi) + "\": " + problem +
                 "; the stub refuses it");
  if ((flags & 1) != (e.flags & 1) || Get16(&local[8]) != e.method)
    throw in.Bad(Printable(e.name) + ": local header and central directory disagree");
  if (!(flags & FlagDescriptor) &&
      (Get32(&local[14]) != e.crc || Get32(&local[18]) != e.packed || Get32(&local[22]) != e.size))
    throw in.Bad(Printable(e.name) + ": local header and central directory disagree on CRC or sizes");
  problem = DataProblem(flags | e.flags, e.method);
  if (!problem.empty())
    throw in.Bad("entry \"" + Printable(e.name, decoded.kind == EntryName::Ansi) + "\": " + problem);
  return marked;
}

}  // namespace

uint64_t AppendZip(const fs::path& zip, Output& out) {
  Input in(zip);
  uint64_t end = FindEndRecord(in);
  std::vector<uint8_t> record = in.Read(end, static_cast<size_t>(in.Size() - end));
  std::vector<Entry> entries = ReadCentral(in, end, record);

  std::vector<Entry*> byPosition;
  for (Entry& e : entries) byPosition.push_back(&e);
  std::stable_sort(byPosition.begin(), byPosition.end(), [](Entry* a, Entry* b) { return a->local < b->local; });

  // Everything is checked, and the size of the result known, before a byte is written.
  uint64_t previousEnd = 0, total = out.Position() + record.size();
  size_t marked = 0;
  for (Entry* e : byPosition) {
    if (e->local < previousEnd) throw in.Bad(Printable(e->name) + ": entries overlap");
    std::vector<uint8_t> head = in.Read(e->local, LocalSize);
    if (Get32(&head[0]) != LocalSig) throw in.Bad(Printable(e->name) + ": no local header where the central directory says");
    size_t nameExtra = Get16(&head[26]) + Get16(&head[28]);
    e->header = in.Read(e->local, LocalSize + nameExtra);
    if (CheckEntry(in, *e)) ++marked;
    if (Get16(&e->header[6]) & FlagDescriptor) {
      Put32(&e->header[14], e->crc);
      Put32(&e->header[18], e->packed);
      Put32(&e->header[22], e->size);
    }
    previousEnd = e->local + e->header.size() + e->packed;
    if (previousEnd > in.Size()) throw in.Bad(Printable(e->name) + ": entry data runs past the end of the file");
    total += e->header.size() + e->packed + e->central.size() + (Get16(&e->header[6]) & FlagDescriptor ? 16 : 0);
  }
  if (total >= MaxCombinedSize) throw Failure("the combined file would be 4 GiB or more; its positions are 32-bit");
  if (marked)
    Warn(std::to_string(marked) + " name(s) written on Unix in UTF-8 without the UTF-8 flag (as Info-ZIP zip "
         "writes them) marked UTF-8, so that the stub reads them as unzip does");

  for (Entry* e : byPosition) {
    e->newLocal = out.Position();
    out.Write(e->header);
    in.CopyTo(out, e->local + e->header.size(), e->packed);
    if (Get16(&e->header[6]) & FlagDescriptor) {
      std::vector<uint8_t> d;
      Append32(d, DescriptorSig);
      Append32(d, e->crc);
      Append32(d, e->packed);
      Append32(d, e->size);
      out.Write(d);
    }
  }

  uint64_t cdStart = out.Position();
  for (Entry& e : entries) {
    Put32(&e.central[42], static_cast<uint32_t>(e.newLocal));
    out.Write(e.central);
  }
  Put32(&record[12], static_cast<uint32_t>(out.Position() - cdStart));
  Put32(&record[16], static_cast<uint32_t>(cdStart));
  uint64_t at = out.Position();
  out.Write(record);
  return at;
}

}  // namespace mksfx
