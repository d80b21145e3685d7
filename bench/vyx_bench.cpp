// Every speed goal, measured one way (bench/method.h): the module through its real entry
// alternated call by call with the floor of its work (bench/floors.h) and with its peers
// (bench/peers.h), and the goals printed with the ratios of the fastest calls.
//
//   vyx_bench [--rounds=N] [--core=N] [--only=CASE,...] [--modules=A.so,B.so,...]
//             [--fastest_seen=FILE] [--chart_data=FILE]
//
// With --modules, each build is one more side of every case (the A/B of module builds):
// the goals are those of the first, and each build's fastest is given over the first's.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <elf.h>

#include <fmt/format.h>

#include "bench/bench_data.h"
#include "bench/floors.h"
#include "bench/method.h"
#include "bench/peers.h"
#include "hostsim/control.h"
#include "hostsim/host.h"
#include "hostsim/module.h"

namespace vyx::bench {
namespace {

using hostsim::Host;

// Calls of about a tenth of a microsecond are timed a thousand at a time.
constexpr int kSmallBatch = 1000;

struct Options {
  int rounds = 40;
  int core = -1;  // the last core the process may use
  std::vector<std::string> modules, only;
  std::string fastestSeen, chartData;
};

std::vector<std::string> SplitList(const std::string& list) {
  std::vector<std::string> items;
  std::istringstream in(list);
  for (std::string item; std::getline(in, item, ',');) {
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&](const char* name) -> const char* {
      const std::size_t n = std::strlen(name);
      return arg.compare(0, n, name) == 0 ? argv[i] + n : nullptr;
    };
    const char* v = nullptr;
    if ((v = value("--rounds="))) {
      options.rounds = std::atoi(v);
    } else if ((v = value("--core="))) {
      options.core = std::atoi(v);
    } else if ((v = value("--only="))) {
      options.only = SplitList(v);
    } else if ((v = value("--modules="))) {
      options.modules = SplitList(v);
    } else if ((v = value("--fastest_seen="))) {
      options.fastestSeen = v;
    } else if ((v = value("--chart_data="))) {
      options.chartData = v;
    } else {
      std::fprintf(stderr, "%s: unknown argument %s\n", argv[0], argv[i]);
      return false;
    }
  }
  if (options.rounds < 1) {
    std::fprintf(stderr, "%s: --rounds must be at least 1\n", argv[0]);
    return false;
  }
  return true;
}

// One build of the module, loaded from its own file: the loader keeps two copies of one
// library apart.
struct Build {
  std::string path;
  std::unique_ptr<hostsim::Module> module;
};

// A script function called with fixed arguments; the text it stored is the output.
Side ModuleSide(std::string name, ScriptFunction function, std::vector<ValueCell> arguments,
                int batch = 1) {
  return {std::move(name), batch,
          [function, arguments](Host& host, int n) mutable {
            std::size_t bytes = 0;
            for (int k = 0; k < n; ++k) {
              ValueCell result = Host::Nil();
              if (function(&host, arguments.data(), static_cast<std::int32_t>(arguments.size()),
                           &result) != 1) {
                throw std::runtime_error("the call failed");
              }
              bytes = static_cast<std::size_t>(Host::TextLength(result));
            }
            return bytes;
          }};
}

// What the module stores for these arguments: the floors copy it.
std::string KnownOutput(ScriptFunction function, std::vector<ValueCell> arguments) {
  Host host;
  ValueCell result = Host::Nil();
  if (function(&host, arguments.data(), static_cast<std::int32_t>(arguments.size()), &result) != 1) {
    throw std::runtime_error("the call failed");
  }
  return Host::Text(result);
}

// A peer's side: make() writes the peer's text, escaping its own inputs so that the
// compiler cannot fold them in.
template <typename Make>
Side PeerSide(std::string name, int batch, Make make) {
  return {std::move(name), batch, [make](Host&, int n) mutable {
            std::size_t bytes = 0;
            for (int k = 0; k < n; ++k) {
              const std::string text = make();
              Escape(text.data());
              bytes = text.size();
            }
            return bytes;
          }};
}

// The sides of one comparison: the builds' first (build b at b), then the references.
struct Case {
  std::string name, work;
  std::vector<Side> sides;
  std::vector<Fastest> fastest;
  const Fastest* Of(const std::string& side) const {
    for (std::size_t s = 0; s < sides.size(); ++s) {
      if (sides[s].name == side) return &fastest[s];
    }
    return nullptr;
  }
};

// The name of build b's side of a case: "strings/module", then "strings/module#2", ...
std::string BuildSide(const std::string& name, std::size_t b) {
  return b == 0 ? name + "/module" : name + "/module#" + std::to_string(b + 1);
}

// A case of one script call: each build's side, then the references made by addSides.
template <typename AddSides>
Case CallCase(const std::string& name, std::string work, const std::vector<Build>& builds,
              const char* function, const std::vector<ValueCell>& arguments, int batch,
              AddSides addSides) {
  Case c{name, std::move(work), {}, {}};
  for (std::size_t b = 0; b < builds.size(); ++b) {
    c.sides.push_back(ModuleSide(BuildSide(name, b), builds[b].module->Find(function), arguments, batch));
    c.sides.back().reference = false;
  }
  addSides(c.sides, KnownOutput(builds[0].module->Find(function), arguments));
  return c;
}

// ---- the cases -----------------------------------------------------------------------

// The same texts in GB18030 for the module and in UTF-8 for the library.
constexpr const char* kGbFormat = "[{:>24.8}|{:^10}]";
constexpr const char* kGbLong = "\xD6\xD0\xCE\xC4\xD7\xD6\xB7\xFB\xB4\xAE\xB2\xE2\xCA\xD4"
                                "\xD2\xBB\xB6\xFE\xC8\xFD\xCB\xC4";  // 中文字符串测试一二三四
constexpr const char* kGbShort = "\xBA\xBA\xD7\xD6";                    // 汉字
constexpr const char* kUtf8Long = "中文字符串测试一二三四";
constexpr const char* kUtf8Short = "汉字";

// The four-value call's floor: the host calls and the copy of its known text.
Side CallFloorSide(std::string name, std::vector<ValueCell> arguments, std::string output) {
  return {std::move(name), kSmallBatch,
          [arguments, output, scratch = std::string(output.size(), '\0')](Host& host,
                                                                           int n) mutable {
            for (int k = 0; k < n; ++k) {
              ValueCell result = Host::Nil();
              const std::uint64_t read =
                  CallFloor(&host, arguments.data(), static_cast<std::int32_t>(arguments.size()),
                            output, scratch.data(), &result);
              Escape(&read);
            }
            return output.size();
          }};
}

std::vector<Case> SmallCalls(Host& inputs, const std::vector<Build>& builds) {
  std::vector<Case> cases;
  const std::vector<ValueCell> four = {inputs.Str("{} {} {} {}"), Host::Int(42), Host::Double(3.25),
                                       inputs.Str("hello"), Host::Int64(1234567890123)};
  cases.push_back(CallCase(
      "fmt4", "fmt(\"{} {} {} {}\", 42, 3.25, \"hello\", 1234567890123L)", builds, "fmt", four,
      kSmallBatch, [&](std::vector<Side>& sides, const std::string& output) {
        sides.push_back(PeerSide("fmt4/native", kSmallBatch,
                                 [i = 42, d = 3.25, s = "hello", l = 1234567890123LL]() mutable {
                                   Escape(&i), Escape(&d), Escape(&s), Escape(&l);
                                   return fmt::format("{} {} {} {}", i, d, s, l);
                                 }));
        sides.push_back(CallFloorSide("fmt4/floor", four, output));
      }));

  const std::vector<ValueCell> chinese = {inputs.Str(kGbFormat), inputs.Str(kGbLong),
                                          inputs.Str(kGbShort)};
  cases.push_back(CallCase(
      "chinese", "fmt(\"[{:>24.8}|{:^10}]\", Chinese texts), GB18030 (native: the same in UTF-8)",
      builds, "fmt", chinese, kSmallBatch, [](std::vector<Side>& sides, const std::string&) {
        sides.push_back(PeerSide("chinese/native", kSmallBatch,
                                 [a = std::string_view(kUtf8Long), b = std::string_view(kUtf8Short)]() mutable {
                                   Escape(&a), Escape(&b);
                                   return fmt::format(kGbFormat, a, b);
                                 }));
      }));

  const std::vector<ValueCell> specs = {inputs.Str("[{:>10.3f}|{:<8}|{:+d}]"),
                                        Host::Double(3.14159), inputs.Str("ab"), Host::Int(42)};
  cases.push_back(CallCase(
      "specs", "fmt(\"[{:>10.3f}|{:<8}|{:+d}]\", 3.14159, \"ab\", 42)", builds, "fmt", specs,
      kSmallBatch, [](std::vector<Side>& sides, const std::string&) {
        sides.push_back(PeerSide("specs/native", kSmallBatch,
                                 [d = 3.14159, s = std::string_view("ab"), i = 42]() mutable {
                                   Escape(&d), Escape(&s), Escape(&i);
                                   return fmt::format("[{:>10.3f}|{:<8}|{:+d}]", d, s, i);
                                 }));
      }));

  const std::vector<ValueCell> date = {inputs.Str("{:T}"), Host::Double(44197.5)};
  const std::vector<ValueCell> real = {inputs.Str("{}"), Host::Double(44197.5)};
  cases.push_back(CallCase("date", "fmt(\"{:T}\", 44197.5) (the reference: fmt(\"{}\", 44197.5))",
                           builds, "fmt", date, kSmallBatch,
                           [&](std::vector<Side>& sides, const std::string&) {
                             sides.push_back(ModuleSide("real/module", builds[0].module->Find("fmt"),
                                                        real, kSmallBatch));
                           }));
  return cases;
}

// The host blocks a call asks for, in order: a floor must ask for the module's.
std::vector<std::uint64_t> BlockSizes(const std::function<void(Host&)>& call) {
  hostsim::ResetAllocatorLog();
  hostsim::RecordSizes(true);
  {
    Host host;
    call(host);
  }
  hostsim::RecordSizes(false);
  return hostsim::RequestedSizes();
}

template <bool kTexts, typename T>
Case TableCase(Host& inputs, const std::vector<Build>& builds, const std::string& name,
               std::string work, const ValueCell& table, const std::vector<T>& values) {
  const std::vector<ValueCell> arguments = {inputs.Str("{}"), table};
  return CallCase(name, std::move(work), builds, "fmt", arguments, 1,
                  [&](std::vector<Side>& sides, const std::string& output) {
                    std::vector<ValueCell> cells = arguments;
                    const auto module = BlockSizes([&](Host& host) {
                      ValueCell result = Host::Nil();
                      builds[0].module->Find("fmt")(&host, cells.data(), 2, &result);
                    });
                    const auto floor = BlockSizes([&](Host& host) {
                      ValueCell result = Host::Nil();
                      TableFloor<kTexts>(&host, cells.data(), output, &result);
                    });
                    if (module != floor) {
                      std::fprintf(stderr, "vyx_bench: %s: the floor asks for %zu host blocks, the "
                                   "module for %zu\n", name.c_str(), floor.size(), module.size());
                    }
                    sides.push_back({name + "/floor", 1,
                                     [arguments = std::vector<ValueCell>(arguments), output](Host& host, int) mutable {
                                       ValueCell result = Host::Nil();
                                       const std::uint64_t read =
                                           TableFloor<kTexts>(&host, arguments.data(), output, &result);
                                       Escape(&read);
                                       return output.size();
                                     }});
                    sides.push_back({name + "/rapidjson", 1,
                                     [&values](Host&, int) { return JsonArray(values); }});
                  });
}

std::vector<Case> Tables(Host& inputs, const std::vector<Build>& builds) {
  const Data& data = TheData();
  std::vector<Case> cases;
  cases.push_back(TableCase<true>(inputs, builds, "strings", "fmt(\"{}\", 200,000 strings of 16 bytes)",
                                  data.stringTable, data.strings));
  cases.push_back(TableCase<false>(inputs, builds, "ints", "fmt(\"{}\", 1,000,000 Int)",
                                   data.intTable, data.ints));
  cases.push_back(TableCase<false>(inputs, builds, "doubles",
                                   "fmt(\"{}\", 1,000,000 Double 10^U(-12,12))", data.doubleTable,
                                   data.doubles));
  return cases;
}

// The codec's floor and the lookup-table codec on the same bytes.
Side CodecFloorSide(std::string name, ValueCell argument, std::string output) {
  return {std::move(name), 1, [argument, output](Host& host, int) mutable {
            ValueCell result = Host::Nil();
            const std::uint64_t read = CodecFloor(&host, &argument, output, &result);
            Escape(&read);
            return output.size();
          }};
}

// A codec's case: the module, its floor, and the lookup-table codec (peer) on the same text.
template <typename Peer>
Case CodecCase(const std::string& name, std::string work, const std::vector<Build>& builds,
               const char* function, ValueCell input, Peer peer) {
  return CallCase(name, std::move(work), builds, function, {input}, 1,
                  [&](std::vector<Side>& sides, const std::string& output) {
                    sides.push_back(CodecFloorSide(name + "/floor", input, output));
                    sides.push_back(PeerSide(name + "/lut", 1, peer));
                  });
}

std::vector<Case> Codecs(const std::vector<Build>& builds) {
  static const LutHex lut;
  std::vector<Case> cases;
  for (const CodecInput& codec : TheData().codecs) {
    const std::string size = std::to_string(codec.bytes >> 20);
    cases.push_back(CodecCase("hex" + size, "hex of " + size + " MiB", builds, "hex", codec.hexCell,
                              [&codec] { return lut.Hex(codec.hexInput); }));
  }
  for (const CodecInput& codec : TheData().codecs) {
    const std::string size = std::to_string(codec.bytes >> 20);
    cases.push_back(CodecCase("unhex" + size, "unhex to " + size + " MiB", builds, "unhex",
                              codec.unhexCell, [&codec] {
                                std::string bytes = lut.Unhex(codec.unhexInput);
                                if (bytes.empty()) throw std::runtime_error("bad digits");
                                return bytes;
                              }));
  }
  return cases;
}

// The table notation against its own size: random Int tables of 10^3 to 10^7 elements,
// every size and build one side.
constexpr std::size_t kScaleSizes[] = {1'000, 10'000, 100'000, 1'000'000, 10'000'000};

std::string ScaleSide(std::size_t n, std::size_t b) { return BuildSide("table", b) + "@" + std::to_string(n); }

Case TableScaling(Host& inputs, const std::vector<Build>& builds) {
  Case c{"table", "fmt(\"{}\", t), t of 10^3 to 10^7 random Int", {}, {}};
  std::mt19937 random(11);
  const ValueCell format = inputs.Str("{}");
  for (std::size_t n : kScaleSizes) {
    std::vector<ValueCell> cells;
    cells.reserve(n);
    for (std::size_t i = 0; i < n; ++i) cells.push_back(Host::Int(static_cast<std::int32_t>(random())));
    const ValueCell table = inputs.Array(cells);
    // Batches of about 10^5 elements: small tables are timed many calls at a time.
    const int batch = static_cast<int>(std::max<std::size_t>(1, 100'000 / n));
    for (std::size_t b = 0; b < builds.size(); ++b) {
      c.sides.push_back(ModuleSide(ScaleSide(n, b), builds[b].module->Find("fmt"), {format, table}, batch));
      c.sides.back().reference = false;
    }
  }
  return c;
}

// ---- the goals -----------------------------------------------------------------------

enum class Measure {
  kTimeAtMost,        // module's time over the reference's at most the limit
  kThroughputAtLeast, // module's output bytes a second over the reference's at least the limit
  kReport,            // the time ratio, no goal
};

struct Goal {
  const char* caseName;
  const char* reference;  // a side of the case
  Measure measure;
  double limit;
};

// Against the floor first, against the peers second. Where two goals apply to one call,
// the stricter is kept (the four-value call: at most 0.90, not 0.95).
constexpr Goal kGoals[] = {
    {"strings", "strings/floor", Measure::kTimeAtMost, 1.10},
    {"strings", "strings/rapidjson", Measure::kThroughputAtLeast, 2.0},
    {"ints", "ints/floor", Measure::kTimeAtMost, 1.5},
    {"ints", "ints/rapidjson", Measure::kThroughputAtLeast, 1.5},
    {"doubles", "doubles/floor", Measure::kReport, 0},
    {"doubles", "doubles/rapidjson", Measure::kThroughputAtLeast, 2.2},
    {"hex1", "hex1/floor", Measure::kTimeAtMost, 1.10},
    {"hex1", "hex1/lut", Measure::kReport, 0},
    {"hex16", "hex16/floor", Measure::kTimeAtMost, 1.10},
    {"hex16", "hex16/lut", Measure::kThroughputAtLeast, 1.0},
    {"unhex1", "unhex1/floor", Measure::kTimeAtMost, 1.6},
    {"unhex1", "unhex1/lut", Measure::kReport, 0},
    {"unhex16", "unhex16/floor", Measure::kTimeAtMost, 1.6},
    {"unhex16", "unhex16/lut", Measure::kThroughputAtLeast, 1.0},
    {"fmt4", "fmt4/native", Measure::kTimeAtMost, 0.90},
    {"fmt4", "fmt4/floor", Measure::kReport, 0},
    {"chinese", "chinese/native", Measure::kTimeAtMost, 1.3},
    {"specs", "specs/native", Measure::kTimeAtMost, 1.0},
    {"date", "real/module", Measure::kTimeAtMost, 1.0},
};

// Per-element cost at 10^3, 10^5 and 10^7: largest over smallest.
constexpr double kSpreadLimit = 1.2;

std::string Duration(double ns) {
  char text[32];
  if (ns >= 1e6) {
    std::snprintf(text, sizeof text, "%.3f ms", ns / 1e6);
  } else if (ns >= 1e3) {
    std::snprintf(text, sizeof text, "%.2f us", ns / 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.1f ns", ns);
  }
  return text;
}

// "slow (+14 %)" past the fastest seen by more than the slow-phase margin.
std::string Phase(double overSeen) {
  if (std::isnan(overSeen)) return "first seen";
  char text[48];
  std::snprintf(text, sizeof text, "%s (%+.0f %%)",
                overSeen > FastestSeen::kSlowPhase ? "SLOW" : "ok", (overSeen - 1) * 100);
  return text;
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

bool Selected(const Options& options, const std::string& name) {
  return options.only.empty() ||
         std::find(options.only.begin(), options.only.end(), name) != options.only.end();
}

int Run(const Options& options) {
  KeepFreedMemory();
  hostsim::RecordSizes(false);  // the size log would grow by millions of entries
  const int core = options.core >= 0 ? options.core : LastAllowedCore();
  if (!PinToCore(core)) {
    std::fprintf(stderr, "vyx_bench: cannot pin to core %d\n", core);
    return 2;
  }
  std::vector<Build> builds;
  for (const std::string& path :
       options.modules.empty() ? std::vector<std::string>{hostsim::Module::DefaultPath()}
                               : options.modules) {
    builds.push_back({path, std::make_unique<hostsim::Module>(path)});
  }

  Host inputs;
  std::vector<Case> cases;
  const auto add = [&](std::vector<Case> more) {
    for (Case& c : more) {
      if (Selected(options, c.name)) cases.push_back(std::move(c));
    }
  };
  add(SmallCalls(inputs, builds));
  const bool anyTable = Selected(options, "strings") || Selected(options, "ints") ||
                        Selected(options, "doubles");
  if (anyTable) add(Tables(inputs, builds));
  bool anyCodec = false;
  for (const char* name : {"hex1", "hex16", "unhex1", "unhex16"}) anyCodec |= Selected(options, name);
  if (anyCodec) add(Codecs(builds));
  if (Selected(options, "table")) add({TableScaling(inputs, builds)});

  std::printf("Pinned to core %d; %d rounds; each side's fastest call.\n", core, options.rounds);
  for (std::size_t b = 0; b < builds.size(); ++b) {
    std::printf("build %zu: %s\n", b + 1, builds[b].path.c_str());
  }
  std::mt19937 random(std::random_device{}());
  for (Case& c : cases) {
    std::fprintf(stderr, "measuring %s ...\n", c.name.c_str());
    c.fastest = Alternate(c.sides, options.rounds, random);
  }

  // Every reference against the fastest this machine has given it before.
  FastestSeen seen(options.fastestSeen);
  std::map<std::string, double> overSeen;
  for (const Case& c : cases) {
    for (std::size_t s = 0; s < c.sides.size(); ++s) {
      if (c.sides[s].reference) overSeen[c.sides[s].name] = seen.Note(c.sides[s].name, c.fastest[s].ns);
    }
  }
  seen.Save();

  std::printf("\n| Work | Against | Goal | Measured | Met | Module | Reference | Phase of the reference |\n"
              "|---|---|---|---|---|---|---|---|\n");
  bool allMet = true;
  int slow = 0, references = 0;
  for (const Goal& goal : kGoals) {
    const auto c = std::find_if(cases.begin(), cases.end(),
                                [&](const Case& k) { return k.name == goal.caseName; });
    if (c == cases.end()) continue;
    const Fastest& module = c->fastest[0];
    const Fastest& reference = *c->Of(goal.reference);
    const double timeRatio = module.ns / reference.ns;
    double measured = timeRatio;
    std::string target = "report";
    bool met = true;
    if (goal.measure == Measure::kTimeAtMost) {
      met = timeRatio <= goal.limit;
      target = fmt::format("time <= {:.2f}", goal.limit);
    } else if (goal.measure == Measure::kThroughputAtLeast) {
      measured = (static_cast<double>(module.bytes) / module.ns) /
                 (static_cast<double>(reference.bytes) / reference.ns);
      met = measured >= goal.limit;
      target = fmt::format("MB/s >= {:.2f}", goal.limit);
    }
    allMet = allMet && met;
    const double over = overSeen[goal.reference];
    ++references;
    if (over > FastestSeen::kSlowPhase) ++slow;
    std::printf("| %s | %s | %s | %.3f | %s | %s | %s | %s |\n", c->work.c_str(), goal.reference,
                target.c_str(), measured,
                goal.measure == Measure::kReport ? "-" : (met ? "yes" : "NO"),
                Duration(module.ns).c_str(), Duration(reference.ns).c_str(), Phase(over).c_str());
  }

  const auto scaling = std::find_if(cases.begin(), cases.end(),
                                    [](const Case& k) { return k.name == "table"; });
  if (scaling != cases.end()) {
    double lo = HUGE_VAL, hi = 0;
    std::string perElement;
    for (std::size_t n : {std::size_t{1'000}, std::size_t{100'000}, std::size_t{10'000'000}}) {
      const double per = scaling->Of(ScaleSide(n, 0))->ns / static_cast<double>(n);
      lo = std::min(lo, per);
      hi = std::max(hi, per);
      perElement += fmt::format("{}{:.2f}", perElement.empty() ? "" : " / ", per);
    }
    const bool met = hi / lo <= kSpreadLimit;
    allMet = allMet && met;
    std::printf("| table notation per element at 10^3 / 10^5 / 10^7 (%s ns) | itself | "
                "largest/smallest <= %.2f | %.3f | %s | | | |\n",
                perElement.c_str(), kSpreadLimit, hi / lo, met ? "yes" : "NO");
    if (!options.chartData.empty()) {
      if (FILE* out = std::fopen(options.chartData.c_str(), "w")) {
        std::fprintf(out, "# elements ns_per_element (fastest of %d rounds)\n", options.rounds);
        for (std::size_t n : kScaleSizes) {
          std::fprintf(out, "%zu %.3f\n", n, scaling->Of(ScaleSide(n, 0))->ns / static_cast<double>(n));
        }
        std::fclose(out);
      }
    }
  }
  std::printf("\n%d of %d references measured in a slow phase (over %.0f %% slower than the "
              "fastest seen%s).\n",
              slow, references, (FastestSeen::kSlowPhase - 1) * 100,
              options.fastestSeen.empty() ? "; no --fastest_seen file given" : "");

  std::printf("\n| Side | Fastest call | Output bytes | MB/s |\n|---|---|---|---|\n");
  for (const Case& c : cases) {
    for (std::size_t s = 0; s < c.sides.size(); ++s) {
      const Fastest& f = c.fastest[s];
      std::printf("| %s | %s | %zu | %.1f |\n", c.sides[s].name.c_str(), Duration(f.ns).c_str(),
                  f.bytes, static_cast<double>(f.bytes) / f.ns * 1e3);
    }
  }
  if (builds.size() > 1) {
    std::printf("\n| Side | Build | Fastest call | Over build 1 |\n|---|---|---|---|\n");
    for (const Case& c : cases) {
      // The builds' sides stand together, one group a call (a table size has its own).
      std::size_t built = 0;
      for (std::size_t s = 0; s < c.sides.size(); ++s) {
        if (c.sides[s].reference) continue;
        const std::size_t b = built++ % builds.size();
        const std::size_t first = s - b;
        std::printf("| %s | %zu | %s | %.4f |\n", c.sides[s].name.c_str(), b + 1,
                    Duration(c.fastest[s].ns).c_str(), c.fastest[s].ns / c.fastest[first].ns);
      }
    }
  }

  ModuleSize size;
  if (ReadModuleSize(builds[0].path, size)) {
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
    std::printf("\nModule size: cannot read %s\n", builds[0].path.c_str());
  }
  std::printf("\n%s\n", allMet ? "Every goal measured here is met."
                               : "Some goals not met: see docs/performance.md.");
  return 0;
}

}  // namespace
}  // namespace vyx::bench

int main(int argc, char** argv) {
  vyx::bench::Options options;
  if (!vyx::bench::ParseOptions(argc, argv, options)) return 2;
  return vyx::bench::Run(options);
}
