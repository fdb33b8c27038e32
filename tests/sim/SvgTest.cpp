#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "SimTestSupport.h"
#include "XmlDocument.h"

namespace {

using simtest::readFile;
using simtest::runSim;
using simtest::TempDir;
using simtest::XmlElement;
using simtest::XmlReader;

const XmlElement* byId(const XmlElement& root, const std::string& id) {
  std::vector<const XmlElement*> found;
  root.collect([&](const XmlElement& e) { return e.attribute("id") == id; }, found);
  return found.size() == 1 ? found[0] : nullptr;
}

std::vector<const XmlElement*> all(const XmlElement& root, const std::string& name) {
  std::vector<const XmlElement*> found;
  root.collect([&](const XmlElement& e) { return e.name == name; }, found);
  return found;
}

// The line of the summary that starts with `label`, without the label.
std::string summaryLine(const std::string& summary, const std::string& label) {
  const auto at = summary.find(label);
  if (at == std::string::npos) return "(no " + label + ")";
  return summary.substr(at + label.size(), summary.find('\n', at) - at - label.size());
}

// The plot is well-formed XML and holds what a reader needs: the score in the title,
// one line per leg in the colour of its q, the target's square at the scale of the
// scale bar, the wind, where the boat started and ended.
TEST(Svg, ParsesAsXmlWithTheExpectedElements) {
  const TempDir dir;
  const std::vector<std::string> run = {"--duration", "600", "--target", "80,120"};
  auto args = run;
  args.insert(args.end(), {"--svg", dir.file("plot.svg")});
  const auto plotRun = runSim(args);
  ASSERT_EQ(plotRun.status, 0) << plotRun.err;
  const auto summaryRun = runSim(run);
  ASSERT_EQ(summaryRun.status, 0);
  const std::string& summary = summaryRun.out;

  std::unique_ptr<XmlElement> root;
  ASSERT_NO_THROW(root = XmlReader::parse(readFile(dir.file("plot.svg"))));
  EXPECT_EQ(root->name, "svg");
  EXPECT_EQ(root->attribute("xmlns"), "http://www.w3.org/2000/svg");

  // The title gives both scores as the summary does.
  const auto titles = all(*root, "title");
  ASSERT_EQ(titles.size(), 1u);
  const std::string score20 = summaryLine(summary, "station-keeping score, 20 m: ");
  const std::string score15 = summaryLine(summary, "station-keeping score, 15 m: ");
  const std::string scores = "score 20 m: " + score20.substr(0, score20.find(" (")) +
                             "; 15 m: " + score15.substr(0, score15.find(" ("));
  EXPECT_NE(titles[0]->text.find(scores), std::string::npos) << titles[0]->text << "\n" << scores;

  // One line per leg: as many as the leg changes plus the first leg; each leg's q
  // differs from the one before, and each q has a colour of its own.
  std::vector<const XmlElement*> legs;
  root->collect([](const XmlElement& e) { return e.name == "polyline" && e.attributes.count("data-q"); },
                legs);
  EXPECT_EQ(double(legs.size()), std::stod(summaryLine(summary, "leg changes: ")) + 1);
  std::map<std::string, std::string> colourOfQ;
  std::set<std::string> colours;
  std::string previousQ;
  for (const XmlElement* leg : legs) {
    const std::string q = leg->attribute("data-q");
    EXPECT_TRUE(q == "1" || q == "2" || q == "3" || q == "4") << q;
    EXPECT_NE(q, previousQ);
    previousQ = q;
    if (colourOfQ.emplace(q, leg->attribute("stroke")).second) colours.insert(leg->attribute("stroke"));
    EXPECT_EQ(leg->attribute("stroke"), colourOfQ[q]);
    EXPECT_NE(leg->attribute("points").find(' '), std::string::npos);  // at least two points
  }
  EXPECT_EQ(colours.size(), colourOfQ.size());
  EXPECT_GE(colourOfQ.size(), 3u);

  // The scale bar "M x,y V y H x2 V y" is `metres` long; at that scale the target's
  // square is 24 m wide, and the target point is at its centre.
  const XmlElement* scaleBar = byId(*root, "scale-bar");
  ASSERT_NE(scaleBar, nullptr);
  const auto barPaths = all(*scaleBar, "path");
  const auto barTexts = all(*scaleBar, "text");
  ASSERT_EQ(barPaths.size(), 1u);
  ASSERT_EQ(barTexts.size(), 1u);
  double x1, y1, y2, x2, y3;
  ASSERT_EQ(std::sscanf(barPaths[0]->attribute("d").c_str(), "M%lf,%lfV%lfH%lfV%lf", &x1, &y1, &y2, &x2, &y3),
            5);
  // "50 m" or, for long runs far from home, "20 km".
  const std::string& barText = barTexts[0]->text;
  const double metres = std::stod(barText) * (barText.ends_with(" km") ? 1000 : 1);
  ASSERT_GT(metres, 0);
  const double pxPerMetre = (x2 - x1) / metres;

  const XmlElement* square = byId(*root, "target-square");
  ASSERT_NE(square, nullptr);
  const double width = std::stod(square->attribute("width")), height = std::stod(square->attribute("height"));
  // Positions are written to a tenth of a pixel.
  const double tolerance = 0.2 / pxPerMetre;
  EXPECT_NEAR(width / pxPerMetre, 24, tolerance);
  EXPECT_NEAR(height / pxPerMetre, 24, tolerance);
  const XmlElement* targetPoint = byId(*root, "target-point");
  ASSERT_NE(targetPoint, nullptr);
  double cx, cy;
  ASSERT_EQ(std::sscanf(targetPoint->attribute("d").c_str(), "M%*f,%lfH%*fM%lf", &cy, &cx), 2);
  EXPECT_NEAR(cx, std::stod(square->attribute("x")) + width / 2, 0.15);
  EXPECT_NEAR(cy, std::stod(square->attribute("y")) + height / 2, 0.15);

  // The boat starts at (0, 1): 80 m west and 119 m south of the target.
  const XmlElement* start = byId(*root, "start");
  ASSERT_NE(start, nullptr);
  EXPECT_NEAR((std::stod(start->attribute("cx")) - cx) / pxPerMetre, -80, 3 * tolerance);
  EXPECT_NEAR((std::stod(start->attribute("cy")) - cy) / pxPerMetre, 119, 3 * tolerance);
  EXPECT_EQ(legs.front()->attribute("points").rfind(start->attribute("cx") + "," + start->attribute("cy"), 0),
            0u);
  EXPECT_NE(byId(*root, "end"), nullptr);

  // The wind, with its speed, and the key of the four legs.
  const XmlElement* wind = byId(*root, "wind");
  ASSERT_NE(wind, nullptr);
  const auto windTexts = all(*wind, "text");
  ASSERT_EQ(windTexts.size(), 1u);
  EXPECT_EQ(windTexts[0]->text, "wind 10 m/s");
  const XmlElement* legend = byId(*root, "legend");
  ASSERT_NE(legend, nullptr);
  EXPECT_EQ(all(*legend, "text").size(), 4u);
}

// The scale bar's length in pixels per metre.
double pixelsPerMetre(const XmlElement& root) {
  const XmlElement* scaleBar = byId(root, "scale-bar");
  if (scaleBar == nullptr) return 0;
  double x1, y1, y2, x2, y3;
  if (std::sscanf(all(*scaleBar, "path")[0]->attribute("d").c_str(), "M%lf,%lfV%lfH%lfV%lf", &x1, &y1, &y2,
                  &x2, &y3) != 5)
    return 0;
  const std::string& text = all(*scaleBar, "text")[0]->text;
  return (x2 - x1) / (std::stod(text) * (text.ends_with(" km") ? 1000 : 1));
}

// The centre of the cross of path data "M x-h,y-h L x+h,y+h M ..." (phase targets).
std::pair<double, double> crossCentre(const std::string& d) {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::sscanf(d.c_str(), "M%lf,%lfL%lf,%lf", &x0, &y0, &x1, &y1);
  return {(x0 + x1) / 2, (y0 + y1) / 2};
}

// Plots of one --extent are drawn at one scale, whatever their tracks, and a point of
// the area lands where the extent puts it; without it each plot has its own scale.
TEST(Svg, PlotsOfOneExtentShareOneScale) {
  const TempDir dir;
  const std::vector<std::vector<std::string>> runs = {
      {"--duration", "300", "--target", "80,120"},
      {"--duration", "900", "--target", "-40,30", "--wind", "6"}};
  std::vector<double> fitted, common;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    for (const bool extent : {false, true}) {
      auto args = runs[i];
      args.insert(args.end(), {"--svg", dir.file("p.svg")});
      if (extent) args.insert(args.end(), {"--extent", "-200,200,-100,200"});
      const auto result = runSim(args);
      ASSERT_EQ(result.status, 0) << result.err;
      const auto root = XmlReader::parse(readFile(dir.file("p.svg")));
      (extent ? common : fitted).push_back(pixelsPerMetre(*root));
      if (!extent) continue;
      // The frame is the extent's: 400 m by 300 m, the track cut at its edges.
      const XmlElement* frame = byId(*root, "plot-frame");
      ASSERT_NE(frame, nullptr);
      const double scale = std::stod(frame->attribute("width")) / 400;
      EXPECT_NEAR(std::stod(frame->attribute("height")) / 300, scale, 1e-9);
      ASSERT_NE(byId(*root, "plot-clip"), nullptr);
      // The target where the extent puts it: (x + 200, 200 - y) m from the frame's corner.
      const XmlElement* square = byId(*root, "target-square");
      const double cx = std::stod(square->attribute("x")) + std::stod(square->attribute("width")) / 2;
      const double cy = std::stod(square->attribute("y")) + std::stod(square->attribute("height")) / 2;
      const double tx = i == 0 ? 80 : -40, ty = i == 0 ? 120 : 30;
      EXPECT_NEAR(cx, std::stod(frame->attribute("x")) + (tx + 200) * scale, 0.15);
      EXPECT_NEAR(cy, std::stod(frame->attribute("y")) + (200 - ty) * scale, 0.15);
    }
  }
  EXPECT_NE(fitted[0], fitted[1]) << "the runs' own plots should differ in scale, or the test shows nothing";
  EXPECT_DOUBLE_EQ(common[0], common[1]);
}

