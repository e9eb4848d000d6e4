// The suite's peak resident memory against a tool that floods both streams
// and against one whose every output is invalid UTF-8 just under the bound
// (which the checks quote after "got: "), at the default settings, with 1,
// 4 and 7 tests at once; each shown in MiB and as a multiple of the same
// suite's peak against the honest stand-in on one thread, measured in the
// same run. Memory, not time: each figure is the peak of one child suite
// run, taken by a measuring child of this program that starts nothing else.
// Exits with 1 when a peak reaches 1 GiB.
//
//   flood_bench                          (the whole table)
//   flood_bench --measure FAULT THREADS  (one run; prints its peak in bytes)
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/testing.h"

namespace {

constexpr std::uint64_t limit = std::uint64_t{1} << 30;

// One run of the faulty suite, started by this process alone, so the
// children's peak is that run's. Its tests fail, which is what is run here.
int measure(const std::string& fault, const std::string& threads) {
  auto tmp = platform::create_temp_dir();
  if (!tmp) {
    std::fprintf(stderr, "flood_bench: %s\n", tmp.error().describe().c_str());
    return 2;
  }
  platform::Command cmd{FLOOD_BENCH_SUITE,
                        {"--test-threads", threads},
                        {{"TMPDIR", tmp.value()},
                         {"TMP", tmp.value()},
                         {"TEMP", tmp.value()},
                         {"FAULTY_VORN_FAULT", fault}}};
  auto ran = platform::run_process(cmd, "");
  platform::remove_dir_all(tmp.value());
  if (!ran) {
    std::fprintf(stderr, "flood_bench: %s\n", ran.error().error.describe().c_str());
    return 2;
  }
  auto peak = platform::testing::children_peak_memory();
  if (!peak) {
    std::fprintf(stderr, "flood_bench: %s\n", peak.error().describe().c_str());
    return 2;
  }
  std::printf("%llu\n", static_cast<unsigned long long>(peak.value()));
  return 0;
}

// The peak of one run, through a measuring child.
std::uint64_t peak_of(const std::string& fault, int threads) {
  platform::Command cmd{FLOOD_BENCH_SELF, {"--measure", fault, std::to_string(threads)}, {}};
  auto ran = platform::run_process(cmd, "");
  if (!ran || ran.value().code != 0) {
    std::fprintf(stderr, "flood_bench: the measuring run failed: %s\n",
                 ran ? ran.value().err.c_str() : ran.error().error.describe().c_str());
    return 0;
  }
  return std::stoull(ran.value().out);
}

double mib(std::uint64_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

}  // namespace

int main(int argc, char** argv) {
  platform::init_process();
  platform::init_args(argc, argv);
  const std::vector<std::string>& args = platform::args();
  if (args.size() == 4 && args[1] == "--measure") return measure(args[2], args[3]);

  const std::uint64_t baseline = peak_of("", 1);
  if (baseline == 0) return 2;
  std::printf("baseline (honest tool, 1 test at once): %.1f MiB\n", mib(baseline));
  std::printf("%-26s %7s %12s %10s\n", "fault", "tests", "peak MiB", "x baseline");
  bool within = true;
  for (const char* fault : {"floods_both", "invalid_just_under_bound"}) {
    for (int threads : {1, 4, 7}) {
      const std::uint64_t peak = peak_of(fault, threads);
      if (peak == 0) return 2;
      std::printf("%-26s %7d %12.1f %10.1f\n", fault, threads, mib(peak),
                  static_cast<double>(peak) / static_cast<double>(baseline));
      within = within && peak < limit;
    }
  }
  if (!within) std::printf("a peak reached 1 GiB\n");
  return within ? 0 : 1;
}
