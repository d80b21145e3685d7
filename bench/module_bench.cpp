// The module through its real entry, beside its peers on the same data.
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench/bench_data.h"
#include "bench/peers.h"
#include "hostsim/control.h"
#include "hostsim/host.h"
#include "hostsim/module.h"

namespace vyx::bench {
namespace {

using hostsim::Host;

// The module is loaded once per process and never unloaded; the size log is switched off before
// loading.
const hostsim::Module& TheModule() {
  static const auto* module = [] {
    hostsim::RecordSizes(false);  // the size log would grow by millions of entries
    return new hostsim::Module(hostsim::Module::DefaultPath());
  }();
  return *module;
}

// The host keeps every stored result; a fresh one is swapped in, untimed, before the
// stored texts pile up.
class ResultHost {
 public:
  // Stored may swap the host, so the context must be fetched afresh for every call.
  HostContext context() { return host_.get(); }
  void Stored(benchmark::State& state, const ValueCell& result) {
    // Each result counts its length plus 64; a 24-byte text counts 88, so the 11,916th such call
    // passes 1 MiB and triggers a swap.
    stored_ += static_cast<std::uint64_t>(Host::TextLength(result)) + 64;
    if (stored_ < (std::uint64_t{1} << 20)) return;  // freed memory is then reused, not faulted in
    state.PauseTiming();
    // Replacing the host destroys the old one with all its stored results, while timing is paused.
    host_ = std::make_unique<Host>();
    stored_ = 0;
    state.ResumeTiming();
  }

