// SPDX-License-Identifier: MIT
// 64-byte encryptions from 1, 8 and 14 threads at once, the library beside
// the strongest code written on OpenSSL (baseline.cpp's Derivation::strongest:
// one cipher context kept per thread, OpenSSL's low-level SHA-256 and MD5),
// under three shapes of thread lifetime, in one process:
//   fresh      threads created for every sample;
//   kept       one set of threads for the whole run;
//   one_maker  the library's kept contexts released, then made again by one
//              thread that calls once on each CPU in turn, before workers
//              pinned one to a CPU (kept for the run) call.
// Each sample is about --sample-ms of calls on every thread; the two sides'
// samples alternate (library first in even pairs, baseline first in odd
// ones), and each cell gives the median of its paired ratios, library calls
// per second over the baseline's. The whole set repeats --runs times in the
// same process, so later runs meet contexts that earlier threads made. A
// thread makes one untimed call before a sample starts (the baseline makes
// its context there). After every run one thread makes 100,000 calls under
// the heap probe, which must see no allocation.
//
// Usage: vorelin_thread_bench [--runs N] [--pairs N] [--sample-ms N]
//        [--report-only]
// The exit status is 1 when a ratio misses --goal (0.9), unless
// --report-only; 2 on bad arguments or when the two sides disagree.

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "alloc_counter.h"
#include "api/vorelin.h"
#include "baseline.h"
#include "cipher/openssl_use.h"

namespace vorelin::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* password = "5f3a9c1e77d24b08";
constexpr std::size_t payload = 64;
constexpr std::uint32_t hexSize = VORELIN_AES_HEX_LENGTH(payload);
constexpr unsigned threadCounts[] = {1, 8, 14};
constexpr unsigned maxThreads = 14;

struct Options {
  int runs = 5;
  int pairs = 21;
  int sampleMs = 10;
  double goal = 0.9;
  bool reportOnly = false;
};

const std::uint8_t* Plain() {
  static const auto bytes = [] {
    std::vector<std::uint8_t> b(payload);
    for (std::size_t i = 0; i < payload; ++i) b[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return b;
  }();
  return bytes.data();
}

enum Side { library = 0, baselineSide = 1 };

void Call(Side side) {
  char out[hexSize + 1];
  const std::int32_t n = side == library ? Vorelin_AESEncrypt(password, Plain(), payload, out, hexSize)
                                         : baseline::AesEncrypt(password, Plain(), payload, out, hexSize,
                                                                baseline::Derivation::strongest);
  if (n != static_cast<std::int32_t>(hexSize)) std::abort();
}

bool Agree() {
  char a[hexSize + 1] = {}, b[hexSize + 1] = {};
  return Vorelin_AESEncrypt(password, Plain(), payload, a, hexSize) ==
             baseline::AesEncrypt(password, Plain(), payload, b, hexSize, baseline::Derivation::strongest) &&
         std::memcmp(a, b, sizeof(a)) == 0;
}

// The CPUs this process may run on, in order.
std::vector<int> AllowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    }
  }
  return cpus;
}

void PinTo(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
}

// What one sample's threads share.
struct Sample {
  std::atomic<unsigned> ready{0};
  std::atomic<bool> go{false};
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> calls{0};
};

// One thread's part of a sample: a warm-up call, then calls from go to stop.
void TakePart(Sample& sample, Side side) {
  Call(side);
  sample.ready.fetch_add(1);
  while (!sample.go.load(std::memory_order_acquire)) std::this_thread::yield();
  std::uint64_t n = 0;
  while (!sample.stop.load(std::memory_order_relaxed)) {
    for (int i = 0; i < 8; ++i) Call(side);
    n += 8;
  }
  sample.calls.fetch_add(n);
}

