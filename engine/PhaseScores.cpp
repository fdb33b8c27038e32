#include "engine/PhaseScores.h"

#include "engine/NumberText.h"
#include "engine/RunSettings.h"

namespace engine {

std::string PhaseScores::text() const {
  std::string out;
  for (std::size_t i = 0; i < phases_.size(); ++i) {
    const Phase& p = phases_[i];
    // Tick n starts at (n - 1) / 10 s; the time to come within range runs from the
    // start of the phase's first tick to the end of the tick of entry.
    out += "phase " + std::to_string(i + 1) + ", from t = " + shortest(tickTime(p.firstTick - 1)) +
           " s, target (" + shortest(p.targetX) + ", " + shortest(p.targetY) + "): ";
    if (p.score.reached())
      out += "within " + fixed(p.score.radius(), 0) + " m after " +
             shortest(tickTime(p.score.entryTick() - p.firstTick + 1)) + " s, score " +
             describeScore(p.score) + "\n";
    else
      out += describeScore(p.score) + " (" + fixed(p.score.radius(), 0) + " m)\n";
  }
  return out;
}

}  // namespace engine
