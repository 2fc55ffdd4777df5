// Inflate throughput beside zlib and libdeflate, and the rates of the stored
// copy, the CRC-32 and the traditional decryption, in one process.
//
// Our decoder runs in three builds: the native one (-O2, the C library's
// memcpy, a 64-bit bit buffer), and two copies compiled as the stubs compile
// it (the stub's flags and per-file options, common/SFXcrt.cpp's memory
// routines), one with the 64-bit bit buffer of sfx64.exe and one with the
// 32-bit bit buffer of sfx32.exe. All three are x86-64 code: what differs is
// the flags, the routines and the word (bench/CMakeLists.txt).
//
// The inputs are made at start from what the machine has: a tar of
// /usr/include, and its largest LLVM shared library (else its largest shared
// library under /usr/lib). Each is deflated once by zlib (level 6, raw).
//
// Every decoder does what an extraction does: it decodes the whole stream,
// takes the CRC-32 of the output and hands the output to a sink (/dev/null).
// Ours runs as the extraction driver runs it: the compressed data comes
// through the stand-in's ReadFile from a file, 32 KB at a time, and the
// window reaches the sink through WriteFile. zlib inflates from memory into a
// 32 KB buffer, libdeflate into one buffer for the whole output.
//
// Rates are in MB/s (10^6 bytes of output per second of CPU time); with
// repetitions the table at the end shows the medians.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <libdeflate.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/SFXcrt.h"
#include "common/SFXgbls.h"
#include "decode/SFXcrc.h"
#include "decode/SFXcrypt.h"
#include "decode/SFXinflt.h"
#include "decode/SFXinput.h"
#include "bench/stub_variant.h"
#include "platform/standin.h"
#include "tests/unit/decode/decode_harness.h"

namespace {

constexpr size_t Piece = 32768;  // the reader's and the window's size

struct Input {
  std::string name;
  std::string origin;
  Bytes plain;
  Bytes deflated;
  uint32_t crc;
  std::string deflatedPath;  // the deflated stream as a file, for ours
};

std::vector<Input> Inputs;
int Sink = -1;
std::string StoredPath;  // the first input as a file, for the stored copy

struct Build {
  const char* name;
  const StubVariant* decoders;
};
const StubVariant NativeDecoders = {Inflate, CopyStored, UpdateCrcBuffer, InitKeys, DecryptBlock};
std::vector<Build> Builds;

const StubVariant* LoadVariant(const char* path) {
  void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!module) throw std::runtime_error(std::string("cannot load ") + path + ": " + dlerror());
  auto entry = reinterpret_cast<StubVariantEntry>(dlsym(module, SFX_STUB_VARIANT_ENTRY));
  if (!entry) throw std::runtime_error(std::string("no variant in ") + path);
  return entry();
}

std::string WriteTemp(const Bytes& data) {
  char path[] = "/tmp/sfxbenchXXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) throw std::runtime_error("mkstemp");
  if (write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()))
    throw std::runtime_error("cannot write a benchmark input");
  close(fd);
  return path;
}

Bytes ReadCommand(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run: " + command);
  Bytes out;
  unsigned char buffer[1 << 16];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.insert(out.end(), buffer, buffer + got);
  pclose(pipe);
  return out;
}

// The largest libLLVM*.so* under /usr/lib, else the largest *.so*.
std::string LargestLibrary() {
  namespace fs = std::filesystem;
  std::string best[2];
  uintmax_t bestSize[2] = {0, 0};
  std::error_code ec;
  for (fs::recursive_directory_iterator it("/usr/lib", fs::directory_options::skip_permission_denied, ec), end;
       it != end; it.increment(ec)) {
    if (ec) break;
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    std::string name = it->path().filename().string();
    size_t so = name.find(".so");
    if (so == std::string::npos || (so + 3 != name.size() && name[so + 3] != '.')) continue;
    uintmax_t size = it->file_size(ec);
    int kind = name.rfind("libLLVM", 0) == 0 ? 0 : 1;
    if (size > bestSize[kind]) {
      bestSize[kind] = size;
      best[kind] = it->path().string();
    }
  }
  return !best[0].empty() ? best[0] : best[1];
}

uint32_t ZlibCrc(const unsigned char* data, size_t size) {
  uLong crc = crc32(0, nullptr, 0);
  while (size) {
    uInt n = size < (1u << 30) ? static_cast<uInt>(size) : (1u << 30);
    crc = crc32(crc, data, n);
    data += n;
    size -= n;
  }
  return static_cast<uint32_t>(crc);
}

void AddInput(const std::string& name, const std::string& origin, Bytes plain) {
  Input in;
  in.name = name;
  in.origin = origin;
  in.plain = std::move(plain);
  in.crc = ZlibCrc(in.plain.data(), in.plain.size());
  in.deflated = ZlibDeflate(in.plain, 6, Z_DEFAULT_STRATEGY);
  in.deflatedPath = WriteTemp(in.deflated);
  Inputs.push_back(std::move(in));
}