 private:
  std::unique_ptr<Host> host_ = std::make_unique<Host>();
  std::uint64_t stored_ = 0;
};

// Calls one script function with fixed arguments until the time is up; "bytes" is the
// length of the text it stored.
void RunModule(benchmark::State& state, const char* name, std::vector<ValueCell> arguments) {
  // The function is looked up once, outside the timed loop.
  const ScriptFunction function = TheModule().Find(name);
  ResultHost results;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    ValueCell result = Host::Nil();
    // Any return other than 1 ends the benchmark with an error; the result starts as Nil on every
    // call.
    if (function(results.context(), arguments.data(), static_cast<std::int32_t>(arguments.size()),
                 &result) != 1) {
      state.SkipWithError("the call failed");
      break;
    }
    // Only the last call's length is kept; every call of one benchmark stores the same text.
    bytes = Host::TextLength(result);
    results.Stored(state, result);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(state.iterations() * bytes);
}

// ---- a small fmt call ------------------------------------------------------------------

void Fmt4Module(benchmark::State& state) {
  // This host owns the argument strings for the whole run, apart from the swapped result hosts, so
  // the arguments outlive every swap.
  Host host;
  RunModule(state, "fmt",
            {host.Str("{} {} {} {}"), Host::Int(42), Host::Double(3.25), host.Str("hello"),
             Host::Int64(1234567890123)});
}
BENCHMARK(Fmt4Module)->Name("fmt4/module");

void Fmt4Native(benchmark::State& state) {
  int i = 42;
  double d = 3.25;
  const char* s = "hello";
  long long l = 1234567890123;
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Each input is hidden from the optimiser so the format is not folded at compile time.
    benchmark::DoNotOptimize(i);
    benchmark::DoNotOptimize(d);
    benchmark::DoNotOptimize(s);
    benchmark::DoNotOptimize(l);
    std::string text = fmt::format("{} {} {} {}", i, d, s, l);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(Fmt4Native)->Name("fmt4/native");

// ---- Chinese text under width and precision ------------------------------------------

// The same texts in GB18030 for the module and in UTF-8 for the library.
constexpr const char* kGbFormat = "[{:>24.8}|{:^10}]";
constexpr const char* kGbLong = "\xD6\xD0\xCE\xC4\xD7\xD6\xB7\xFB\xB4\xAE\xB2\xE2\xCA\xD4"
                                "\xD2\xBB\xB6\xFE\xC8\xFD\xCB\xC4";  // 中文字符串测试一二三四
constexpr const char* kGbShort = "\xBA\xBA\xD7\xD6";                    // 汉字
constexpr const char* kUtf8Long = "中文字符串测试一二三四";
constexpr const char* kUtf8Short = "汉字";

void ChineseModule(benchmark::State& state) {
  Host host;
  RunModule(state, "fmt", {host.Str(kGbFormat), host.Str(kGbLong), host.Str(kGbShort)});
}
BENCHMARK(ChineseModule)->Name("chinese/module");

void ChineseNative(benchmark::State& state) {
  std::string_view a = kUtf8Long, b = kUtf8Short;
  std::size_t bytes = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    // The format string is the one the module receives, so only the texts' encoding differs.
    std::string text = fmt::format(kGbFormat, a, b);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(ChineseNative)->Name("chinese/native");

void DateModule(benchmark::State& state) {
  Host host;
  // The date and real benchmarks pass the same value and differ only in the format, so their ratio
  // is the cost of the T specifier.
  RunModule(state, "fmt", {host.Str("{:T}"), Host::Double(44197.5)});
}
BENCHMARK(DateModule)->Name("date/module");

void RealModule(benchmark::State& state) {
  Host host;
  RunModule(state, "fmt", {host.Str("{}"), Host::Double(44197.5)});
}
BENCHMARK(RealModule)->Name("real/module");

// ---- table notation against a JSON writer ---------------------------------------------

void IntsModule(benchmark::State& state) {
  Host host;
  // The tables are built once in TheData's own host and shared; only the format text is made per
  // benchmark.
  RunModule(state, "fmt", {host.Str("{}"), TheData().intTable});
}
BENCHMARK(IntsModule)->Name("ints/module")->Unit(benchmark::kMillisecond);

void DoublesModule(benchmark::State& state) {
  Host host;
  RunModule(state, "fmt", {host.Str("{}"), TheData().doubleTable});
}
BENCHMARK(DoublesModule)->Name("doubles/module")->Unit(benchmark::kMillisecond);

void StringsModule(benchmark::State& state) {
  Host host;
  RunModule(state, "fmt", {host.Str("{}"), TheData().stringTable});
}
BENCHMARK(StringsModule)->Name("strings/module")->Unit(benchmark::kMillisecond);

template <typename T>
void RunRapidJson(benchmark::State& state, const std::vector<T>& values) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    // JsonArray's return value is taken as the output length.
    bytes = JsonArray(values);
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

void IntsRapidJson(benchmark::State& state) { RunRapidJson(state, TheData().ints); }
BENCHMARK(IntsRapidJson)->Name("ints/rapidjson")->Unit(benchmark::kMillisecond);

void DoublesRapidJson(benchmark::State& state) { RunRapidJson(state, TheData().doubles); }
BENCHMARK(DoublesRapidJson)->Name("doubles/rapidjson")->Unit(benchmark::kMillisecond);

void StringsRapidJson(benchmark::State& state) { RunRapidJson(state, TheData().strings); }
BENCHMARK(StringsRapidJson)->Name("strings/rapidjson")->Unit(benchmark::kMillisecond);

// ---- hexadecimal -----------------------------------------------------------------------

void HexModule(benchmark::State& state) {
  RunModule(state, "hex", {TheData().hexCell});
  // This replaces the output-length counter that RunModule set with the input size, so throughput
  // is input per second, as for the table codec; the output is twice as long.
  state.counters["bytes"] = static_cast<double>(TheData().hexInput.size());  // input bytes
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(TheData().hexInput.size()));
}
BENCHMARK(HexModule)->Name("hex/module")->Unit(benchmark::kMillisecond);

void UnhexModule(benchmark::State& state) {
  // The input here is the digit text, twice the 16 MiB input of hex.
  RunModule(state, "unhex", {TheData().unhexCell});
  state.counters["bytes"] = static_cast<double>(TheData().unhexInput.size());
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(TheData().unhexInput.size()));
}
BENCHMARK(UnhexModule)->Name("unhex/module")->Unit(benchmark::kMillisecond);

void HexLut(benchmark::State& state) {
  const LutHex codec;
  const std::string& input = TheData().hexInput;
  // The digits are discarded each iteration without a host store; the next benchmark adds that
  // store.
  for (auto _ : state) benchmark::DoNotOptimize(codec.Hex(input));
  state.counters["bytes"] = static_cast<double>(input.size());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}
BENCHMARK(HexLut)->Name("hex/lut")->Unit(benchmark::kMillisecond);

// The table codec's digits stored through the host's string store, as the module must:
// what the host's copy costs on its own.
void HexLutStored(benchmark::State& state) {
  const LutHex codec;
  const std::string& input = TheData().hexInput;
  ResultHost results;
  for (auto _ : state) {
    const std::string digits = codec.Hex(input);
    ValueCell result = Host::Nil();
    // Only the zero-terminated text is passed, so the host must find the length itself.
    VYX_SetString(results.context(), &result, digits.c_str());
    results.Stored(state, result);
  }
  state.counters["bytes"] = static_cast<double>(input.size());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}
BENCHMARK(HexLutStored)->Name("hex/lut+store")->Unit(benchmark::kMillisecond);

void UnhexLut(benchmark::State& state) {
  const LutHex codec;
  const std::string& input = TheData().unhexInput;
  for (auto _ : state) {
    std::string bytes = codec.Unhex(input);
    // An empty result counts as a decoding failure.
    if (bytes.empty()) state.SkipWithError("bad digits");
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = static_cast<double>(input.size());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}
BENCHMARK(UnhexLut)->Name("unhex/lut")->Unit(benchmark::kMillisecond);

// ---- table notation against its own size ----------------------------------------------

void TableScaling(benchmark::State& state) {
  // The range gives five sizes, 1e3 to 1e7 by tens; the goals read three of them.
  const auto n = static_cast<std::size_t>(state.range(0));
  Host host;
  std::vector<ValueCell> cells;
  cells.reserve(n);
  // A fixed seed repeats the same table every run; the 32-bit draws cast to int32 can be negative.
  std::mt19937 random(11);
  for (std::size_t i = 0; i < n; ++i) cells.push_back(Host::Int(static_cast<std::int32_t>(random())));
  const ValueCell table = host.Array(cells);
  // This releases the staging vector's storage before timing starts.
  cells = {};
  RunModule(state, "fmt", {host.Str("{}"), table});
  // This counter lets per-element time be computed from the median.
  state.counters["elements"] = static_cast<double>(n);
}
BENCHMARK(TableScaling)
    ->Name("table/module")
    ->RangeMultiplier(10)
    ->Range(1000, 10'000'000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vyx::bench