// Starts the sample once its threads are ready, and returns its seconds.
double Time(Sample& sample, unsigned threads, int sampleMs) {
  while (sample.ready.load() < threads) std::this_thread::yield();
  const Clock::time_point start = Clock::now();
  sample.go.store(true, std::memory_order_release);
  std::this_thread::sleep_for(std::chrono::milliseconds(sampleMs));
  sample.stop.store(true);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Calls per second, once every thread has added its calls.
double Rate(const Sample& sample, double seconds) {
  return static_cast<double>(sample.calls.load()) / seconds;
}

// Worker threads that last: each waits for a sample, takes part when its
// index is below the sample's thread count, and reports back.
class Pool {
 public:
  // Pins thread i to cpus[i % size] when pin.
  Pool(const std::vector<int>& cpus, bool pin) {
    for (unsigned i = 0; i < maxThreads; ++i) {
      threads_.emplace_back([this, i, &cpus, pin] {
        if (pin) PinTo(cpus[i % cpus.size()]);
        Serve(i);
      });
    }
  }
  ~Pool() {
    quit_.store(true);
    generation_.fetch_add(1);
    generation_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  double Run(Side side, unsigned threads, int sampleMs) {
    Sample sample;
    sample_ = &sample;
    side_ = side;
    threads_in_ = threads;
    finished_.store(0);
    generation_.fetch_add(1);
    generation_.notify_all();
    const double seconds = Time(sample, threads, sampleMs);
    for (unsigned done = finished_.load(); done < maxThreads; done = finished_.load()) finished_.wait(done);
    return Rate(sample, seconds);
  }

 private:
  void Serve(unsigned index) {
    unsigned seen = 0;
    for (;;) {
      generation_.wait(seen);
      seen = generation_.load();
      if (quit_.load()) return;
      if (index < threads_in_) TakePart(*sample_, side_);
      finished_.fetch_add(1);
      finished_.notify_all();
    }
  }

  std::vector<std::thread> threads_;
  std::atomic<unsigned> generation_{0};
  std::atomic<unsigned> finished_{0};
  std::atomic<bool> quit_{false};
  Sample* sample_ = nullptr;
  Side side_ = library;
  unsigned threads_in_ = 0;
};

double FreshSample(Side side, unsigned threads, int sampleMs) {
  Sample sample;
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < threads; ++i) workers.emplace_back([&sample, side] { TakePart(sample, side); });
  const double seconds = Time(sample, threads, sampleMs);
  for (std::thread& t : workers) t.join();
  return Rate(sample, seconds);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Cell {
  double library = 0;   // median calls per second
  double baseline = 0;  // median calls per second
  double ratio = 0;     // median of paired ratios
};

template <typename Sampler>
Cell Measure(const Options& options, unsigned threads, Sampler sampler) {
  std::vector<double> lib, base, ratios;
  for (int pair = 0; pair < options.pairs; ++pair) {
    double l = 0, b = 0;
    if (pair % 2 == 0) {
      l = sampler(library, threads);
      b = sampler(baselineSide, threads);
    } else {
      b = sampler(baselineSide, threads);
      l = sampler(library, threads);
    }
    lib.push_back(l);
    base.push_back(b);
    ratios.push_back(l / b);
  }
  return {Median(lib), Median(base), Median(ratios)};
}

// The library's kept contexts dropped and made again by one thread, which
// calls once on each of the first CPUs in turn.
void MakeContextsFromOneThread(const std::vector<int>& cpus) {
  std::thread maker([&cpus] {
    for (unsigned i = 0; i < maxThreads && i < cpus.size(); ++i) {
      PinTo(cpus[i]);
      Call(library);
    }
  });
  maker.join();
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

std::uint64_t AllocationsIn100kCalls() {
  Call(library);
  BeginHeapProbe();
  for (int i = 0; i < 100000; ++i) Call(library);
  return EndHeapProbe().allocations;
}

bool ParseInt(const char* text, int& out) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 1 || value > 100000) return false;
  out = static_cast<int>(value);
  return true;
}

bool Parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--report-only") {
      options.reportOnly = true;
    } else if (arg == "--runs" && hasValue) {
      if (!ParseInt(argv[++i], options.runs)) return false;
    } else if (arg == "--pairs" && hasValue) {
      if (!ParseInt(argv[++i], options.pairs)) return false;
    } else if (arg == "--sample-ms" && hasValue) {
      if (!ParseInt(argv[++i], options.sampleMs)) return false;
    } else if (arg == "--goal" && hasValue) {
      options.goal = std::strtod(argv[++i], nullptr);
    } else {
      return false;
    }
  }
  return true;
}

