#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "boat/Voilier.h"
#include "korvalen/pilot.h"

namespace engine {

/// A pilot plug-in that cannot be loaded or used; the message is one line.
class PilotError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PilotPlugin;

/// One instance of a pilot plug-in, for one run: created with the plug-in's arguments,
/// destroyed with this object. Move-only.
class Pilot {
 public:
  Pilot(Pilot&& other) noexcept;
  Pilot& operator=(Pilot&& other) noexcept;
  Pilot(const Pilot&) = delete;
  Pilot& operator=(const Pilot&) = delete;
  ~Pilot();

  /// One simulation tick with the pilot in place of the built-in autopilot: the pilot
  /// sees the boat before the tick and the simulated time at its start (s); its cap, q
  /// and capd go into the boat, then the boat takes one step of dT at the pilot's
  /// level. w1 and w2 hold the last tick's setpoints on entry and this tick's on return
  /// (at the rate level, the values the pilot shows). Throws PilotError when the pilot
  /// answers with no level of the interface.
  void tick(Voilier& etat, float dT, double time, float& w1, float& w2) {
    korvalen_pilot_state state;
    toState(etat, dT, state);
    korvalen_pilot_command command{0, w1, w2, etat.u1, etat.u2, etat.cap, etat.q, etat.capd};
    step_(instance_, &state, time, &command);
    etat.cap = command.cap;
    etat.q = command.q;
    etat.capd = command.capd;
    w1 = float(command.w1);
    w2 = float(command.w2);
    if (command.level == KORVALEN_PILOT_SETPOINTS) [[likely]]
      etat.evolution(dT, w1, w2);
    else if (command.level == KORVALEN_PILOT_RATES)
      etat.evolutionWithRates(dT, command.u1, command.u2);
    else
      failLevel(command.level, time);
  }

  /// The boat and the step as a pilot sees them.
  static void toState(const Voilier& etat, float dT, korvalen_pilot_state& state) {
    state = {etat.x,        etat.y,      etat.theta,      etat.v,    etat.omega, etat.deltav, etat.deltag,
             etat.phi,      etat.dphi,   etat.derive,     etat.Jz,   etat.rg,    etat.rv,     etat.alphag,
             etat.alphav,   etat.alphaf, etat.alphatheta, etat.lm,   etat.V,     etat.m,      etat.hv,
             etat.alphaphi, etat.Jx,     etat.hp,         etat.kphi, etat.cap,   etat.q,      etat.xd,
             etat.yd,       etat.fg,     etat.fv,         etat.u1,   etat.u2,    etat.capd,   dT};
  }

 private:
  friend class PilotPlugin;
  using StepFunction = decltype(&korvalen_pilot_step);
  Pilot(std::shared_ptr<const PilotPlugin> plugin, void* instance);
  [[noreturn]] void failLevel(std::int32_t level, double time) const;

  std::shared_ptr<const PilotPlugin> plugin_;  // kept loaded while the instance lives
  void* instance_ = nullptr;
  StepFunction step_ = nullptr;
};

/// A pilot plug-in loaded from its shared library, with the arguments its instances are
/// created with. Load it once; every run creates its own Pilot from it, on any thread.
class PilotPlugin : public std::enable_shared_from_this<PilotPlugin> {
 public:
  /// Loads "FILE" or "FILE:ARGS" (the first ':' ends the file name). A FILE without a
  /// '/' is taken in the current folder, not looked up on the library path. Checks the
  /// interface's version and structure sizes, and creates and destroys one instance
  /// to check the arguments. Throws PilotError, with one line that says why, when the
  /// file cannot be read or loaded, lacks a function, was built against another
  /// interface, or refuses the arguments.
  static std::shared_ptr<const PilotPlugin> load(std::string_view fileAndArgs);

  ~PilotPlugin();
  PilotPlugin(const PilotPlugin&) = delete;
  PilotPlugin& operator=(const PilotPlugin&) = delete;

  const std::string& file() const { return file_; }  ///< FILE as given
  const std::string& args() const { return args_; }  ///< ARGS, "" when none
  /// The file's name without its folder and its ".so" ending: "circuit-pilot".
  const std::string& name() const { return name_; }
  /// SHA-256 of the file's bytes, 64 hexadecimal digits.
  const std::string& fileHash() const { return fileHash_; }

  /// A new instance, created with args(). Throws PilotError when the plug-in refuses.
  Pilot create() const;

 private:
  friend class Pilot;
  PilotPlugin() = default;

  std::string file_, args_, name_, fileHash_;
  void* library_ = nullptr;
  decltype(&korvalen_pilot_create) create_ = nullptr;
  decltype(&korvalen_pilot_step) step_ = nullptr;
  decltype(&korvalen_pilot_destroy) destroy_ = nullptr;
};

}  // namespace engine
