// Firmware benchmarks, each beside its reference in the same run:
//  - loading a 1 MiB image from about 2.5 MB of S2 records, against
//    srec_cat converting the same file to binary (target: at most half of
//    srec_cat's time);
//  - the load's peak memory, measured in a child process of this program
//    from the growth of its resident high-water mark (target: the 1 MiB
//    image plus at most 1 MiB);
//  - Crc32 over 1 MiB against zlib's crc32 (target: within 3x).
// Figures are printed, not asserted.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "common/text_format.h"
#include "firmware/crc32.h"
#include "firmware/srec_loader.h"
#include "tests/support/srec_writer.h"

// Registers Google Benchmark cases in pairs, ours and a reference, and compares them after all
// have run. The load cases share one generated S-record file and the CRC cases one random buffer,
// both made on first use. ComparingReporter collects each run's seconds under its benchmark name,
// and PrintComparisons looks them up by those exact names, so the names and the registrations must
// change together. The memory case starts this same program again, and main then takes a separate
// path that loads one file and prints one number.
extern char** environ;

namespace varnok {
namespace {

constexpr std::size_t kImageBytes = 0xFFFFF;  // S2 records cannot write address 0xFFFFF

// Tries the PATH folders in order and returns the first executable match, or an empty string when
// there is none. RunQuietly needs the full path because posix_spawn, unlike posix_spawnp, does not
// search PATH.
std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "/usr/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::filesystem::path candidate = std::filesystem::path(folder) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

// The S-record file every load benchmark reads, made once per run.
class BenchFiles {
 public:
  // mkdtemp writes the final name into `pattern`, so the string must be writable. dir_ is set only
  // once the folder exists: after a failure ok() is false and the destructor removes nothing. The
  // fixed seed gives the same image bytes in every run, which keeps runs comparable.
  BenchFiles() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "varnok-fw-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    dir_ = pattern;
    std::mt19937 random(42);
    std::vector<std::uint8_t> image(kImageBytes);
    for (auto& b : image) b = static_cast<std::uint8_t>(random());
    const std::string text = "S00600004844521B\n" + srec::ImageText(image);
    srecSize_ = text.size();
    // The temporary stream closes at the end of this statement, so the text is flushed before a
    // benchmark or another process opens the file.
    std::ofstream(srec(), std::ios::binary) << text;
  }
  ~BenchFiles() {
    // The error_code overload reports a failed removal through `ignored` instead of throwing out
    // of the destructor.
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  bool ok() const { return !dir_.empty(); }
  std::string srec() const { return (dir_ / "image.srec").string(); }
  std::string binary() const { return (dir_ / "image.bin").string(); }
  std::size_t srecSize() const { return srecSize_; }

 private:
  std::filesystem::path dir_;
  std::size_t srecSize_ = 0;
};

// Built on the first call and destroyed at normal exit, which removes the folder. The measuring
// child gets its path as an argument and never calls this, so it makes no file of its own.
const BenchFiles& Files() {
  static const BenchFiles files;
  return files;
}

// Runs a program with its output thrown away; returns false when it fails.
bool RunQuietly(const std::vector<std::string>& arguments, rusage* usage) {
  // The pointers borrow from `arguments`, which outlives the spawn. The list must end in a null
  // pointer, and its first entry is also the path to run.
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  // wait4 gives the resource use of this one child, where getrusage with RUSAGE_CHILDREN would mix
  // in the others already reaped. A child ended by a signal counts as failed.
  if (wait4(child, &status, 0, usage) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_LoadSrecFile(benchmark::State& state) {
  // This first call to Files() also creates the file, so that work stays outside the timed loop.
  if (!Files().ok()) return state.SkipWithError("cannot make the S-record file");
  FirmwareImage image;
  for (auto _ : state) {
    if (LoadSrecFile(Files().srec(), image) != SrecLoadResult::kLoaded) {
      return state.SkipWithError("load failed");
    }
    benchmark::DoNotOptimize(image.length);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Files().srecSize()));
  state.counters["file_MB"] = static_cast<double>(Files().srecSize()) / 1e6;
}
// UseRealTime adds "/real_time" to the reported name, and PrintComparisons looks it up with that
// suffix.
BENCHMARK(BM_LoadSrecFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SrecCatToBinary(benchmark::State& state) {
  const std::string srecCat = FindOnPath("srec_cat");
  if (srecCat.empty()) return state.SkipWithError("srec_cat not found (Debian package srecord)");
  if (!Files().ok()) return state.SkipWithError("cannot make the S-record file");
  long peakKib = 0;
  for (auto _ : state) {
    rusage usage{};
    const auto begin = std::chrono::steady_clock::now();
    // The measured span covers the program's start and exit as well as its conversion. The clock
    // is read by hand, so each iteration must hand its time to SetIterationTime.
    const bool ran =
        RunQuietly({srecCat, Files().srec(), "-o", Files().binary(), "-binary"}, &usage);
    const auto end = std::chrono::steady_clock::now();
    if (!ran) return state.SkipWithError("srec_cat failed");
    state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
    peakKib = std::max(peakKib, usage.ru_maxrss);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Files().srecSize()));
  state.counters["peak_KiB"] = static_cast<double>(peakKib);
}
BENCHMARK(BM_SrecCatToBinary)->Unit(benchmark::kMillisecond)->UseManualTime();

long HighWaterMarkKib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The 6 skips "VmHWM:"; strtol then passes over the blanks and stops at the unit after the
    // number.
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// Child mode: how far one load (image included) raises the resident peak.
int MeasureLoadPeak(const std::string& path) {
  // The high-water mark never falls as memory is freed, so the load needs a fresh process: an
  // earlier, larger peak would hide its growth. With 3000 KiB before and 4500 after, the child
  // prints 1500.
  const long before = HighWaterMarkKib();
  long after = -1;
  {
    FirmwareImage image;
    if (LoadSrecFile(path, image) != SrecLoadResult::kLoaded) return 1;
    after = HighWaterMarkKib();
  }
  std::printf("%ld\n", after - before);
  return 0;
}

// Resolved here, because inside popen's shell /proc/self/exe would name the shell.
std::string SelfPath() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

void BM_LoadPeakMemory(benchmark::State& state) {
  if (!Files().ok()) return state.SkipWithError("cannot make the S-record file");
  long growthKib = -1;
  for (auto _ : state) {
    const std::string command =
        Format("'%s' --measure-load-peak '%s'", SelfPath().c_str(), Files().srec().c_str());
    FILE* child = ::popen(command.c_str(), "r");
    if (child == nullptr) return state.SkipWithError("cannot start the measuring child");
    // A child whose load failed prints nothing and exits with 1, so both this read and the pclose
    // status catch it.
    if (std::fscanf(child, "%ld", &growthKib) != 1) growthKib = -1;
    if (::pclose(child) != 0 || growthKib < 0) return state.SkipWithError("measurement failed");
  }
  state.counters["peak_growth_KiB"] = static_cast<double>(growthKib);
  state.counters["limit_KiB"] = 2048;  // the 1 MiB image plus 1 MiB
}
// One child gives the whole figure. The reporter finds it by its counter, not by its name.
BENCHMARK(BM_LoadPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

const std::vector<std::uint8_t>& OneMebibyte() {
  static const std::vector<std::uint8_t> data = [] {
    std::vector<std::uint8_t> bytes(1 << 20);
    std::mt19937 random(7);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
  }();
  return data;
}

void BM_Crc32(benchmark::State& state) {
  const auto& data = OneMebibyte();
  for (auto _ : state) benchmark::DoNotOptimize(Crc32(data.data(), data.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Crc32)->Unit(benchmark::kMicrosecond);

void BM_ZlibCrc32(benchmark::State& state) {
  const auto& data = OneMebibyte();
  for (auto _ : state) {
    // The inner call with Z_NULL returns zlib's starting value for a new checksum.
    benchmark::DoNotOptimize(
        crc32(crc32(0L, Z_NULL, 0), data.data(), static_cast<uInt>(data.size())));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_ZlibCrc32)->Unit(benchmark::kMicrosecond);

// Prints each benchmark beside its reference once all have run.
class ComparingReporter : public benchmark::ConsoleReporter {
 public:
  // Colour is used only on a terminal, so piped output carries no colour codes.
  ComparingReporter() : ConsoleReporter(::isatty(1) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Failed runs and aggregates are left out; a benchmark without a stored time later shows as
      // "no run".
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      // The adjusted times are per iteration in the run's own unit, and the multiplier is that
      // unit's count per second: 12 ms / 1000 is stored as 0.012 s.
      const double multiplier = benchmark::GetTimeUnitMultiplier(run.time_unit);
      realSeconds_[run.benchmark_name()] = run.GetAdjustedRealTime() / multiplier;
      cpuSeconds_[run.benchmark_name()] = run.GetAdjustedCPUTime() / multiplier;
      const auto growth = run.counters.find("peak_growth_KiB");
      if (growth != run.counters.end()) loadPeakGrowthKib_ = growth->second.value;
    }
  }
  // srec_cat runs in another process, so the load is compared by wall time;
  // the two CRCs run here and are compared by CPU time, which other load on
  // the machine disturbs less.
  void PrintComparisons() const {
    Compare(realSeconds_, "BM_LoadSrecFile/real_time", "BM_SrecCatToBinary/manual_time", 0.5,
            "wall", "S-record load, 1 MiB image (wall)", "srec_cat");
    Compare(cpuSeconds_, "BM_Crc32", "BM_ZlibCrc32", 3.0, "CPU", "Crc32 over 1 MiB (CPU)",
            "zlib crc32");
    if (loadPeakGrowthKib_ >= 0) {
      constexpr double kLimitKib = 2048;  // the 1 MiB image plus 1 MiB
      bench::PrintResult("S-record load, peak memory growth",
                         Format("%.0f KiB", loadPeakGrowthKib_), "1024 KiB image", -1,
                         "<= image + 1 MiB", loadPeakGrowthKib_ <= kLimitKib);
    }
  }

 private:
  // The ratio is ours over the reference, so lower is better: 4 ms against 10 ms gives 0.40 and
  // meets a target of 0.5. A missing time, as after a filter, still prints a failing line, and a
  // zero reference is never divided by.
  static void Compare(const std::map<std::string, double>& seconds, const std::string& ours,
                      const std::string& reference, double target, const char* clock,
                      const std::string& figure, const std::string& referenceName) {
    const auto a = seconds.find(ours);
    const auto b = seconds.find(reference);
    if (a == seconds.end() || b == seconds.end() || b->second <= 0) {
      bench::PrintResult(figure, "no run", "no run", -1, Format("<= %.2fx", target), false);
      return;
    }
    const double ratio = a->second / b->second;
    std::printf("%s %.3f ms vs %s %.3f ms (%s time): ratio %.3f, target <= %.1f: %s\n",
                ours.c_str(), a->second * 1e3, reference.c_str(), b->second * 1e3, clock, ratio,
                target, ratio <= target ? "met" : "NOT met");
    bench::PrintResult(figure, Format("%.3f ms", a->second * 1e3),
                       Format("%.3f ms %s", b->second * 1e3, referenceName.c_str()), ratio,
                       Format("<= %.2fx", target), ratio <= target);
  }
  std::map<std::string, double> realSeconds_;
  std::map<std::string, double> cpuSeconds_;
  double loadPeakGrowthKib_ = -1;
};

}  // namespace
}  // namespace varnok

int main(int argc, char** argv) {
  // Checked before the library sees the arguments, since it would reject this flag, and the parent
  // expects the number first on standard output.
  if (argc == 3 && std::string(argv[1]) == "--measure-load-peak") {
    return varnok::MeasureLoadPeak(argv[2]);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  varnok::ComparingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintComparisons();
  benchmark::Shutdown();
  return 0;
}
