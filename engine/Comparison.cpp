#include "engine/Comparison.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include "engine/Conditions.h"
#include "engine/NumberText.h"
#include "engine/PilotPlugin.h"
#include "engine/QuotedText.h"
#include "engine/RunTask.h"
#include "engine/Scenario.h"
#include "engine/TextTable.h"
#include "engine/TrackScore.h"

namespace engine {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The regularized incomplete beta function I_x(a, b), by its continued fraction
// (modified Lentz), on the side of x where the fraction converges fast.
double incompleteBeta(double a, double b, double x) {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  if (x > (a + 1) / (a + b + 2)) return 1 - incompleteBeta(b, a, 1 - x);
  const double front =
      std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) + b * std::log1p(-x)) /
      a;
  constexpr double kTiny = 1e-300;
  double c = 1, d = 1 - (a + b) * x / (a + 1);
  if (std::fabs(d) < kTiny) d = kTiny;
  d = 1 / d;
  double f = d;
  for (int m = 1; m <= 300; ++m) {
    for (int half = 0; half < 2; ++half) {
      const double numerator = half == 0 ? m * (b - m) * x / ((a + 2 * m - 1) * (a + 2 * m))
                                         : -(a + m) * (a + b + m) * x / ((a + 2 * m) * (a + 2 * m + 1));
      d = 1 + numerator * d;
      if (std::fabs(d) < kTiny) d = kTiny;
      c = 1 + numerator / c;
      if (std::fabs(c) < kTiny) c = kTiny;
      d = 1 / d;
      f *= c * d;
      if (half == 1 && std::fabs(c * d - 1) < 1e-15) return front * f;
    }
  }
  return front * f;
}

// P(T <= t) for Student's t with df degrees of freedom, t >= 0.
double studentCdf(double t, int df) {
  const double v = df;
  return 1 - 0.5 * incompleteBeta(v / 2, 0.5, v / (v + t * t));
}

// Mean and 95 % interval of the values (in the given order); the interval is NaN
// with fewer than two values.
void meanAndInterval(const std::vector<double>& values, double& mean, double& low, double& high) {
  const std::size_t n = values.size();
  mean = low = high = kNaN;
  if (n == 0) return;
  double sum = 0;
  for (double v : values) sum += v;
  mean = sum / double(n);
  if (n < 2) return;
  double squares = 0;
  for (double v : values) squares += (v - mean) * (v - mean);
  const double half =
      studentQuantile(0.975, int(n - 1)) * std::sqrt(squares / double(n - 1)) / std::sqrt(double(n));
  low = mean - half;
  high = mean + half;
}

// What a file's runs give for one swept value: per run number, its skip and its score
// (NaN when not scored).
struct WindRuns {
  std::vector<std::pair<int, std::int64_t>> runs;  // (run, skip), in order of run
  std::vector<double> scores;                      // NaN: not scored
};

// A run's score: the task's when the runs sailed one, else the 20 m score of a
// complete window; NaN when there is none.
double runScore(const RunSettings& base, const SweepRunResult& r) {
  if (base.task) return r.task.score ? *r.task.score : kNaN;
  return r.score20.reached() && r.score20.complete() ? r.score20.mean : kNaN;
}

// One condition's part of a file: its runs by swept value.
struct FilePart {
  RunSettings base;                // the other inputs of the grid set to the part's values
  std::string xLabel;              // the swept input
  std::map<double, WindRuns> byX;  // runs by swept value
};

// The swept input of a sweep: the wind when it has several speeds, else the grid's
// first input; -1 for the wind.
int sweptAxis(const WindSweep& sweep) {
  if (sweep.winds.size() > 1 || sweep.grid.empty()) return -1;
  return 0;
}

// The parts of a file: one per combination of the values of the grid's inputs other
// than the swept one (a single part without a grid).
std::vector<FilePart> fileParts(const SweepResults& file) {
  const WindSweep& sweep = file.sweep;
  const int x = sweptAxis(sweep);
  std::map<std::vector<double>, std::size_t> index;  // the other inputs' values -> part
  std::vector<FilePart> parts;
  const std::int64_t points = sweep.points();
  for (const SweepRunResult& r : file.results) {
    const std::int64_t point = r.number % points;
    std::vector<double> others;
    if (x >= 0) others.push_back(r.wind);
    for (std::size_t a = 0; a < sweep.grid.size(); ++a)
      if (int(a) != x) others.push_back(sweep.valueAt(point, a));
    const auto [at, added] = index.try_emplace(others, parts.size());
    if (added) {
      FilePart& part = parts.emplace_back();
      part.base = file.base;
      if (x >= 0) part.base.wind = r.wind;
      for (std::size_t a = 0; a < sweep.grid.size(); ++a)
        if (int(a) != x) setSweptInput(part.base, sweep.grid[a].input, sweep.valueAt(point, a));
      if (x < 0) {
        part.xLabel = "wind (m/s)";
      } else {
        const RunInput& input = runInput(sweep.grid[std::size_t(x)].input);
        part.xLabel =
            std::string(input.sweepName) + (input.unit.empty() ? "" : " (" + std::string(input.unit) + ")");
      }
    }
    WindRuns& w = parts[at->second].byX[x < 0 ? r.wind : sweep.valueAt(point, std::size_t(x))];
    w.runs.emplace_back(r.run, r.skip);
    w.scores.push_back(runScore(file.base, r));
  }
  return parts;
}

