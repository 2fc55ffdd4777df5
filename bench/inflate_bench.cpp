// Inflate throughput beside zlib and libdeflate, and the rates of the CRC-32
// and of the traditional decryption, in one process.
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
  char path[] = "/tmp/sfxbenchXXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) throw std::runtime_error("mkstemp");
  if (write(fd, in.deflated.data(), in.deflated.size()) != static_cast<ssize_t>(in.deflated.size()))
    throw std::runtime_error("cannot write the deflated input");
  close(fd);
  in.deflatedPath = path;
  Inputs.push_back(std::move(in));
}

void SetOutputRate(benchmark::State& state, size_t bytesPerIteration) {
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytesPerIteration) * state.iterations() / 1e6,
                                              benchmark::Counter::kIsRate);
}

// ---- the decoders, each over a whole input ---------------------------------

void OursInflate(benchmark::State& state, const Input* in) {
  ArchiveHandle = CreateFileA(StandinWindowsPath(in->deflatedPath).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  OutputHandle = CreateFileA(StandinWindowsPath("/dev/null").c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EntryHeader.Flags = 0;
  for (auto _ : state) {
    SetFilePointer(ArchiveHandle, 0, nullptr, FILE_BEGIN);
    RemainingCompressed = static_cast<DWORD>(in->deflated.size());
    RunningCrc = 0xFFFFFFFFu;
    Inflate();
    if ((RunningCrc ^ 0xFFFFFFFFu) != in->crc) {
      state.SkipWithError("wrong CRC-32");
      break;
    }
  }
  CloseHandle(OutputHandle);
  CloseHandle(ArchiveHandle);
  OutputHandle = ArchiveHandle = INVALID_HANDLE_VALUE;
  SetOutputRate(state, in->plain.size());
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

void OursCrc(benchmark::State& state) {
  const Bytes& data = Inputs[0].plain;
  for (auto _ : state) {
    DWORD crc = 0xFFFFFFFFu;
    for (size_t at = 0; at < data.size(); at += Piece) {
      size_t n = data.size() - at < Piece ? data.size() - at : Piece;
      UpdateCrcBuffer(data.data() + at, static_cast<LONG>(n), crc);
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

void OursDecrypt(benchmark::State& state) {
  Bytes data(Inputs[0].plain.begin(), Inputs[0].plain.begin() + std::min<size_t>(Inputs[0].plain.size(), 32 << 20));
  for (auto _ : state) {
    InitKeys("benchmark");
    for (size_t at = 0; at < data.size(); at += Piece) {
      size_t n = data.size() - at < Piece ? data.size() - at : Piece;
      DecryptBlock(data.data() + at, static_cast<DWORD>(n));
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
  printf("\nMB/s (output bytes per CPU second)\n");
  printf("%-20s %12s %10s %10s %10s %11s\n", "input", "size", "ours", "zlib", "libdeflate", "ours/zlib");
  for (const Input& in : Inputs) {
    double ours = get("inflate/ours/" + in.name);
    double zlib = get("inflate/zlib/" + in.name);
    double ld = get("inflate/libdeflate/" + in.name);
    printf("%-20s %12zu %10.1f %10.1f %10.1f %10.2fx\n", in.name.c_str(), in.plain.size(), ours, zlib, ld,
           zlib > 0 ? ours / zlib : 0.0);
  }
  printf("%-20s %12s %10.1f %10.1f\n", "CRC-32", "", get("crc32/ours"), get("crc32/zlib"));
  printf("%-20s %12s %10.1f\n", "decryption", "", get("decrypt/ours"));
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

  for (const Input& in : Inputs) {
    benchmark::RegisterBenchmark(("inflate/ours/" + in.name).c_str(), OursInflate, &in)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("inflate/zlib/" + in.name).c_str(), ZlibInflate, &in)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("inflate/libdeflate/" + in.name).c_str(), LibdeflateInflate, &in)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("crc32/ours", OursCrc)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("crc32/zlib", ZlibCrc32)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("decrypt/ours", OursDecrypt)->Unit(benchmark::kMillisecond);

  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  PrintTable(reporter.rate);

  for (const Input& in : Inputs) unlink(in.deflatedPath.c_str());
  close(Sink);
  return 0;
}
