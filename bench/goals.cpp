// Runs the benchmarks and prints the goals with the measured ratio beside each.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <elf.h>

#include <fstream>
#include <iterator>

#include <benchmark/benchmark.h>

#include "bench/bench_data.h"
#include "hostsim/module.h"

namespace {

struct Measure {
  double ns = 0;     // real time of one iteration
  double bytes = 0;  // the "bytes" counter: output, or input for the codecs
  double elements = 0;
};

// Keeps the medians (or the single run, without repetitions) beside the console output.
class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      std::string key = run.run_name.function_name;
      if (!run.run_name.args.empty()) key += "/" + run.run_name.args;
      Measure m;
      m.ns = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
      if (auto c = run.counters.find("bytes"); c != run.counters.end()) m.bytes = c->second;
      if (auto c = run.counters.find("elements"); c != run.counters.end()) m.elements = c->second;
      if (median || !medians_.count(key)) medians_[key] = m;
    }
  }
  const std::map<std::string, Measure>& medians() const { return medians_; }

 private:
  std::map<std::string, Measure> medians_;
};

struct Goal {
  const char* work;
  const char* peer;
  const char* goal;
  double ratio;     // NaN when a side did not run
  double limit;
  bool atMost;      // true: ratio <= limit; false: ratio >= limit
};

double Get(const std::map<std::string, Measure>& m, const std::string& key, double Measure::*field) {
  auto it = m.find(key);
  return it == m.end() ? 0.0 / 0.0 : it->second.*field;
}

// What loading the module maps: the sizes of its allocated sections, by kind. Debug
// information and symbol tables are not counted; the packages strip them.
struct ModuleSize {
  std::uint64_t code = 0, readOnly = 0, data = 0;
  std::uint64_t loaded() const { return code + readOnly + data; }
};

bool ReadModuleSize(const std::string& path, ModuleSize& size) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<char> image((std::istreambuf_iterator<char>(file)), {});
  if (image.size() < sizeof(Elf64_Ehdr)) return false;
  Elf64_Ehdr header;
  std::memcpy(&header, image.data(), sizeof header);
  if (header.e_shoff + std::uint64_t{header.e_shnum} * sizeof(Elf64_Shdr) > image.size()) {
    return false;
  }
  for (int i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr section;
    std::memcpy(&section, image.data() + header.e_shoff + i * sizeof section, sizeof section);
    if ((section.sh_flags & SHF_ALLOC) == 0) continue;
    if ((section.sh_flags & SHF_EXECINSTR) != 0) {
      size.code += section.sh_size;
    } else if ((section.sh_flags & SHF_WRITE) != 0) {
      size.data += section.sh_size;
    } else {
      size.readOnly += section.sh_size;
    }
  }
  return true;
}

// {fmt}'s formatting of the four kinds, Boost's hex codec and the notation need about
// 200 KiB, the GB18030 tables and the fields that read host text by characters about
// 95 KiB more. A larger module has taken in something it does not use.
constexpr std::uint64_t kModuleSizeLimit = 320 * 1024;

}  // namespace

