// Window benchmark: runs the real main window, maximized, for a while and prints how
// fast it draws and simulates.
//
//   bench_window [seconds] [--record FILE] [--pilot FILE[:ARGS]]   (default 60)
//
// With --record, the same window runs two spans of that length one after the other:
// the first as the program runs without arguments, the second recording its session
// into FILE as korvalen --record does, so that both sets of figures come from the
// same run. (The file then holds the second span's events only: it measures the
// cost of recording, it is not a session that korvalen-sim --replay reproduces.)
// With --pilot, a span follows in which the pilot steers the boat, as korvalen --pilot
// does: a plug-in, or a pilot written in Python (FILE.py), whose answered ticks are
// counted too (a tick that comes while the one before is still awaited is lost).
//
// The form's two clocks are re-bound, not changed: the display tick's timer calls
// TimerAffichageClock through a stopwatch, the simulation tick's timer calls
// TimerdTClock through a counter, and the panel's paint handler through a frame
// counter. Everything else runs as in the program.

#include <sys/resource.h>

#include <QEventLoop>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/CommandLine.h"
#include "app/Conduite.h"
#include "app/Recorder.h"
#include "app/ScriptPilot.h"
#include "engine/Tick.h"
#include "platform/Application.h"
#include "platform/Form.h"
#include "platform/OpenGLPanel.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long the window runs unless the first argument says otherwise (s).
constexpr double kDefaultSeconds = 60;

// Longest run the first argument may ask for: a day (s).
constexpr double kLongestSeconds = 24 * 3600;

// Display ticks expected per second, to size the sample buffer up front (1/s).
constexpr double kExpectedTicksPerSecond = 100;

// Milliseconds per second, kibibytes per mebibyte.
constexpr double kMillisecondsPerSecond = 1000;
constexpr double kKibPerMib = 1024;

// Seconds between two instants.
double secondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// User plus system CPU time of the process so far (s).
double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Peak resident memory of the process (MiB); Linux gives ru_maxrss in KiB.
double peakMemoryMib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / kKibPerMib;
}

// The value below which the given fraction of the samples lie (nearest rank).
double percentile(std::vector<double> samples, double fraction) {
  if (samples.empty()) return std::numeric_limits<double>::quiet_NaN();
  const auto rank = std::size_t(std::ceil(fraction * double(samples.size())));
  const std::size_t index = std::clamp<std::size_t>(rank, 1, samples.size()) - 1;
  std::nth_element(samples.begin(), samples.begin() + std::ptrdiff_t(index), samples.end());
  return samples[index];
}

// The run's duration from the first argument (s), or the default, the file of
// "--record FILE" and the plug-in of "--pilot FILE[:ARGS]".
bool parseArguments(int argc, char** argv, double& seconds, std::string& recordPath, std::string& pilot) {
  seconds = kDefaultSeconds;
  int next = 1;
  if (next < argc && std::string(argv[next]).rfind("--", 0) != 0) {
    char* end = nullptr;
    seconds = std::strtod(argv[next], &end);
    if (end == argv[next] || *end != '\0' || !(seconds > 0 && seconds <= kLongestSeconds)) return false;
    ++next;
  }
  for (; next < argc; next += 2) {
    const std::string option = argv[next];
    if (next + 1 == argc || (option != "--record" && option != "--pilot")) return false;
    (option == "--record" ? recordPath : pilot) = argv[next + 1];
  }
  return true;
}

// What one run counts, from the start of the measured span.
struct Counts {
  long frames = 0;                 ///< Frames painted to their end
  long simulationTicks = 0;        ///< Simulation ticks run
  std::vector<double> tickTimes;   ///< Duration of each display tick (ms)
  std::vector<double> paintTimes;  ///< Duration of each frame's paint handler, swap excluded (ms)
  bool measuring = false;          ///< True between the start and the end of the span
};

}  // namespace