// The condition that a part's runs were made under, as the table says it. A sweep of
// one wind speed over other inputs names its wind.
std::string conditionText(const RunSettings& base, bool namesWind) {
  std::string text = shortest(tickTime(base.ticks)) + " s per run, ";
  if (namesWind) text += "wind " + shortest(base.wind) + " m/s, ";
  text += "target (" + shortest(base.targetX) + ", " + shortest(base.targetY) + "), " +
          std::to_string(base.repaintsPerTick) + " repaints per tick";
  if (const std::string conditions = conditionsText(base.conditions); !conditions.empty())
    text += ", " + conditions;
  if (base.task) text += ", task " + shownWhole(base.task->name);
  if (base.scenario) text += ", scenario " + shownWhole(base.scenario->path);
  return text;
}

// Ranks of the values, 1 for the least, ties sharing the mean of their ranks; NaN
// values take the ranks after every number, shared among them.
std::vector<double> ranksOf(const std::vector<double>& values) {
  std::vector<std::size_t> order(values.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  const auto key = [&](std::size_t i) {
    return std::isnan(values[i]) ? std::numeric_limits<double>::infinity() : values[i];
  };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
  std::vector<double> ranks(values.size());
  for (std::size_t i = 0; i < order.size();) {
    std::size_t j = i;
    while (j + 1 < order.size() && key(order[j + 1]) == key(order[i])) ++j;
    const double shared = (double(i + 1) + double(j + 1)) / 2;
    for (std::size_t k = i; k <= j; ++k) ranks[order[k]] = shared;
    i = j + 1;
  }
  return ranks;
}

}  // namespace

std::string statText(double value) {
  if (std::isnan(value)) return "-";
  const std::string text = fixed(value, 2);
  return text == "-0.00" ? "0.00" : text;
}

std::string intervalText(double low, double high) {
  if (std::isnan(low)) return "-";
  return std::string("[").append(statText(low)).append(", ").append(statText(high)).append("]");
}

double studentQuantile(double p, int df) {
  // Bisection on the distribution function: it rises strictly, and the quantile of
  // one degree of freedom at 0.9995 is below 640.
  double low = 0, high = 1e4;
  for (int i = 0; i < 200 && high - low > 1e-13 * high; ++i) {
    const double middle = (low + high) / 2;
    (studentCdf(middle, df) < p ? low : high) = middle;
  }
  return (low + high) / 2;
}

CellStats cellStats(std::vector<double> scores, int runs, bool higherBetter) {
  CellStats cell;
  cell.runs = runs;
  cell.scored = int(scores.size());
  meanAndInterval(scores, cell.mean, cell.low, cell.high);
  std::sort(scores.begin(), scores.end());
  const std::size_t n = scores.size();
  if (n == 0) {
    cell.median = cell.best = cell.worst = kNaN;
  } else {
    cell.median = n % 2 == 1 ? scores[n / 2] : (scores[n / 2 - 1] + scores[n / 2]) / 2;
    cell.best = higherBetter ? scores.back() : scores.front();
    cell.worst = higherBetter ? scores.front() : scores.back();
  }
  return cell;
}