// With --plot-details a scenario's plot numbers every target it moved to, marks on the
// track where each phase began, and gives the wind over the run; in conditions, the
// direction it came from, the arrow turned with it.
TEST(Svg, DetailsDrawEveryPhaseAndTheWindAsItWas) {
  const TempDir dir;
  const std::string scenario = std::string(KORVALEN_GOLDEN_DIR) + "/scenario.csv";
  const auto result = runSim({"--duration", "2400", "--wind", "8", "--skip", "3", "--scenario", scenario,
                              "--svg", dir.file("p.svg"), "--plot-details", "--csv", dir.file("log.csv")});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto root = XmlReader::parse(readFile(dir.file("p.svg")));
  // The title: the wind from 6 to 14 m/s (8, then 14 at 120 s, then 6 at 1500 s).
  const auto titles = all(*root, "title");
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_NE(titles[0]->text.find(", wind 6 to 14 m/s,"), std::string::npos) << titles[0]->text;
  EXPECT_EQ(all(*byId(*root, "wind"), "text")[0]->text, "wind 6 to 14 m/s");

  // Three phases, their targets where the scenario put them, relative to the first.
  std::vector<const XmlElement*> targets, starts;
  root->collect([](const XmlElement& e) { return e.attributes.count("data-phase") > 0; }, targets);
  root->collect([](const XmlElement& e) { return e.attributes.count("data-phase-start") > 0; }, starts);
  ASSERT_EQ(targets.size(), 3u);
  const double scale = pixelsPerMetre(*root);
  const auto first = crossCentre(targets[0]->attribute("d"));
  const double expected[][2] = {{100, 100}, {-60, 40}, {20, -80}};
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(targets[k]->attribute("data-phase"), std::to_string(k + 1));
    const auto [x, y] = crossCentre(targets[k]->attribute("d"));
    EXPECT_NEAR((x - first.first) / scale, expected[k][0] - 100, 0.5);
    EXPECT_NEAR((first.second - y) / scale, expected[k][1] - 100, 0.5);
  }
  // Phases 2 and 3 begin where the boat was at the start of ticks 6001 and 15001: the
  // log's rows 6000 and 15000 (the ends of the ticks before).
  const simtest::Csv log = simtest::readCsv(dir.file("log.csv"));
  ASSERT_EQ(starts.size(), 2u);
  const std::size_t rows[] = {5999, 14999};
  for (std::size_t k = 0; k < 2; ++k) {
    double bx = 0, by = 0;
    ASSERT_EQ(std::sscanf(starts[k]->attribute("d").c_str(), "M%lf,%lf", &bx, &by), 2);
    by += 6;  // the diamond's top is 6 px above its centre
    const double lx = std::stod(log.rows[rows[k]][log.column("x")]);
    const double ly = std::stod(log.rows[rows[k]][log.column("y")]);
    EXPECT_NEAR((bx - first.first) / scale, lx - 100, 0.5) << "phase " << k + 2;
    EXPECT_NEAR((first.second - by) / scale, ly - 100, 0.5) << "phase " << k + 2;
  }

  // In conditions: the wind from the east blows west, the arrow pointing left, with the
  // details or without.
  for (const bool details : {true, false}) {
    std::vector<std::string> args = {"--duration", "60", "--wind-direction", "90", "--svg", dir.file("e.svg")};
    if (details) args.push_back("--plot-details");
    const auto east = runSim(args);
    ASSERT_EQ(east.status, 0) << east.err;
    const auto eastRoot = XmlReader::parse(readFile(dir.file("e.svg")));
    const XmlElement* wind = byId(*eastRoot, "wind");
    ASSERT_NE(wind, nullptr);
    EXPECT_EQ(all(*wind, "text")[0]->text, "wind 10 m/s from 90°") << details;
    double tailX, tailY, headX, headY;
    ASSERT_EQ(std::sscanf(all(*wind, "path")[0]->attribute("d").c_str(), "M%lf,%lfL%lf,%lf", &tailX, &tailY,
                          &headX, &headY),
              4);
    EXPECT_LT(headX, tailX - 30) << details;
    EXPECT_NEAR(headY, tailY, 0.15) << details;
  }
}

// The reader used above refuses what is not well-formed, so that its verdict counts.
TEST(Svg, TheXmlReaderRefusesMalformedDocuments) {
  for (const char* bad : {"<svg><g></svg>", "<svg a=\"1\" a=\"2\"/>", "<svg>&nbsp;</svg>", "<svg>a & b</svg>",
                          "<svg x=1/>", "<svg/><svg/>", "<svg>", "text<svg/>", "<svg><a></b></svg>"})
    EXPECT_THROW(XmlReader::parse(bad), std::runtime_error) << bad;
  EXPECT_NO_THROW(
      XmlReader::parse("<?xml version=\"1.0\"?>\n<svg a='1'><!-- c --><g>&lt;&#176;</g></svg>\n"));
}

}  // namespace
