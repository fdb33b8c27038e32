/*
 * Renders a comparison as an SVG plot and as a self-contained HTML page. svgElement stacks one
 * panel per condition; each panel scales x over the condition's swept values and y from 0 to the
 * highest mean or interval end, then draws each pilot's translucent interval band, its mean line
 * (broken where a cell has no mean), dots with tooltips and a legend entry. comparisonReport
 * embeds that same SVG in a page with the score rule, the pilots, the settings, one table per
 * condition and the rank-sums. Every text taken from the comparison passes through markupEscaped
 * before it enters the markup. The drawing and the tables index cells, paired and ranks as
 * [pilot][wind], so each needs one row per pilot and one entry per swept value.
 */
#include "engine/ComparisonReport.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "engine/NumberText.h"
#include "engine/QuotedText.h"
#include "engine/SvgMarkup.h"

namespace engine {

namespace {

// One panel per condition.
constexpr double kWidth = 760, kPanelHeight = 420;
// Margins around the plot; kRight leaves room for the legend. The plot area is 760 - 70 - 190 =
// 500 wide and 420 - 44 - 56 = 320 high.
constexpr double kLeft = 70, kRight = 190, kTop = 44, kBottom = 56;

// Colours that stay apart for the colour-blind (Okabe and Ito), then again.
constexpr const char* kColours[] = {"#0072b2", "#d55e00", "#009e73", "#cc79a7",
                                    "#e69f00", "#56b4e9", "#000000", "#f0e442"};

// Cycles after eight pilots: pilot index 8 gets the same colour as index 0.
std::string colour(std::size_t pilot) { return kColours[pilot % (sizeof kColours / sizeof *kColours)]; }

std::string px(double v) { return fixed(v, 1); }

// A step of 1, 2 or 5 times a power of ten that cuts `span` into about `parts`.
double niceStep(double span, int parts) {
  // Example: span 23 in 5 parts gives raw 4.6 and power 1; 1 and 2 fall short, so 5. Span 0.37
  // gives raw 0.074 and power 0.01; 0.01, 0.02 and 0.05 all fall short, so the last line returns
  // 0.1. Both callers pass a positive span.
  const double raw = span / parts;
  const double power = std::pow(10, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0})
    if (m * power >= raw) return m * power;
  return 10 * power;
}

constexpr const char* kWindLabel = "wind (m/s)";

// A swept value as a point's tooltip says it: "wind 8 m/s", "current_x (m/s) 0.1".
std::string xValueText(const ComparedCondition& condition, double x) {
  // Only the exact wind label takes the "wind 8 m/s" form; any other label is put before the value
  // as it stands.
  if (condition.xLabel == kWindLabel) return "wind " + shortest(x) + " m/s";
  return condition.xLabel + " " + shortest(x);
}

// A panel's title above its plot: one line in the panel's width; a longer one (a task,
// conditions) in a smaller type, on two lines broken after a comma, the rest cut.
std::string titleElements(const std::string& title) {
  constexpr std::size_t kOneLine = 80, kSmallLine = 100;  // characters that fit
  const auto line = [](double y, double size, const std::string& text) {
    return "<text x=\"" + px(kLeft) + "\" y=\"" + px(y) + "\" font-size=\"" + px(size) +
           "\" font-weight=\"bold\">" + markupEscaped(text) + "</text>\n";
  };
  // size() counts bytes, so up to 80 bytes go on one line in 15 px type.
  if (title.size() <= kOneLine) return line(24, 15, title);
  // rfind from byte 99 finds the last ", " that starts at or before it, so the first line, which
  // keeps the comma, holds at most 100 bytes.
  std::size_t cut = title.rfind(", ", kSmallLine - 1);
  // A cut never splits a character of a name in UTF-8.
  const auto atCharacter = [](const std::string& text, std::size_t n) {
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
  };
  // A comma at byte 0 would leave a first line of just ",", so it does not count. Without a usable
  // comma the title is cut at byte 100, moved back off any UTF-8 continuation byte (10xxxxxx).
  const bool atComma = cut != std::string::npos && cut > 0;
  if (!atComma) cut = atCharacter(title, kSmallLine);
  const std::string first = title.substr(0, atComma ? cut + 1 : cut);
  // Starting two bytes past the cut drops the comma and the space after it.
  std::string rest = title.substr(atComma ? cut + 2 : cut);
  // A rest longer than 100 bytes keeps at most 97 bytes plus "...", 100 in all.
  if (rest.size() > kSmallLine) rest = rest.substr(0, atCharacter(rest, kSmallLine - 3)) + "...";
  return line(16, 12, first) + line(32, 12, rest);
}

// Draws one condition as a group shifted down by `top`; `index` numbers its title from 1.
std::string panel(const Comparison& comparison, const ComparedCondition& condition, std::size_t index,
                  double top) {
  std::string out = "<g class=\"panel\" transform=\"translate(0 " + px(top) + ")\">\n";
  out += titleElements("Condition " + std::to_string(index + 1) + ": " + condition.text);
  // The ranges: every wind, and from 0 to the highest mean or interval end.
  double xMin = condition.winds.empty() ? 0 : condition.winds.front();
  // With no swept values the axis runs from 0 to 1. A single value (xMin equal to xMax) is widened
  // by 1 on each side, so X never divides by zero.
  double xMax = condition.winds.empty() ? 1 : condition.winds.back();
  if (xMax - xMin < 1e-9) xMin -= 1, xMax += 1;
  // The y range takes each finite mean and upper interval end; NaNs from cells with no run scored
  // are skipped.
  double yMax = 0;
  for (const auto& row : condition.cells)
    for (const auto& cell : row)
      if (cell)
        for (double v : {cell->mean, cell->high})
          if (std::isfinite(v)) yMax = std::max(yMax, v);
  // When no value is finite and above zero, the axis still runs from 0 to 1.
  if (yMax <= 0) yMax = 1;
  const double yStep = niceStep(yMax, 5);
  // Rounds the top up to a whole step: a highest value of 23 gives step 5 and a top of 25. Y then
  // maps 0 to the plot's bottom edge and yMax to kTop.
  yMax = std::ceil(yMax / yStep) * yStep;
  const double plotW = kWidth - kLeft - kRight, plotH = kPanelHeight - kTop - kBottom;
  const auto X = [&](double w) { return kLeft + (w - xMin) / (xMax - xMin) * plotW; };
  const auto Y = [&](double s) { return kTop + plotH - s / yMax * plotH; };

  // Axes, grid and their labels.
  out += "<rect x=\"" + px(kLeft) + "\" y=\"" + px(kTop) + "\" width=\"" + px(plotW) + "\" height=\"" +
         px(plotH) + "\" fill=\"none\" stroke=\"#444\"/>\n";
  // The half-step slack keeps floating-point sums of yStep from missing the line at yMax.
  for (double s = 0; s <= yMax + yStep / 2; s += yStep) {
    out += "<line x1=\"" + px(kLeft) + "\" y1=\"" + px(Y(s)) + "\" x2=\"" + px(kLeft + plotW) + "\" y2=\"" +
           px(Y(s)) + "\" stroke=\"#ddd\"/>\n";
    // Labels are rounded to 1e-6, so a sum such as 0.30000000000000004 prints as 0.3.
    out += "<text x=\"" + px(kLeft - 6) + "\" y=\"" + px(Y(s) + 4) +
           "\" font-size=\"11\" text-anchor=\"end\">" + markupEscaped(shortest(std::round(s * 1e6) / 1e6)) +
           "</text>\n";
  }
  // Ticks start at the first multiple of the step at or above xMin. The 1e-9 slack keeps a tick
  // that lands on xMax.
  const double xStep = niceStep(xMax - xMin, 8);
  for (double w = std::ceil(xMin / xStep) * xStep; w <= xMax + xStep * 1e-9; w += xStep) {
    out += "<line x1=\"" + px(X(w)) + "\" y1=\"" + px(kTop + plotH) + "\" x2=\"" + px(X(w)) + "\" y2=\"" +
           px(kTop + plotH + 5) + "\" stroke=\"#444\"/>\n";
    out += "<text x=\"" + px(X(w)) + "\" y=\"" + px(kTop + plotH + 18) +
           "\" font-size=\"11\" text-anchor=\"middle\">" +
           markupEscaped(shortest(std::round(w * 1e6) / 1e6)) + "</text>\n";
  }
  out += "<text class=\"axis-label\" x=\"" + px(kLeft + plotW / 2) + "\" y=\"" + px(kPanelHeight - 16) +
         "\" font-size=\"13\" text-anchor=\"middle\">" + markupEscaped(condition.xLabel) + "</text>\n";
  // The y label is rotated to read upward along the left edge, and it names the score rule of this
  // condition.
  out += "<text class=\"axis-label\" transform=\"translate(18 " + px(kTop + plotH / 2) +
         ") rotate(-90)\" font-size=\"13\" text-anchor=\"middle\">" +
         markupEscaped(condition.task ? std::string("task score, ") + (condition.higherBetter ? "higher" : "lower") +
                                            " is better"
                                      : std::string("20 m score (m), lower is better")) +
         "</text>\n";

  // Per pilot: the band of its intervals, then the line of its means with a dot per wind.
  for (std::size_t p = 0; p < comparison.pilots.size(); ++p) {
    // condition.cells needs a row for every pilot.
    const auto& cells = condition.cells[p];
    std::vector<std::pair<double, double>> upper, lower;
    for (std::size_t w = 0; w < cells.size(); ++w)
      if (cells[w] && std::isfinite(cells[w]->low)) {
        upper.emplace_back(X(condition.winds[w]), Y(std::min(cells[w]->high, yMax)));
        lower.emplace_back(X(condition.winds[w]), Y(std::max(cells[w]->low, 0.0)));
      }
    // A band needs two points or more. The polygon runs left to right along the upper ends, then
    // back along the lower ones. Cells without an interval are passed over, so the band spans gaps
    // that the line leaves open.
    if (upper.size() > 1) {
      std::string points;
      for (const auto& [x, y] : upper) points += px(x) + "," + px(y) + " ";
      for (auto it = lower.rbegin(); it != lower.rend(); ++it)
        points += px(it->first) + "," + px(it->second) + " ";
      // Drops the trailing space.
      points.pop_back();
      out += "<polygon class=\"band\" points=\"" + points + "\" fill=\"" + colour(p) +
             "\" fill-opacity=\"0.18\" stroke=\"none\"/>\n";
    }
    // Earlier pilots' lines are wider, so that a line that another covers still shows.
    const std::string width = px(std::min(6.5, 2 + 1.5 * double(comparison.pilots.size() - 1 - p)));
    std::string line;
    for (std::size_t w = 0; w < cells.size(); ++w) {
      // A missing cell or a NaN mean ends the current polyline, so a gap shows as a break rather
      // than a joined segment.
      if (!cells[w] || !std::isfinite(cells[w]->mean)) {
        if (!line.empty())
          out += "<polyline class=\"pilot-line\" points=\"" + line + "\" fill=\"none\" stroke=\"" +
                 colour(p) + "\" stroke-width=\"" + width + "\"/>\n";
        line.clear();
        continue;
      }
      if (!line.empty()) line += " ";
      line += px(X(condition.winds[w])) + "," + px(Y(cells[w]->mean));
    }
    // Flushes the last segment.
    if (!line.empty())
      out += "<polyline class=\"pilot-line\" points=\"" + line + "\" fill=\"none\" stroke=\"" + colour(p) +
             "\" stroke-width=\"" + width + "\"/>\n";
    // Dots mark every finite mean, including lone points whose one-point polyline would not show.
    // The tooltip adds " m" only for the 20 m score.
    for (std::size_t w = 0; w < cells.size(); ++w)
      if (cells[w] && std::isfinite(cells[w]->mean))
        out += "<circle cx=\"" + px(X(condition.winds[w])) + "\" cy=\"" + px(Y(cells[w]->mean)) +
               "\" r=\"3\" fill=\"" + colour(p) + "\"><title>" +
               markupEscaped(comparison.pilots[p].name + ", " + xValueText(condition, condition.winds[w]) +
                             ": mean " + fixed(cells[w]->mean, 2) + (condition.task ? "" : " m")) +
               "</title></circle>\n";
    // Its entry in the legend.
    const double ly = kTop + 10 + double(p) * 20;
    // Legend entries are 20 px apart from kTop + 10 and use the same width as the pilot's line.
    // With three pilots the widths are 5, 3.5 and 2; from five pilots on, the first is capped at
    // 6.5.
    out += "<line x1=\"" + px(kWidth - kRight + 14) + "\" y1=\"" + px(ly) + "\" x2=\"" +
           px(kWidth - kRight + 38) + "\" y2=\"" + px(ly) + "\" stroke=\"" + colour(p) +
           "\" stroke-width=\"" + width + "\"/>\n";
    out += "<text class=\"legend\" x=\"" + px(kWidth - kRight + 44) + "\" y=\"" + px(ly + 4) +
           "\" font-size=\"12\">" + markupEscaped(shortened(comparison.pilots[p].name)) + "</text>\n";
  }
  // The band note goes one row below the last pilot's entry.
  const double ly = kTop + 10 + double(comparison.pilots.size()) * 20;
  out += "<text x=\"" + px(kWidth - kRight + 14) + "\" y=\"" + px(ly + 4) +
         "\" font-size=\"11\" fill=\"#555\">band: 95 % interval</text>\n";
  return out + "</g>\n";
}

// Whether every condition is scored and swept as a sweep of the wind without a task is.
bool windAndTwentyMetres(const Comparison& comparison) {
  // all_of is true for an empty list, so no conditions still gives the wind title.
  return std::all_of(comparison.conditions.begin(), comparison.conditions.end(),
                     [](const ComparedCondition& c) { return !c.task && c.xLabel == kWindLabel; });
}

std::string svgElement(const Comparison& comparison) {
  // The height is at least one panel even with no conditions. Panel c starts kPanelHeight x c
  // down.
  const double height = kPanelHeight * double(std::max<std::size_t>(1, comparison.conditions.size()));
  std::string out = svgOpening(kWidth, height,
                               windAndTwentyMetres(comparison) ? "Pilots compared: 20 m score against the wind"
                                                               : "Pilots compared: score against the swept input",
                               "white");
  for (std::size_t c = 0; c < comparison.conditions.size(); ++c)
    out += panel(comparison, comparison.conditions[c], c, kPanelHeight * double(c));
  return out + "</svg>\n";
}

// Numeric cells get class "n", which kStyle right-aligns with tabular figures.
std::string cell(const std::string& text, bool numeric = true) {
  return std::string(numeric ? "<td class=\"n\">" : "<td>") + markupEscaped(text) + "</td>";
}

// Inline CSS, so the page fetches nothing.
constexpr const char* kStyle =
    "body{font-family:sans-serif;margin:2em;color:#222;max-width:1100px}"
    "h1{font-size:1.5em}h2{font-size:1.2em;margin-top:1.6em}"
    "table{border-collapse:collapse;margin:.6em 0}"
    "th,td{border:1px solid #bbb;padding:.2em .5em}th{background:#eee;text-align:left}"
    "td.n{text-align:right;font-variant-numeric:tabular-nums}"
    "tr.first td{border-top:2px solid #666}"
    "code,pre{font-family:monospace;background:#f4f4f4}pre{padding:.6em;overflow-x:auto;white-space:pre-wrap}"
    "p.note{color:#555}";

}  // namespace

