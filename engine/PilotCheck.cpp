#include "engine/PilotCheck.h"

#include <bit>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "boat/VoilierFields.h"
#include "engine/NumberText.h"
#include "engine/PilotPlugin.h"
#include "engine/QuotedText.h"
#include "engine/Run.h"
#include "engine/Simulation.h"
#include "engine/WindSweep.h"

namespace engine {

namespace {

// The digest of one tick's boat and setpoints: every value's bits, mixed (FNV-1a over
// 64-bit words), so that any changed bit changes it.
std::uint64_t tickDigest(const Voilier& etat, float w1, float w2) {
  constexpr std::uint64_t kPrime = 0x100000001b3;
  std::uint64_t digest = 0xcbf29ce484222325;
  const auto mix = [&](auto value) {
    digest = (digest ^ std::bit_cast<std::uint64_t>(double(value))) * kPrime;
  };
  forEachVoilierStateField([&](const char*, auto member) { mix(etat.*member); });
  mix(w1);
  mix(w2);
  return digest;
}

// Run r of the check, with its digests, tick by tick; a PilotError names the run and
// the tick.
std::vector<std::uint64_t> checkedRun(const RunSettings& base, int run) {
  RunSettings settings = base;
  settings.skip = sweepRunSkip(base, run);
  settings.conditions.run = run;
  std::vector<std::uint64_t> digests;
  digests.reserve(std::size_t(settings.ticks));
  try {
    simulate(
        settings,
        [&](std::int64_t, const Voilier& etat, float w1, float w2) {
          digests.push_back(tickDigest(etat, w1, w2));
        },
        [](std::int64_t) {});
  } catch (const PilotError& error) {
    throw PilotError("run " + std::to_string(run) + " of the check (skip " + std::to_string(settings.skip) +
                     "), " + tickNamed(std::int64_t(digests.size()) + 1) + ": " + error.what());
  }
  return digests;
}

}  // namespace

PilotCheck checkPilot(const RunSettings& settings) {
  PilotCheck check;
  check.ticks = settings.ticks;

  // First pass: the runs in order, one after the other on this thread.
  std::vector<std::vector<std::uint64_t>> inOrder;
  for (int run = 0; run < kCheckedRuns; ++run) inOrder.push_back(checkedRun(settings, run));

  // Second pass: the runs in reverse order, on two threads at once, each thread taking
  // every other run, so that each run follows other runs than before and has another
  // beside it.
  std::vector<std::vector<std::uint64_t>> reversed(kCheckedRuns);
  std::exception_ptr failure;
  std::mutex mutex;
  {
    std::vector<std::jthread> threads;
    for (int thread = 0; thread < 2; ++thread)
      threads.emplace_back([&, thread] {
        try {
          for (int run = kCheckedRuns - 1 - thread; run >= 0; run -= 2)
            reversed[std::size_t(run)] = checkedRun(settings, run);
        } catch (...) {
          const std::lock_guard lock(mutex);
          if (!failure) failure = std::current_exception();
        }
      });
  }
  if (failure) std::rethrow_exception(failure);

  // The first tick that differs, the runs taken in order.
  for (int run = 0; run < kCheckedRuns && check.deterministic; ++run) {
    const auto& first = inOrder[std::size_t(run)];
    const auto& second = reversed[std::size_t(run)];
    for (std::size_t n = 0; n < first.size(); ++n) {
      if (first[n] == second[n]) continue;
      check.deterministic = false;
      check.run = run;
      check.skip = sweepRunSkip(settings, run);
      check.firstTick = std::int64_t(n) + 1;
      break;
    }
  }
  return check;
}

std::string PilotCheck::text(const RunSettings& settings) const {
  const std::string pilot = "pilot " + quoted(settings.pilot->identity().shown());
  if (deterministic)
    return pilot + " is deterministic: " + std::to_string(kCheckedRuns) + " runs of " +
           std::to_string(ticks) +
           " ticks gave the same boat, tick for tick, run in order on one thread and in reverse order on " +
           "two threads at once\n";
  return pilot + " is not deterministic: run " + std::to_string(run) + " of the check (skip " +
         std::to_string(skip) + ") differs from tick " + std::to_string(firstTick) +
         " (t = " + shortest(tickTime(firstTick)) +
         " s) on between its pass in order on one thread and its pass in reverse order on two threads: " +
         "the pilot keeps state outside its instance (a global or static variable), and its sweeps, " +
         "shards and replays cannot be trusted\n";
}

}  // namespace engine