int main(int argc, char** argv) {
  vyx::bench::KeepFreedMemory();
  // --chart_data=FILE: per-element cost of the table notation against the table size.
  std::string chartData;
  std::vector<char*> args;
  bool repetitionsGiven = false;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--chart_data=", 13) == 0) {
      chartData = argv[i] + 13;
      continue;
    }
    if (std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0) repetitionsGiven = true;
    args.push_back(argv[i]);
  }
  static char repetitions[] = "--benchmark_repetitions=5";
  static char aggregatesOnly[] = "--benchmark_report_aggregates_only=true";
  // Repetitions interleaved in random order: a module run and its peer's then see the
  // same machine, which on a shared virtual machine drifts by tens of percent.
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  if (!repetitionsGiven) {
    args.push_back(repetitions);
    args.push_back(aggregatesOnly);
    args.push_back(interleave);
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();
  const auto& m = collector.medians();

  const auto ns = [&](const char* key) { return Get(m, key, &Measure::ns); };
  // Output (or input) bytes per second of a over those of b.
  const auto throughput = [&](const char* a, const char* b) {
    return (Get(m, a, &Measure::bytes) / ns(a)) / (Get(m, b, &Measure::bytes) / ns(b));
  };
  // Largest over smallest per-element time of the table notation.
  double spread = 0.0 / 0.0;
  double lo = 1e300, hi = 0;
  for (const char* key : {"table/module/1000", "table/module/100000", "table/module/10000000"}) {
    const double per = ns(key) / Get(m, key, &Measure::elements);
    if (!(per > 0)) {  // a size did not run: no spread to claim
      hi = 0.0 / 0.0;
      break;
    }
    lo = std::min(lo, per);
    hi = std::max(hi, per);
  }
  spread = hi / lo;

  const Goal goals[] = {
      {"fmt(\"{} {} {} {}\", 42, 3.25, \"hello\", 1234567890123L) via the entry",
       "native fmt::format", "time <= 1.0x", ns("fmt4/module") / ns("fmt4/native"), 1.0, true},
      {"notation of 1,000,000 Int", "RapidJSON Writer", "MB/s >= 1.5x",
       throughput("ints/module", "ints/rapidjson"), 1.5, false},
      {"notation of 1,000,000 Double 10^U(-12,12)", "RapidJSON Writer", "MB/s >= 2.2x",
       throughput("doubles/module", "doubles/rapidjson"), 2.2, false},
      {"notation of 200,000 strings of 16 bytes", "RapidJSON Writer", "MB/s >= 2.0x",
       throughput("strings/module", "strings/rapidjson"), 2.0, false},
      {"hex of 16 MiB", "256-entry table codec", "input MB/s >= 1.0x",
       throughput("hex/module", "hex/lut"), 1.0, false},
      {"unhex of 32 MiB of digits", "256-entry table codec", "input MB/s >= 1.0x",
       throughput("unhex/module", "unhex/lut"), 1.0, false},
      {"fmt(\"[{:>24.8}|{:^10}]\", Chinese texts) via the entry, GB18030",
       "fmt::format on the same texts in UTF-8", "time <= 1.5x",
       ns("chinese/module") / ns("chinese/native"), 1.5, true},
      {"fmt(\"{:T}\", 44197.5)", "fmt(\"{}\", 44197.5) via the entry", "time <= 1.0x",
       ns("date/module") / ns("real/module"), 1.0, true},
      {"table notation per element at 1e3, 1e5, 1e7", "itself", "largest/smallest <= 1.2x",
       spread, 1.2, true},
  };
  std::printf("\n| Work | Peer | Goal | Measured | Met |\n|---|---|---|---|---|\n");
  bool allMet = true;
  for (const Goal& g : goals) {
    const bool met = g.atMost ? g.ratio <= g.limit : g.ratio >= g.limit;  // false for NaN
    allMet = allMet && met;
    std::printf("| %s | %s | %s | %.2fx | %s |\n", g.work, g.peer, g.goal, g.ratio,
                met ? "yes" : "NO");
  }
  std::printf("\nMedians: fmt4 module %.0f ns, native %.0f ns; chinese module %.0f ns, native %.0f ns;"
              " date %.0f ns, real %.0f ns\n",
              ns("fmt4/module"), ns("fmt4/native"), ns("chinese/module"), ns("chinese/native"),
              ns("date/module"), ns("real/module"));
  for (const char* key : {"ints/module", "ints/rapidjson", "doubles/module", "doubles/rapidjson",
                          "strings/module", "strings/rapidjson", "hex/module", "hex/lut",
                          "hex/lut+store", "unhex/module", "unhex/lut"}) {
    std::printf("  %-18s %8.1f MB/s\n", key, Get(m, key, &Measure::bytes) / ns(key) * 1e3);
  }
  if (!chartData.empty()) {
    if (FILE* out = std::fopen(chartData.c_str(), "w")) {
      std::fprintf(out, "# elements ns_per_element\n");
      std::vector<std::pair<double, double>> points;
      for (const auto& [key, measure] : m) {
        if (key.rfind("table/module/", 0) == 0) {
          points.emplace_back(measure.elements, measure.ns / measure.elements);
        }
      }
      std::sort(points.begin(), points.end());
      for (const auto& [n, per] : points) std::fprintf(out, "%.0f %.3f\n", n, per);
      std::fclose(out);
    }
  }
  ModuleSize size;
  const std::string modulePath = vyx::hostsim::Module::DefaultPath();
  if (ReadModuleSize(modulePath, size)) {
    const bool met = size.loaded() <= kModuleSizeLimit;
    allMet = allMet && met;
    std::printf("\nModule size: %llu bytes loaded (code %llu, read-only %llu, data %llu); "
                "goal <= %llu: %s\n",
                static_cast<unsigned long long>(size.loaded()),
                static_cast<unsigned long long>(size.code),
                static_cast<unsigned long long>(size.readOnly),
                static_cast<unsigned long long>(size.data),
                static_cast<unsigned long long>(kModuleSizeLimit), met ? "met" : "NOT met");
  } else {
    allMet = false;
    std::printf("\nModule size: cannot read %s\n", modulePath.c_str());
  }
  std::printf("\n%s\n", allMet ? "Every goal met." : "Some goals not met: see docs/performance.md.");
  return 0;
}