Comparison compareResults(const std::vector<SweepResults>& files, const std::vector<std::string>& names) {
  Comparison comparison;
  std::map<std::string, std::size_t> pilotIndex, conditionIndex;
  std::vector<FilePart> parts;                                        // every file's parts
  std::vector<std::size_t> partFile;                                  // [part]: its file
  std::map<std::pair<std::size_t, std::size_t>, std::size_t> fileOf;  // (pilot, condition) -> part
  for (std::size_t i = 0; i < files.size(); ++i) {
    const SweepResults& file = files[i];
    if (file.sweep.shard.count > 1)
      throw MergeError(quotedWhole(names[i]) + " is shard " + std::to_string(file.sweep.shard.index) + "/" +
                       std::to_string(file.sweep.shard.count) +
                       " of its sweep: merge the shards first (korvalen-sim merge)");
    // A pilot is its file's bytes and its arguments, wherever its file sits.
    ComparedPilot pilot{"builtin", "", "", false};
    std::string pilotKey;
    if (file.base.pilot) {
      const PilotIdentity& id = file.base.pilot->identity();
      pilot = {id.shown(), id.file, id.fileHash, file.pilotLinesUnchecked};
      pilotKey = id.fileHash + "\n" + id.args;
    }
    const auto [p, newPilot] = pilotIndex.try_emplace(pilotKey, comparison.pilots.size());
    if (newPilot) comparison.pilots.push_back(pilot);
    comparison.pilots[p->second].unchecked =
        comparison.pilots[p->second].unchecked || file.pilotLinesUnchecked;

    // Each part of the file is the pilot's sweep under one condition.
    const bool namesWind = sweptAxis(file.sweep) >= 0;
    for (FilePart& part : fileParts(file)) {
      const std::string text = conditionText(part.base, namesWind);
      std::string conditionKey = text + "\n" + part.xLabel;
      if (part.base.task) conditionKey += "\n" + taskJson(part.base.task->task);
      for (std::size_t l = 1; l < file.sweepLines.size(); ++l)
        if (file.sweepLines[l].rfind("# grid: ", 0) != 0) conditionKey += "\n" + file.sweepLines[l];
      const auto [c, newCondition] = conditionIndex.try_emplace(conditionKey, comparison.conditions.size());
      if (newCondition) {
        ComparedCondition& condition = comparison.conditions.emplace_back();
        condition.text = text;
        condition.xLabel = part.xLabel;
        if (part.base.task) {
          condition.task = true;
          condition.higherBetter = higherIsBetter(part.base.task->task);
          // The rule's meaning says which way is better.
          condition.scoreText = "the score of task " + shownWhole(part.base.task->name) + ", " +
                                scoreMeaning(part.base.task->task);
        } else {
          condition.scoreText = "the 20 m station-keeping score (m), lower is better";
        }
      }
      const auto [f, newCell] = fileOf.try_emplace({p->second, c->second}, parts.size());
      if (!newCell)
        throw MergeError(quotedWhole(names[i]) + " and " + quotedWhole(names[partFile[f->second]]) +
                         " are both of pilot " + quotedWhole(pilot.name) +
                         " under the same condition: merge them first (korvalen-sim merge), or give one");
      parts.push_back(std::move(part));
      partFile.push_back(i);
    }
  }

  const std::size_t pilots = comparison.pilots.size();
  comparison.rankSum.assign(pilots, 0);
  for (std::size_t c = 0; c < comparison.conditions.size(); ++c) {
    ComparedCondition& condition = comparison.conditions[c];
    std::vector<std::map<double, WindRuns>> runs(pilots);
    std::set<double> winds;
    condition.files.assign(pilots, "");
    for (std::size_t p = 0; p < pilots; ++p) {
      const auto f = fileOf.find({p, c});
      if (f == fileOf.end()) continue;
      condition.files[p] = names[partFile[f->second]];
      runs[p] = parts[f->second].byX;
      for (const auto& [wind, _] : runs[p]) winds.insert(wind);
    }
    condition.winds.assign(winds.begin(), winds.end());
    const std::size_t windCount = condition.winds.size();
    condition.cells.assign(pilots, std::vector<std::optional<CellStats>>(windCount));
    condition.paired.assign(pilots, std::vector<std::optional<PairedStats>>(windCount));
    condition.ranks.assign(pilots, std::vector<double>(windCount, kNaN));
    condition.rankSum.assign(pilots, 0);
    for (std::size_t w = 0; w < windCount; ++w) {
      const double wind = condition.winds[w];
      std::vector<double> means(pilots, kNaN);
      for (std::size_t p = 0; p < pilots; ++p) {
        const auto found = runs[p].find(wind);
        if (found == runs[p].end()) continue;
        const WindRuns& mine = found->second;
        std::vector<double> scored;
        for (double s : mine.scores)
          if (!std::isnan(s)) scored.push_back(s);
        condition.cells[p][w] = cellStats(scored, int(mine.scores.size()), condition.higherBetter);
        // Ranked the least first: a higher score that is better is ranked by its negative.
        means[p] = condition.higherBetter ? -condition.cells[p][w]->mean : condition.cells[p][w]->mean;
        // Paired against the first pilot when both sailed the same runs.
        const auto first = runs[0].find(wind);
        if (p == 0 || first == runs[0].end() || first->second.runs != mine.runs) continue;
        std::vector<double> differences;
        for (std::size_t r = 0; r < mine.scores.size(); ++r)
          if (!std::isnan(mine.scores[r]) && !std::isnan(first->second.scores[r]))
            differences.push_back(mine.scores[r] - first->second.scores[r]);
        PairedStats paired;
        paired.pairs = int(differences.size());
        meanAndInterval(differences, paired.mean, paired.low, paired.high);
        condition.paired[p][w] = paired;
      }
      const std::vector<double> ranks = ranksOf(means);
      for (std::size_t p = 0; p < pilots; ++p) {
        condition.ranks[p][w] = ranks[p];
        condition.rankSum[p] += ranks[p];
        comparison.rankSum[p] += ranks[p];
      }
      ++comparison.cellsRanked;
    }
  }
  return comparison;
}

