#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/SweepResults.h"

// Pilots compared on their sweeps: the results files of several pilots (each file one
// pilot's sweep under one condition: run length, target, repaints, conditions, task and
// scenario), put side by side as a table of pilots x swept values for each condition.
// The swept input is the wind when a sweep has several wind speeds, else the first
// input of its grid; every other input of a grid splits the sweep into conditions, one
// per value.
//
// Without a task the score of a run is the 20 m station-keeping score (the mean
// distance to the target over the window that starts when the boat first comes within
// 20 m), counted only when the run covered its whole window, as the sweep's table
// counts it; lower is better. With a task (RunTask.h) it is the task's score, counted
// when the run has one, better the way the task's rule says. Each cell gives, over the runs scored, the mean,
// the median, the best (least), the worst (greatest) and a 95 % confidence interval of the mean by Student's
// t (mean +- t(0.975, n - 1) x s / sqrt(n), s the sample standard deviation; none with fewer than two runs
// scored).
//
// Where a pilot sailed the same runs as the first pilot (the same run numbers with the
// same skips, hence the same random sequences), the cell also gives the paired
// difference (pilot - first pilot) over the runs that both scored, with its own
// Student t interval. Each cell ranks its pilots by their mean (1: the best, the least
// or, where a higher score is better, the greatest; ties share the mean of their
// ranks; a pilot with no run scored, or without that value, takes the ranks after
// every pilot scored); the rank-sum adds a pilot's ranks over
// every cell of every condition, and over each condition alone.

namespace engine {

/// What one pilot's runs of one wind speed give. The numbers are NaN without a run scored.
struct CellStats {
  int runs = 0;    ///< Runs of that wind
  int scored = 0;  ///< Of them, runs whose whole 20 m window was covered
  double mean = 0, median = 0, best = 0, worst = 0;
  double low = 0, high = 0;  ///< 95 % interval of the mean; NaN with fewer than 2 scored
};

/// The paired difference of a pilot against the first pilot on the same runs.
struct PairedStats {
  int pairs = 0;  ///< Runs that both scored
  double mean = 0;
  double low = 0, high = 0;  ///< 95 % interval of the mean difference; NaN with fewer than 2 pairs
};

/// One pilot of the comparison: the boat's own autopilot, or a plug-in.
struct ComparedPilot {
  std::string name;        ///< "builtin", or the plug-in's name with its arguments ("hold-pilot:gain=0.2")
  std::string file;        ///< The plug-in's file; "" for the boat's own autopilot
  std::string sha256;      ///< SHA-256 of the plug-in's file; ""
  bool unchecked = false;  ///< Its lines are outside a file's CRC-32 (korvalen-sim 0.2.0)
};

/// One condition: the pilots' sweeps with the same run length, target, repaints,
/// conditions, task and scenario.
struct ComparedCondition {
  std::string text;                   ///< "60 s per run, target (100, 100), ..."
  std::string xLabel = "wind (m/s)";  ///< The swept input, with its unit
  std::string scoreText;              ///< The score and its rule: "the 20 m station-keeping score (m)"
  bool higherBetter = false;          ///< A higher score is better (a task's rule)
  bool task = false;                  ///< Scored by a task's rule
  std::vector<double> winds;          ///< Every swept value of any pilot, ascending
  std::vector<std::vector<std::optional<CellStats>>> cells;  ///< [pilot][wind]; none: no such sweep
  /// [pilot][wind], against pilot 0; none for pilot 0 and where the runs are not the same.
  std::vector<std::vector<std::optional<PairedStats>>> paired;
  std::vector<std::vector<double>> ranks;  ///< [pilot][wind]
  std::vector<double> rankSum;             ///< [pilot], over this condition's winds
  std::vector<std::string> files;          ///< [pilot]: the file read; "" when none
};

/// The whole comparison.
struct Comparison {
  std::vector<ComparedPilot> pilots;          ///< In the order their files were first given
  std::vector<ComparedCondition> conditions;  ///< In the order they were first given
  std::vector<double> rankSum;                ///< [pilot], over every cell of every condition
  std::size_t cellsRanked = 0;                ///< Cells the rank-sum adds
};

/// The comparison of the given results files (`names` name them in messages). Throws
/// MergeError when a file is a shard (merge the shards first), or when two files are
/// the same pilot's under the same condition.
Comparison compareResults(const std::vector<SweepResults>& files, const std::vector<std::string>& names);

/// The comparison as text tables: the pilots, then per condition one row per wind
/// and pilot, then the rank-sums.
std::string comparisonTable(const Comparison& comparison);

/// A statistic as the tables show it: two decimals, "-" for NaN, never "-0.00".
std::string statText(double value);

/// An interval as the tables show it: "[low, high]", "-" when there is none.
std::string intervalText(double low, double high);

/// The quantile of Student's t with `df` degrees of freedom at probability p (0.5 < p < 1).
double studentQuantile(double p, int df);

/// Summary statistics of the scores (see CellStats), runs = scores.size() unless given;
/// the best is the greatest when a higher score is better.
CellStats cellStats(std::vector<double> scores, int runs, bool higherBetter = false);

}  // namespace engine
