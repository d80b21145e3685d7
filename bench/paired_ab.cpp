// A/B of module builds, call by call: each round calls every build on the same table,
// in a fresh random order, so that all builds see the same phase of the machine. On the
// virtual machines we measure on, speed drifts by tens of percent within seconds, which
// repetitions half a second long cannot pair up; single calls can. "rapidjson" in place
// of a build is the peer writing the same values, and the first build's throughput
// over the peer's is then given round by round.
//
//   vyx_paired_ab ints|doubles|strings ROUNDS a.so b.so ... [rapidjson]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_data.h"
#include "hostsim/control.h"
#include "hostsim/host.h"
#include "hostsim/module.h"

namespace {

using vyx::ValueCell;
using vyx::hostsim::Host;

double Quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5)];
}

struct Timed {
  double ms;
  std::size_t bytes;
};

// One call of fmt("{}", table); the result is freed with its host, untimed.
Timed CallModule(vyx::ScriptFunction fmt, ValueCell format, ValueCell table) {
  auto host = std::make_unique<Host>();
  ValueCell arguments[2] = {format, table};
  ValueCell result = Host::Nil();
  const auto start = std::chrono::steady_clock::now();
  const std::int32_t code = fmt(host.get(), arguments, 2, &result);
  const auto stop = std::chrono::steady_clock::now();
  if (code != 1) throw std::runtime_error("the call failed");
  return {std::chrono::duration<double, std::milli>(stop - start).count(),
          static_cast<std::size_t>(Host::TextLength(result))};
}

template <typename T>
Timed CallRapidJson(const std::vector<T>& values) {
  const auto start = std::chrono::steady_clock::now();
  const std::size_t bytes = vyx::bench::JsonArray(values);
  const auto stop = std::chrono::steady_clock::now();
  return {std::chrono::duration<double, std::milli>(stop - start).count(), bytes};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s ints|doubles|strings ROUNDS a.so b.so ... [rapidjson]\n",
                 argv[0]);
    return 2;
  }
  const std::string table = argv[1];
  const int rounds = std::atoi(argv[2]);
  vyx::bench::KeepFreedMemory();
  vyx::hostsim::RecordSizes(false);
  const auto& data = vyx::bench::TheData();
  const std::string peer = "rapidjson";
  // The table the module writes, and the same values for the peer.
  ValueCell cell = Host::Nil();
  Timed (*callPeer)() = nullptr;
  if (table == "ints") {
    cell = data.intTable;
    callPeer = [] { return CallRapidJson(vyx::bench::TheData().ints); };
  } else if (table == "doubles") {
    cell = data.doubleTable;
    callPeer = [] { return CallRapidJson(vyx::bench::TheData().doubles); };
  } else if (table == "strings") {
    cell = data.stringTable;
    callPeer = [] { return CallRapidJson(vyx::bench::TheData().strings); };
  }
  if (callPeer == nullptr || rounds < 1) {
    std::fprintf(stderr, "%s: no table \"%s\", or no rounds\n", argv[0], argv[1]);
    return 2;
  }
  Host formats;
  const ValueCell format = formats.Str("{}");

  // Each build from its own file: the loader keeps two copies of one library apart.
  std::vector<std::unique_ptr<vyx::hostsim::Module>> modules;
  std::vector<vyx::ScriptFunction> functions;  // null: the peer
  std::size_t peerAt = 0;                      // 0: no peer (the first is a build)
  for (int i = 3; i < argc; ++i) {
    if (argv[i] == peer) {
      if (i == 3) {
        std::fprintf(stderr, "%s: the first must be a build of the module\n", argv[0]);
        return 2;
      }
      peerAt = functions.size();
      functions.push_back(nullptr);
      continue;
    }
    modules.push_back(std::make_unique<vyx::hostsim::Module>(argv[i]));
    functions.push_back(modules.back()->Find("fmt"));
  }
  const auto call = [&](std::size_t b) {
    return functions[b] != nullptr ? CallModule(functions[b], format, cell) : callPeer();
  };
  const std::size_t builds = functions.size();
  std::vector<std::vector<double>> ms(builds);
  std::vector<std::size_t> bytes(builds);
  std::vector<std::size_t> order(builds);
  for (std::size_t b = 0; b < builds; ++b) order[b] = b;
  std::mt19937 random(7);
  for (int r = 0; r < rounds; ++r) {
    std::shuffle(order.begin(), order.end(), random);
    for (std::size_t b : order) {
      // The first call leaves the heap and the caches as this build leaves them, as the
      // calls before it would in a benchmark's loop; the second is timed.
      call(b);
      const Timed timed = call(b);
      ms[b].push_back(timed.ms);
      bytes[b] = timed.bytes;
    }
  }
  std::printf("%d rounds of fmt(\"{}\", %s table); ratio: this build's time over the first's,"
              " the same round\n", rounds, table.c_str());
  for (std::size_t b = 0; b < builds; ++b) {
    std::vector<double> ratio;
    for (int r = 0; r < rounds; ++r) ratio.push_back(ms[b][r] / ms[0][r]);
    std::printf("%-40s median %.3f ms (p10 %.3f, p90 %.3f)  ratio median %.4f (p10 %.4f, p90 %.4f)\n",
                argv[3 + b], Quantile(ms[b], 0.5), Quantile(ms[b], 0.1), Quantile(ms[b], 0.9),
                Quantile(ratio, 0.5), Quantile(ratio, 0.1), Quantile(ratio, 0.9));
  }
  if (peerAt != 0) {
    // The goal's measure: output bytes a second, the first build's over the peer's.
    std::vector<double> throughput;
    for (int r = 0; r < rounds; ++r) {
      throughput.push_back(static_cast<double>(bytes[0]) / ms[0][r] /
                           (static_cast<double>(bytes[peerAt]) / ms[peerAt][r]));
    }
    std::printf("MB/s of %s over %s's, the same round: median %.3f (p10 %.3f, p90 %.3f)\n",
                argv[3], peer.c_str(), Quantile(throughput, 0.5), Quantile(throughput, 0.1),
                Quantile(throughput, 0.9));
  }
  return 0;
}