std::string comparisonTable(const Comparison& comparison) {
  const bool anyTask = std::any_of(comparison.conditions.begin(), comparison.conditions.end(),
                                   [](const ComparedCondition& c) { return c.task; });
  std::string out =
      std::string(
          anyTask ? "score: each condition's, named under it: a task's score over the runs that have one, "
                    "else the 20 m station-keeping score (m) over the runs that covered their whole window\n"
                  : "score: the 20 m station-keeping score (m), over the runs that covered their whole "
                    "window; lower is better\n") +
      "95 % interval: Student's t on the mean; diff: paired difference against " +
      shownWhole(comparison.pilots.front().name) + " on the same runs\n\npilots:\n";
  std::vector<std::vector<std::string>> pilotRows;
  for (const ComparedPilot& pilot : comparison.pilots)
    pilotRows.push_back({"  " + shownWhole(pilot.name),
                         pilot.file.empty() ? "the boat's own autopilot"
                                            : "file " + shownWhole(pilot.file) + ", sha256 " + pilot.sha256 +
                                                  (pilot.unchecked ? " (outside its file's CRC-32)" : "")});
  out += alignedColumns(pilotRows);
  for (std::size_t c = 0; c < comparison.conditions.size(); ++c) {
    const ComparedCondition& condition = comparison.conditions[c];
    out += "\ncondition " + std::to_string(c + 1) + ": " + condition.text + "\n";
    if (anyTask)
      out += "score: " + condition.scoreText + "\n";
    std::vector<std::vector<std::string>> rows{{condition.xLabel, "pilot", "scored", "mean", "median", "best",
                                                "worst", "95 % interval", "diff", "diff 95 % interval",
                                                "rank"}};
    for (std::size_t w = 0; w < condition.winds.size(); ++w)
      for (std::size_t p = 0; p < comparison.pilots.size(); ++p) {
        std::vector<std::string> row{shortest(condition.winds[w]), shownWhole(comparison.pilots[p].name)};
        const auto& cell = condition.cells[p][w];
        if (!cell) {
          row.insert(row.end(), {"no runs", "-", "-", "-", "-", "-"});
        } else {
          row.insert(row.end(), {std::to_string(cell->scored) + "/" + std::to_string(cell->runs),
                                 statText(cell->mean), statText(cell->median), statText(cell->best),
                                 statText(cell->worst), intervalText(cell->low, cell->high)});
        }
        const auto& paired = condition.paired[p][w];
        if (paired) {
          row.insert(row.end(), {statText(paired->mean), intervalText(paired->low, paired->high)});
        } else {
          row.insert(row.end(), {"-", "-"});
        }
        row.push_back(shortest(condition.ranks[p][w]));
        rows.push_back(std::move(row));
      }
    out += alignedColumns(rows);
  }
  out += "\nrank-sum over " + std::to_string(comparison.cellsRanked) +
         " cells (conditions x winds; lower is better)\n";
  std::vector<std::vector<std::string>> rows{{"pilot", "rank-sum"}};
  if (comparison.conditions.size() > 1)
    for (std::size_t c = 0; c < comparison.conditions.size(); ++c)
      rows.front().push_back("condition " + std::to_string(c + 1));
  for (std::size_t p = 0; p < comparison.pilots.size(); ++p) {
    std::vector<std::string> row{shownWhole(comparison.pilots[p].name), shortest(comparison.rankSum[p])};
    if (comparison.conditions.size() > 1)
      for (const ComparedCondition& condition : comparison.conditions)
        row.push_back(shortest(condition.rankSum[p]));
    rows.push_back(std::move(row));
  }
  return out + alignedColumns(rows);
}

}  // namespace engine