// shownWhole first escapes control characters and bytes that are not UTF-8, as the header states.
// The five markup characters then become references, so the output fits element text and both
// double- and single-quoted attribute values.
std::string markupEscaped(const std::string& text) {
  const std::string safe = shownWhole(text);
  std::string out;
  // The escaped text is at least as long as the input, so this reservation is a lower bound.
  out.reserve(safe.size());
  for (char c : safe) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string comparisonSvg(const Comparison& comparison) {
  // Only the standalone SVG gets the XML declaration; the HTML page embeds svgElement without it.
  return kXmlDeclaration + svgElement(comparison);
}

std::string comparisonReport(const Comparison& comparison, const std::string& command) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>Pilots compared</title>\n<style>" +
      std::string(kStyle) + "</style>\n</head>\n<body>\n<h1>Pilots compared</h1>\n";
  // Any task condition switches the opening to the general rule, since the conditions then differ
  // in score.
  const bool anyTask = std::any_of(comparison.conditions.begin(), comparison.conditions.end(),
                                   [](const ComparedCondition& c) { return c.task; });
  // Uses the first pilot's name as the pairing base, so the comparison needs at least one pilot.
  out +=
      std::string(anyTask ? "<p>Score: each condition's, named under it: a task's score over the runs that "
                            "have one, else the 20 m station-keeping score (m) over the runs that covered "
                            "their whole window. "
                          : "<p>Score: the 20 m station-keeping score (m): the mean distance to the target "
                            "over the window that starts when the boat first comes within 20 m, over the "
                            "runs that covered their whole window. Lower is better. ") +
      "The 95 % interval is Student's t on the mean; the difference is paired against " +
      markupEscaped(comparison.pilots.front().name) +
      " on the same runs (same run numbers and skips), over the runs both scored.</p>\n";

  out += "<h2>Pilots</h2>\n<table id=\"pilots\">\n<tr><th>pilot</th><th>file</th><th>sha256</th></tr>\n";
  // A pilot with an empty file is the boat's own autopilot. An empty hash shows "-", and unchecked
  // pilots are marked.
  for (const ComparedPilot& pilot : comparison.pilots)
    out += "<tr>" + cell(pilot.name, false) +
           cell(pilot.file.empty() ? "the boat's own autopilot" : pilot.file, false) + "<td><code>" +
           markupEscaped(pilot.sha256.empty() ? "-" : pilot.sha256) + "</code>" +
           (pilot.unchecked ? " (outside its file's CRC-32)" : "") + "</td></tr>\n";
  out += "</table>\n";

  out += "<h2>Settings</h2>\n<ul id=\"settings\">\n";
  for (std::size_t c = 0; c < comparison.conditions.size(); ++c) {
    const ComparedCondition& condition = comparison.conditions[c];
    out += "<li>Condition " + std::to_string(c + 1) + ": " + markupEscaped(condition.text) + "; files:";
    // files is indexed by pilot. An empty entry means that pilot has no sweep in this condition
    // and is left out.
    for (std::size_t p = 0; p < condition.files.size(); ++p)
      if (!condition.files[p].empty())
        out += " <code>" + markupEscaped(condition.files[p]) + "</code> (" +
               markupEscaped(comparison.pilots[p].name) + ")";
    out += "</li>\n";
  }
  // The command goes into <pre> escaped, so its quotes and angle brackets show as typed.
  out += "</ul>\n<p>Made again by:</p>\n<pre id=\"command\">" + markupEscaped(command) + "</pre>\n";

  out += std::string(windAndTwentyMetres(comparison) ? "<h2>Score against the wind</h2>"
                                                     : "<h2>Score against the swept input</h2>") +
         "\n<figure id=\"plot\">\n" + svgElement(comparison) + "</figure>\n";

  for (std::size_t c = 0; c < comparison.conditions.size(); ++c) {
    const ComparedCondition& condition = comparison.conditions[c];
    out += "<h2>Condition " + std::to_string(c + 1) + ": " + markupEscaped(condition.text) + "</h2>\n";
    // Only task conditions state their score here; the 20 m rule is already in the opening
    // paragraph.
    if (condition.task)
      out += "<p class=\"score\">Score: " + markupEscaped(condition.scoreText) + ".</p>\n";
    out +=
        "<table class=\"cells\">\n<tr><th>" + markupEscaped(condition.xLabel) + "</th><th>pilot</th><th>scored</th><th>mean</th>"
        "<th>median</th><th>best</th><th>worst</th><th>95 % interval</th><th>diff</th>"
        "<th>diff 95 % interval</th><th>rank</th></tr>\n";
    // Rows are grouped by swept value, with every pilot under each value. The first pilot's row
    // has class "first", which draws a heavier top border between groups.
    for (std::size_t w = 0; w < condition.winds.size(); ++w)
      for (std::size_t p = 0; p < comparison.pilots.size(); ++p) {
        out += p == 0 ? "<tr class=\"first\">" : "<tr>";
        out += cell(shortest(condition.winds[w])) + cell(comparison.pilots[p].name, false);
        const auto& stats = condition.cells[p][w];
        // Without stats, "no runs" fills the scored column and five dashes fill mean, median,
        // best, worst and interval, keeping the columns aligned.
        if (stats)
          out += cell(std::to_string(stats->scored) + "/" + std::to_string(stats->runs)) +
                 cell(statText(stats->mean)) + cell(statText(stats->median)) + cell(statText(stats->best)) +
                 cell(statText(stats->worst)) + cell(intervalText(stats->low, stats->high));
        else
          out += cell("no runs") + cell("-") + cell("-") + cell("-") + cell("-") + cell("-");
        // There is no paired value for the first pilot or where the runs differ from the first
        // pilot's, so those rows show dashes.
        const auto& paired = condition.paired[p][w];
        out += paired ? cell(statText(paired->mean)) + cell(intervalText(paired->low, paired->high))
                      : cell("-") + cell("-");
        // Tied ranks share their mean, so a rank may be 1.5; shortest prints it without trailing
        // zeros.
        out += cell(shortest(condition.ranks[p][w])) + "</tr>\n";
      }
    out += "</table>\n";
  }

  // cellsRanked counts the cells the rank-sum adds over all conditions.
  out +=
      "<h2>Rank-sum</h2>\n<p>Over " + std::to_string(comparison.cellsRanked) +
      " cells (conditions &times; winds): in each, the pilots ranked by their mean, 1 the least; ties share "
      "their ranks; a pilot without a run scored ranks last. Lower is better.</p>\n";
  out += "<table id=\"rank-sum\">\n<tr><th>pilot</th><th>rank-sum</th>";
  // Per-condition columns appear only with two or more conditions, since with one they would
  // repeat the total.
  if (comparison.conditions.size() > 1)
    for (std::size_t c = 0; c < comparison.conditions.size(); ++c)
      out += "<th>condition " + std::to_string(c + 1) + "</th>";
  out += "</tr>\n";
  for (std::size_t p = 0; p < comparison.pilots.size(); ++p) {
    out += "<tr>" + cell(comparison.pilots[p].name, false) + cell(shortest(comparison.rankSum[p]));
    if (comparison.conditions.size() > 1)
      for (const ComparedCondition& condition : comparison.conditions)
        out += cell(shortest(condition.rankSum[p]));
    out += "</tr>\n";
  }
  return out + "</table>\n</body>\n</html>\n";
}

}  // namespace engine
