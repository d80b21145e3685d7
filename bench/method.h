// The one way every speed figure is taken: in one process pinned to one core, the sides
// of a comparison (the module, its floor, its peers) alternated call by call in a fresh
// random order each round, each side's fastest call kept. On the shared virtual machines
// we measure on, speed drifts by tens of percent within seconds; calls side by side see
// the same phase, and the fastest call of many is the one least disturbed.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "hostsim/host.h"

namespace vyx::bench {

// Keeps a value the optimiser must treat as read and written: inputs stay unknown to the
// compiler, outputs stay computed.
inline void Escape(const void* p) { asm volatile("" : : "g"(p) : "memory"); }

// One side of a comparison. run makes batch calls back to back with host as the result's
// context and returns the bytes of the last output. Calls of well under a millisecond
// are timed in batches, so that the clock's own cost stays out.
struct Side {
  std::string name;
  int batch = 1;
  std::function<std::size_t(hostsim::Host& host, int batch)> run;
  bool reference = true;  // false for a build of the module measured against the others
};

struct Fastest {
  double ns = 0;          // the fastest timed batch over its size: one call
  std::size_t bytes = 0;  // output of a call
};

// rounds rounds; in each, every side in a fresh random order gets a fresh host and one
// untimed warm-up batch, then a fresh host again and one timed batch (hosts are made and
// dropped untimed, so no side times the freeing of another's results).
std::vector<Fastest> Alternate(const std::vector<Side>& sides, int rounds, std::mt19937& random);

// Pins the process to one core; false when it may not run there.
bool PinToCore(int core);
// The highest-numbered core the process may run on.
int LastAllowedCore();

// The fastest time seen for each reference on this machine, across runs, in a text file
// (one "name nanoseconds" a line, after a line naming the processor). A reference slower
// than that by more than kSlowPhase was measured in a slow phase of the machine.
class FastestSeen {
 public:
  static constexpr double kSlowPhase = 1.10;
  explicit FastestSeen(std::string path);  // an empty path keeps nothing
  // This run's fastest over the fastest seen before it (NaN when none), and keeps the
  // smaller of the two.
  double Note(const std::string& name, double ns);
  void Save() const;

 private:
  std::string path_, machine_;
  std::map<std::string, double> fastest_;
};

}  // namespace vyx::bench
