/*
 * Times the sides of a comparison by alternating them in shuffled rounds and keeping each side's
 * fastest per-call time, pins the process to one core, and keeps a per-machine record of fastest
 * times across runs. Alternate makes a fresh host for each warm-up and each timed batch.
 * FastestSeen reads its file only at construction and only when the file's first line names this
 * processor. Note compares against and lowers the record in memory; nothing reaches the file until
 * Save, which rewrites it whole.
 */
#include "bench/method.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <numeric>
#include <sstream>

#include <sched.h>

namespace vyx::bench {

// Every entry starts at HUGE_VAL, so a side's first timed batch always replaces it; the caller's
// generator drives the shuffles, so the same seed repeats the same order.
std::vector<Fastest> Alternate(const std::vector<Side>& sides, int rounds, std::mt19937& random) {
  std::vector<Fastest> fastest(sides.size());
  for (Fastest& f : fastest) f.ns = HUGE_VAL;
  std::vector<std::size_t> order(sides.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  for (int r = 0; r < rounds; ++r) {
    std::shuffle(order.begin(), order.end(), random);
    for (std::size_t s : order) {
      const Side& side = sides[s];
      auto host = std::make_unique<hostsim::Host>();
      side.run(*host, side.batch);
      // The warm-up host is destroyed here, so freeing its results happens before the clock
      // starts.
      host.reset();
      host = std::make_unique<hostsim::Host>();
      const auto start = std::chrono::steady_clock::now();
      const std::size_t bytes = side.run(*host, side.batch);
      const auto stop = std::chrono::steady_clock::now();
      // One call's time is the batch's time over its size: a batch of 100 taking 50,000 ns gives
      // 500 ns.
      const double ns = std::chrono::duration<double, std::nano>(stop - start).count() / side.batch;
      fastest[s].ns = std::min(fastest[s].ns, ns);
      // Bytes come from whichever round ran last, not from the fastest one.
      fastest[s].bytes = bytes;
    }
  }
  return fastest;
}

bool PinToCore(int core) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(core, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0;
}

int LastAllowedCore() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  // The loop stops before core 0, so core 0 is returned both when it is the only allowed core and
  // when no bit is set.
  for (int core = CPU_SETSIZE - 1; core > 0; --core) {
    if (CPU_ISSET(core, &set)) return core;
  }
  return 0;
}

namespace {

// Times from another processor say nothing about this one.
std::string MachineName() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    // The text after the colon keeps its leading space, the same shape as the fallback below, so
    // the "# machine:" header needs no separator.
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 1);
  }
  return " unknown";
}

}  // namespace

FastestSeen::FastestSeen(std::string path) : path_(std::move(path)), machine_(MachineName()) {
  if (path_.empty()) return;
  std::ifstream in(path_);
  std::string line;
  // A file naming another processor is ignored entirely, and Save then overwrites it with this
  // machine's name.
  if (!std::getline(in, line) || line != "# machine:" + machine_) return;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name;
    double ns = 0;
    // Lines that fail to parse or carry a time of zero or less are dropped.
    if (fields >> name >> ns && ns > 0) fastest_[name] = ns;
  }
}

double FastestSeen::Note(const std::string& name, double ns) {
  const auto seen = fastest_.find(name);
  if (seen == fastest_.end()) {
    fastest_[name] = ns;
    // A first sighting is only recorded; NaN fails every comparison against kSlowPhase.
    return NAN;
  }
  // For example, 110 ns against 100 ns seen gives 1.10, and the record stays at 100.
  const double over = ns / seen->second;
  seen->second = std::min(seen->second, ns);
  return over;
}

void FastestSeen::Save() const {
  if (path_.empty()) return;
  std::ofstream out(path_);
  out << "# machine:" << machine_ << '\n';
  for (const auto& [name, ns] : fastest_) out << name << ' ' << ns << '\n';
}

}  // namespace vyx::bench