void SetOutputRate(benchmark::State& state, size_t bytesPerIteration) {
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytesPerIteration) * state.iterations() / 1e6,
                                              benchmark::Counter::kIsRate);
}

// ---- the decoders, each over a whole input ---------------------------------

void OpenEntry(const std::string& path) {
  ArchiveHandle = CreateFileA(StandinWindowsPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  OutputHandle = CreateFileA(StandinWindowsPath("/dev/null").c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EntryHeader.Flags = 0;
}

void CloseEntry() {
  CloseHandle(OutputHandle);
  CloseHandle(ArchiveHandle);
  OutputHandle = ArchiveHandle = INVALID_HANDLE_VALUE;
}

// One entry as the extraction driver runs it: from the file's start, the
// whole file as the entry's data, output to the sink.
void RunEntry(benchmark::State& state, void (*decoder)(), const std::string& path, size_t size, uint32_t crc) {
  OpenEntry(path);
  for (auto _ : state) {
    SetFilePointer(ArchiveHandle, 0, nullptr, FILE_BEGIN);
    RemainingCompressed = static_cast<LONG>(size);
    RunningCrc = 0xFFFFFFFFu;
    decoder();
    if ((RunningCrc ^ 0xFFFFFFFFu) != crc) {
      state.SkipWithError("wrong CRC-32");
      break;
    }
  }
  CloseEntry();
}

void OursInflate(benchmark::State& state, const Build* build, const Input* in) {
  RunEntry(state, build->decoders->Inflate, in->deflatedPath, in->deflated.size(), in->crc);
  SetOutputRate(state, in->plain.size());
}

void OursStored(benchmark::State& state, const Build* build) {
  RunEntry(state, build->decoders->CopyStored, StoredPath, Inputs[0].plain.size(), Inputs[0].crc);
  SetOutputRate(state, Inputs[0].plain.size());
}

void ZlibInflate(benchmark::State& state, const Input* in) {
  Bytes out(Piece);
  for (auto _ : state) {
    z_stream z = {};
    inflateInit2(&z, -15);
    z.next_in = const_cast<Bytef*>(in->deflated.data());
    z.avail_in = static_cast<uInt>(in->deflated.size());
    uLong crc = crc32(0, nullptr, 0);
    int r;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      r = inflate(&z, Z_NO_FLUSH);
      size_t n = out.size() - z.avail_out;
      crc = crc32(crc, out.data(), static_cast<uInt>(n));
      if (write(Sink, out.data(), n) < 0) r = Z_ERRNO;
    } while (r == Z_OK);
    inflateEnd(&z);
    if (r != Z_STREAM_END || crc != in->crc) {
      state.SkipWithError("zlib failed");
      break;
    }
  }
  SetOutputRate(state, in->plain.size());
}

void LibdeflateInflate(benchmark::State& state, const Input* in) {
  Bytes out(in->plain.size());
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  for (auto _ : state) {
    size_t got = 0;
    enum libdeflate_result r =
        libdeflate_deflate_decompress(d, in->deflated.data(), in->deflated.size(), out.data(), out.size(), &got);
    uint32_t crc = libdeflate_crc32(0, out.data(), got);
    if (r != LIBDEFLATE_SUCCESS || crc != in->crc || write(Sink, out.data(), got) < 0) {
      state.SkipWithError("libdeflate failed");
      break;
    }
  }
  libdeflate_free_decompressor(d);
  SetOutputRate(state, in->plain.size());
}

// ---- CRC-32 and decryption, over the first input in 32 KB pieces -------------

void OursCrc(benchmark::State& state, const Build* build) {
  const Bytes& data = Inputs[0].plain;
  for (auto _ : state) {
    DWORD crc = 0xFFFFFFFFu;
    for (size_t at = 0; at < data.size(); at += Piece) {
      size_t n = data.size() - at < Piece ? data.size() - at : Piece;
      build->decoders->UpdateCrcBuffer(data.data() + at, static_cast<LONG>(n), crc);
    }
    if ((crc ^ 0xFFFFFFFFu) != Inputs[0].crc) {
      state.SkipWithError("wrong CRC-32");
      break;
    }
  }
  SetOutputRate(state, data.size());
}

void ZlibCrc32(benchmark::State& state) {
  const Bytes& data = Inputs[0].plain;
  for (auto _ : state) benchmark::DoNotOptimize(ZlibCrc(data.data(), data.size()));
  SetOutputRate(state, data.size());
}

// Each round decrypts what the round before left, so the bytes differ from
// round to round but every build sees the same rounds.
void OursDecrypt(benchmark::State& state, const Build* build) {
  Bytes data(Inputs[0].plain.begin(), Inputs[0].plain.begin() + std::min<size_t>(Inputs[0].plain.size(), 32 << 20));
  for (auto _ : state) {
    build->decoders->InitKeys("benchmark");
    for (size_t at = 0; at < data.size(); at += Piece) {
      size_t n = data.size() - at < Piece ? data.size() - at : Piece;
      build->decoders->DecryptBlock(data.data() + at, static_cast<DWORD>(n));
    }
    benchmark::ClobberMemory();
  }
  SetOutputRate(state, data.size());
}

// Shows every run as usual and keeps each benchmark's MB/s (the median when
// there are repetitions) for the table at the end.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  TableReporter() : ConsoleReporter(isatty(1) ? OO_ColorTabular : OO_Tabular) {}
  std::map<std::string, double> rate;

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      auto it = run.counters.find("MB/s");
      if ((median || single) && it != run.counters.end()) rate[run.run_name.function_name] = it->second.value;
    }
  }
};