int main(int argc, char** argv) {
  double seconds = 0;
  std::string recordPath, pilotArgument;
  if (!parseArguments(argc, argv, seconds, recordPath, pilotArgument)) {
    std::fprintf(
        stderr,
        "usage: %s [seconds] [--record FILE] [--pilot FILE[:ARGS]]   (more than 0, at most %g, default %g)\n",
        argv[0], kLongestSeconds, kDefaultSeconds);
    return 2;
  }
  std::unique_ptr<TRecorder> recorder;
  std::unique_ptr<engine::PluggedPilot> pilot;
  std::unique_ptr<TScriptPilot> script;
  if (!pilotArgument.empty()) {
    try {
      if (IsPythonPilot(pilotArgument))
        script = std::make_unique<TScriptPilot>(pilotArgument);
      else
        pilot = std::make_unique<engine::PluggedPilot>(engine::PilotPlugin::load(pilotArgument));
    } catch (const std::exception& error) {
      std::fprintf(stderr, "bench_window: %s\n", error.what());
      return 2;
    }
  }

  // The program's start-up: the application, the form, the window shown maximized.
  TApplication application(argc, argv);
  application.SetTitle("Korvalen");
  Form1 = new TForm1();
  platform::ShowMaximized(Form1);

  Counts counts;
  counts.tickTimes.reserve(std::size_t(seconds * kExpectedTicksPerSecond * 2));
  counts.paintTimes.reserve(std::size_t(seconds * kExpectedTicksPerSecond * 2));

  // Frames: the panel's paint handler, timed, and counted once it has run to its end.
  // The rest of a display tick's repaint is the buffer swap, where the renderer
  // rasterizes the frame and hands it to the display.
  const std::function<void(QObject*)> paint = Form1->OpenGLPanel1->OnPaint;
  Form1->OpenGLPanel1->OnPaint = [&counts, paint](QObject* Sender) {
    const Clock::time_point start = Clock::now();
    if (paint) paint(Sender);
    if (counts.measuring) {
      ++counts.frames;
      counts.paintTimes.push_back(secondsBetween(start, Clock::now()) * kMillisecondsPerSecond);
    }
  };

  // Display tick: the form's handler, timed from call to return.
  QObject::disconnect(Form1->TimerAffichage, &QTimer::timeout, nullptr, nullptr);
  QObject::connect(Form1->TimerAffichage, &QTimer::timeout, Form1, [&counts] {
    TApplication::Handle([&counts] {
      const Clock::time_point start = Clock::now();
      Form1->TimerAffichageClock(Form1->TimerAffichage);
      const double milliseconds = secondsBetween(start, Clock::now()) * kMillisecondsPerSecond;
      if (counts.measuring) counts.tickTimes.push_back(milliseconds);
    });
  });

  // Simulation tick: the form's handler, counted.
  QObject::disconnect(Form1->TimerdT, &QTimer::timeout, nullptr, nullptr);
  QObject::connect(Form1->TimerdT, &QTimer::timeout, Form1, [&counts] {
    TApplication::Handle([&counts] {
      Form1->TimerdTClock(Form1->TimerdT);
      if (counts.measuring) ++counts.simulationTicks;
    });
  });

  // One measured span: starts once the loop runs and ends after the given time.
  auto measureSpan = [&](const char* label) {
    // A loop of its own: QApplication::quit() would close the window.
    QEventLoop span;
    counts.frames = 0;
    counts.simulationTicks = 0;
    counts.tickTimes.clear();
    counts.paintTimes.clear();
    Clock::time_point wallStart;
    double cpuStart = 0;
    QTimer::singleShot(0, Form1, [&] {
      wallStart = Clock::now();
      cpuStart = cpuSeconds();
      counts.measuring = true;
    });
    const int spanMilliseconds = int(std::lround(seconds * kMillisecondsPerSecond));
    double wall = 0, cpu = 0;
    QTimer::singleShot(spanMilliseconds, Qt::PreciseTimer, Form1, [&] {
      counts.measuring = false;
      wall = secondsBetween(wallStart, Clock::now());
      cpu = cpuSeconds() - cpuStart;
      span.quit();
    });
    span.exec();

    // The figures.
    const QSize panel(Form1->OpenGLPanel1->Width(), Form1->OpenGLPanel1->Height());
    const QRect screen = Form1->screen()->geometry();
    std::printf("window benchmark%s: %.1f s, screen %d x %d, panel %d x %d px\n", label, wall, screen.width(),
                screen.height(), panel.width(), panel.height());
    std::printf("frames drawn per second:           %8.1f  (%ld frames)\n", double(counts.frames) / wall,
                counts.frames);
    std::printf("display ticks per second:          %8.1f  (%zu ticks)\n",
                double(counts.tickTimes.size()) / wall, counts.tickTimes.size());
    std::printf("display tick, median:              %8.2f ms\n", percentile(counts.tickTimes, 0.5));
    std::printf("display tick, 99th percentile:     %8.2f ms\n", percentile(counts.tickTimes, 0.99));
    std::printf("frame paint handler, median:       %8.2f ms  (swap excluded)\n",
                percentile(counts.paintTimes, 0.5));
    std::printf("simulated seconds per wall second: %8.3f  (%ld ticks of %g s)\n",
                double(counts.simulationTicks) * double(Form1->dT) / wall, counts.simulationTicks,
                double(Form1->dT));
    std::printf("CPU use (user + system) / wall:    %8.2f\n", cpu / wall);
    std::printf("peak memory (max RSS):             %8.1f MiB\n", peakMemoryMib());
  };

  measureSpan("");
  if (!recordPath.empty()) {
    try {
      // The benchmark's own scratch file, replaced; the window is up already.
      recorder = std::make_unique<TRecorder>(recordPath, true);
      recorder->Start();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "bench_window: %s\n", error.what());
      return 2;
    }
    Form1->Recording = recorder.get();
    measureSpan(", recording");
    Form1->Recording = nullptr;
  }
  if (pilot) {
    const std::string label = ", pilot " + pilot->plugin().identity().shown();
    Form1->Run.pilot() = std::move(*pilot);
    measureSpan(label.c_str());
    Form1->Run.pilot() = engine::Autopilot{};
  }
  if (script) {
    script->Attach(*Form1);
    const std::string label = ", pilot " + script->Shown() + " (Python)";
    const std::int64_t answered = script->Answered();
    measureSpan(label.c_str());
    std::printf("pilot's answered ticks:            %8lld\n",
                static_cast<long long>(script->Answered() - answered));
    Form1->ScriptPilot = nullptr;
    Form1->Run.pilot() = engine::Autopilot{};
  }

  delete Form1;
  Form1 = nullptr;
  script.reset();
  return 0;
}