int Main(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, options)) {
    std::fprintf(stderr, "usage: vorelin_thread_bench [--runs N] [--pairs N] [--sample-ms N] [--goal R] "
                         "[--report-only]\n");
    return 2;
  }
  if (!Agree()) {
    std::fprintf(stderr, "library and baseline disagree on 64-byte encryption\n");
    return 2;
  }
  const std::vector<int> cpus = AllowedCpus();
  if (cpus.empty()) return 2;
  std::printf("64-byte encryption, library / strongest (median of %d paired %d ms samples per cell)\n",
              options.pairs, options.sampleMs);
  std::printf("allowed CPUs: %zu%s; load average at start: %s\n", cpus.size(),
              cpus.size() < maxThreads ? " (fewer than 14: pinned threads share CPUs)" : "",
              LoadAverage().c_str());
  const char* shapes[] = {"fresh", "kept", "one_maker"};
  // ratios[shape][threads] over the runs.
  std::vector<double> worst(9, std::numeric_limits<double>::infinity());
  bool allocationFree = true;
  for (int run = 1; run <= options.runs; ++run) {
    std::printf("\nrun %d (load average %s)\n%-10s %7s %12s %12s %7s\n", run, LoadAverage().c_str(), "shape",
                "threads", "library", "strongest", "ratio");
    for (int shape = 0; shape < 3; ++shape) {
      std::vector<Cell> cells;
      if (shape == 0) {
        for (const unsigned n : threadCounts) {
          cells.push_back(Measure(options, n, [&](Side side, unsigned threads) {
            return FreshSample(side, threads, options.sampleMs);
          }));
        }
      } else {
        if (shape == 2) {
          ReleaseKeptCipherState();  // no use is under way: every thread is idle
          MakeContextsFromOneThread(cpus);
        }
        Pool pool(cpus, shape == 2);
        for (const unsigned n : threadCounts) {
          cells.push_back(Measure(options, n, [&](Side side, unsigned threads) {
            return pool.Run(side, threads, options.sampleMs);
          }));
        }
      }
      for (std::size_t i = 0; i < cells.size(); ++i) {
        const Cell& c = cells[i];
        std::printf("%-10s %7u %10.2f M %10.2f M %7.3f\n", shapes[shape], threadCounts[i], c.library / 1e6,
                    c.baseline / 1e6, c.ratio);
        double& w = worst[static_cast<std::size_t>(shape) * 3 + i];
        w = std::min(w, c.ratio);
      }
    }
    if (HeapCounterActive()) {
      const std::uint64_t allocations = AllocationsIn100kCalls();
      std::printf("heap: %llu allocations in 100,000 calls\n", static_cast<unsigned long long>(allocations));
      allocationFree = allocationFree && allocations == 0;
    }
    std::fflush(stdout);
  }
  std::printf("\nlowest ratio over %d runs (goal >= %.2f)\n%-10s %7s %7s\n", options.runs, options.goal,
              "shape", "threads", "ratio");
  bool met = allocationFree;
  for (int shape = 0; shape < 3; ++shape) {
    for (std::size_t i = 0; i < 3; ++i) {
      const double w = worst[static_cast<std::size_t>(shape) * 3 + i];
      // A side with no calls in a sample (possible only at tiny sample times) has no ratio.
      std::printf("%-10s %7u %7.3f %s\n", shapes[shape], threadCounts[i], w,
                  !std::isfinite(w)   ? "no ratio"
                  : w >= options.goal ? "met"
                                      : "MISSED");
      met = met && std::isfinite(w) && w >= options.goal;
    }
  }
  std::printf("load average at end: %s\n", LoadAverage().c_str());
  return met || options.reportOnly ? 0 : 1;
}

}  // namespace
}  // namespace vorelin::bench

int main(int argc, char** argv) { return vorelin::bench::Main(argc, argv); }