void PrintTable(const std::map<std::string, double>& rate) {
  auto get = [&](const std::string& name) {
    auto it = rate.find(name);
    return it == rate.end() ? 0.0 : it->second;
  };
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  printf("\nMB/s (output bytes per CPU second); stub = compiled as the stub is (flags, memory routines,\n"
         "bit buffer of sfx64.exe: 64-bit, of sfx32.exe: 32-bit; x86-64 code in all three)\n");
  printf("%-20s %11s %9s %9s %9s %9s %9s %8s %8s %8s\n", "", "size", "native", "stub64", "stub32", "zlib",
         "libdefl", "s64/ld", "s32/s64", "nat/ld");
  for (const Input& in : Inputs) {
    double v[3];
    for (int b = 0; b < 3; ++b) v[b] = get("inflate/" + std::string(Builds[b].name) + "/" + in.name);
    double zlib = get("inflate/zlib/" + in.name);
    double ld = get("inflate/libdeflate/" + in.name);
    printf("%-20s %11zu %9.1f %9.1f %9.1f %9.1f %9.1f %7.2fx %7.2fx %7.2fx\n", in.name.c_str(), in.plain.size(),
           v[0], v[1], v[2], zlib, ld, ratio(v[1], ld), ratio(v[2], v[1]), ratio(v[0], ld));
  }
  const char* kernels[][2] = {{"stored copy", "stored"}, {"CRC-32", "crc32"}, {"decryption", "decrypt"}};
  for (auto& k : kernels) {
    double v[3];
    for (int b = 0; b < 3; ++b) v[b] = get(std::string(k[1]) + "/" + Builds[b].name);
    char zlib[16] = "";
    if (std::string(k[1]) == "crc32") snprintf(zlib, sizeof zlib, "%.1f", get("crc32/zlib"));
    printf("%-20s %11s %9.1f %9.1f %9.1f %9s\n", k[0], "", v[0], v[1], v[2], zlib);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Defaults first, so that flags given on the command line win.
  // Repetitions interleaved at random, so that a busy moment of a shared
  // machine does not fall on one decoder only.
  std::vector<char*> args = {argv[0], const_cast<char*>("--benchmark_repetitions=5"),
                             const_cast<char*>("--benchmark_report_aggregates_only=true"),
                             const_cast<char*>("--benchmark_enable_random_interleaving=true")};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;

  CrcTable = static_cast<DWORD*>(SfxAlloc(1028));
  BuildCrcTable();
  Sink = open("/dev/null", O_WRONLY);

  std::string library = LargestLibrary();
  fprintf(stderr, "making the inputs: tar of /usr/include, %s\n", library.c_str());
  AddInput("usr-include.tar", "/usr/include", ReadCommand("tar -cf - -C / usr/include 2>/dev/null"));
  std::string libName = std::filesystem::path(library).filename().string();
  Bytes libraryBytes = ReadFileBytes(library);
  if (libraryBytes.empty()) throw std::runtime_error("cannot read " + library);
  AddInput(libName, library, libraryBytes);
  for (const Input& in : Inputs)
    fprintf(stderr, "  %-20s %11zu bytes, deflated %11zu (%s)\n", in.name.c_str(), in.plain.size(),
            in.deflated.size(), in.origin.c_str());

  StoredPath = WriteTemp(Inputs[0].plain);
  Builds = {{"native", &NativeDecoders},
            {"stub64", LoadVariant(SFX_STUB_WIDE_MODULE)},
            {"stub32", LoadVariant(SFX_STUB_NARROW_MODULE)}};

  for (const Input& in : Inputs) {
    for (const Build& b : Builds)
      benchmark::RegisterBenchmark(("inflate/" + std::string(b.name) + "/" + in.name).c_str(), OursInflate, &b, &in)
          ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("inflate/zlib/" + in.name).c_str(), ZlibInflate, &in)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("inflate/libdeflate/" + in.name).c_str(), LibdeflateInflate, &in)
        ->Unit(benchmark::kMillisecond);
  }
  for (const Build& b : Builds) {
    std::string name = b.name;
    benchmark::RegisterBenchmark(("stored/" + name).c_str(), OursStored, &b)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("crc32/" + name).c_str(), OursCrc, &b)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("decrypt/" + name).c_str(), OursDecrypt, &b)->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("crc32/zlib", ZlibCrc32)->Unit(benchmark::kMillisecond);

  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  PrintTable(reporter.rate);

  for (const Input& in : Inputs) unlink(in.deflatedPath.c_str());
  unlink(StoredPath.c_str());
  close(Sink);
  return 0;
}
