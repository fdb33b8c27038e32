#pragma once

// Pilot plug-ins: shared libraries built against korvalen/pilot.h that steer the boat
// in place of its own autopilot. A PilotPlugin is the library, loaded once; every run
// makes its own PilotInstance from it. The tick that drives one is in Tick.h. Plug-ins
// of every version of the interface load: those of version 1 through the four
// functions they export, later ones through their descriptor.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "boat/Voilier.h"
#include "engine/PilotCall.h"
#include "engine/PilotVersion1.h"
#include "engine/Sensors.h"
#include "korvalen/pilot.h"

namespace engine {

/// A pilot plug-in that cannot be loaded or used; the message is one line.
class PilotError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// What names a pilot plug-in wherever runs are told or kept: summaries, tables,
/// plots, results files and recordings.
struct PilotIdentity {
  std::string file;      ///< The plug-in's file, as given, or the installed pilot's that a name found
  std::string args;      ///< Its arguments, "" when none
  std::string fileHash;  ///< SHA-256 of the file's bytes, 64 hexadecimal digits
  std::string given = {};  ///< The name its descriptor gives; "" from version 1, or not loaded

  /// The name its descriptor gives, or else the file's name without its folder and its
  /// ".so" ending: "circuit-pilot".
  std::string name() const;
  /// The name and the arguments, as --pilot takes them after the folder:
  /// "hold-pilot:gain=0.2", or "circuit-pilot" without arguments.
  std::string shown() const;
  /// Everything that names it, for a summary or a table: "hold-pilot:gain=0.2 (file
  /// ./hold-pilot.so, sha256 29ab...)".
  std::string described() const;
};

class PilotPlugin;

/// What a pilot sees besides the boat's own fields: the readings of the run's sensors
/// (null: none, the readings are the truth at `time`, in `flow`), and whether the
/// truth is hidden from it.
struct PilotSight {
  const SensorReadings* readings = nullptr;
  bool truthHidden = false;
  const Flow* flow = nullptr;  ///< The tick's wind direction and current, for the truth's apparent wind
  double time = 0;             ///< The time of the boat as the tick starts (s), for the truth's readings
};

/// One instance of a pilot plug-in: created with the plug-in's arguments, destroyed
/// with this object. Moved, or copied with copy() where the plug-in can; its calls
/// must not overlap.
class PilotInstance {
 public:
  PilotInstance(PilotInstance&& other) noexcept;
  PilotInstance& operator=(PilotInstance&& other) noexcept;
  PilotInstance(const PilotInstance&) = delete;
  PilotInstance& operator=(const PilotInstance&) = delete;
  ~PilotInstance();

  /// The pilot's command for the run's tick n that starts from `etat`, at simulated
  /// time `time` (s) since the instance began: the command comes filled with the level
  /// 0, the last tick's setpoints w1 and w2, and the boat's u1, u2, cap, q and capd,
  /// and the pilot changes what it answers. The call is this thread's PilotCall.
  /// A plug-in of version 2 on also finds the tick's wind direction and current
  /// (sight.flow; null: none) in its state; one of version 1 never sees them.
  /// `sight` is what the pilot sees besides the boat: the sensors' readings (none: the
  /// truth as readings) and whether the truth is hidden.
  korvalen_pilot_command command(const Voilier& etat, float dT, std::int64_t n, double time, float w1,
                                 float w2, const PilotSight& sight = {}) {
    korvalen_pilot_command c{
        sizeof(korvalen_pilot_command), 0, w1, w2, etat.u1, etat.u2, etat.cap, etat.q, etat.capd, 0};
    if (step_) [[likely]] {
      korvalen_pilot_state state;
      toState(etat, dT, state, sight.flow);
      toReadings(etat, sight, state);
      const PilotCallScope call(shownName_, "its step function", n);
      step_(instance_, &state, time, &c);
    } else {
      pilotv1::State state;
      toState(etat, dT, state);
      pilotv1::Command old{0, c.w1, c.w2, c.u1, c.u2, c.cap, c.q, c.capd};
      {
        const PilotCallScope call(shownName_, "korvalen_pilot_step", n);
        stepVersion1_(instance_, &state, time, &old);
      }
      c.level = old.level;
      c.w1 = old.w1;
      c.w2 = old.w2;
      c.u1 = old.u1;
      c.u2 = old.u2;
      c.cap = old.cap;
      c.q = old.q;
      c.capd = old.capd;
    }
    return c;
  }

  /// A new instance in this one's very state, through the plug-in's copy function:
  /// both then go on each on its own. Throws PilotError when the plug-in gives no copy
  /// function (no plug-in of version 1 does) or the copy fails.
  PilotInstance copy() const;

  /// Throws the PilotError of a command whose level, answered for tick n, is none of
  /// the interface's.
  [[noreturn]] void refuseLevel(std::int32_t level, std::int64_t n) const;

  /// The boat, the step and the step's conditions as a pilot sees them: the `flow`'s
  /// wind direction and current, or, without one (null), the north wind over still
  /// water, 0, 0, 0.
  static void toState(const Voilier& etat, float dT, korvalen_pilot_state& state, const Flow* flow = nullptr) {
    const Flow world = flow ? *flow : Flow{};
    // clang-format off
    state = {sizeof(korvalen_pilot_state),
             etat.x,        etat.y,      etat.theta,      etat.v,    etat.omega, etat.deltav, etat.deltag,
             etat.phi,      etat.dphi,   etat.derive,     etat.Jz,   etat.rg,    etat.rv,     etat.alphag,
             etat.alphav,   etat.alphaf, etat.alphatheta, etat.lm,   etat.V,     etat.m,      etat.hv,
             etat.alphaphi, etat.Jx,     etat.hp,         etat.kphi, etat.cap,   etat.q,      etat.xd,
             etat.yd,       etat.fg,     etat.fv,         etat.u1,   etat.u2,    etat.capd,   dT,
             world.windFrom, world.currentX, world.currentY,
             // The readings, which toReadings() fills.
             0, 0, {}, {}, {}, {}, {}, {}, {}, {}};
    // clang-format on
  }

  /// The readings into the state: the sensors' when `sight` has them, and then the
  /// truth that the pilot is not given as NaN; the truth itself, new, without sensors.
  static void toReadings(const Voilier& etat, const PilotSight& sight, korvalen_pilot_state& state);

  /// The same, as a plug-in of version 1 sees them.
  static void toState(const Voilier& etat, float dT, pilotv1::State& state) {
    state = {etat.x,        etat.y,      etat.theta,      etat.v,    etat.omega, etat.deltav, etat.deltag,
             etat.phi,      etat.dphi,   etat.derive,     etat.Jz,   etat.rg,    etat.rv,     etat.alphag,
             etat.alphav,   etat.alphaf, etat.alphatheta, etat.lm,   etat.V,     etat.m,      etat.hv,
             etat.alphaphi, etat.Jx,     etat.hp,         etat.kphi, etat.cap,   etat.q,      etat.xd,
             etat.yd,       etat.fg,     etat.fv,         etat.u1,   etat.u2,    etat.capd,   dT};
  }

 private:
  friend class PilotPlugin;
  PilotInstance(std::shared_ptr<const PilotPlugin> plugin, void* instance);

  std::shared_ptr<const PilotPlugin> plugin_;  // kept loaded while the instance lives
  void* instance_ = nullptr;
  korvalen_pilot_step_function step_ = nullptr;   // null for a plug-in of version 1
  pilotv1::StepFunction stepVersion1_ = nullptr;  // null from version 2 on
  const char* shownName_ = nullptr;  // the plug-in's name in messages, for PilotCall
};

/// The folder where the package installs its pilots, where --pilot finds one by its
/// name alone (see PilotPlugin::load()): the one beside the running program's
/// installation (PREFIX/bin's PREFIX/lib/korvalen/pilots, as the package lays them
/// out) where there is one, whatever prefix the files were installed under; otherwise
/// the one under the prefix the program was built for.
std::string installedPilotsFolder();

/// A pilot plug-in: its identity and, once loaded, its shared library. Load it once;
/// every run creates its own instance from it, on any thread.
class PilotPlugin : public std::enable_shared_from_this<PilotPlugin> {
 public:
  /// Loads "FILE" or "FILE:ARGS" (the first ':' ends the file name). A FILE without a
  /// '/' is taken in the current folder, not looked up on the library path; a name
  /// without a '/' and without ".so" that names no file there is an installed pilot,
  /// `installedPilots`/NAME.so ("hold-pilot"). The file is read once: its bytes are
  /// hashed, and the library is loaded from a private copy of those very bytes, so
  /// that the code that runs is the code the hash names whatever happens to the file
  /// later, and every load is a library of its own. Asks the plug-in for its
  /// descriptor with the newest version the program speaks (a plug-in of version 1:
  /// checks its version and structure sizes), and creates and destroys one instance
  /// to check the arguments. Throws PilotError, with one line that says why, when the
  /// file cannot be read or loaded, lacks a function, speaks no version the program
  /// speaks, or refuses the arguments, or when the file's name or the arguments hold a
  /// line break or another control character. What the plug-in or the system's loader says is
  /// repeated with its control characters escaped.
  static std::shared_ptr<const PilotPlugin> load(
      std::string_view fileAndArgs, const std::string& installedPilots = installedPilotsFolder());

  /// A plug-in named only, not loaded, as a results file names the pilot of its runs:
  /// it tells who steered, and create() refuses.
  static std::shared_ptr<const PilotPlugin> named(PilotIdentity identity);

  ~PilotPlugin();
  PilotPlugin(const PilotPlugin&) = delete;
  PilotPlugin& operator=(const PilotPlugin&) = delete;

  const PilotIdentity& identity() const { return identity_; }
  bool loaded() const { return library_ != nullptr; }
  /// The version of the interface it speaks with the program: 1, or its descriptor's;
  /// 0 when it is only named.
  std::uint32_t version() const { return version_; }
  /// Whether its instances can be copied: its descriptor gives a copy function.
  bool copyable() const { return copyInstance_ != nullptr; }

  /// A new instance, created with the arguments. Throws PilotError when the plug-in
  /// refuses them or is not loaded.
  PilotInstance create() const;

 private:
  friend class PilotInstance;
  PilotPlugin() = default;

  // Takes the functions and the name from the descriptor that `describe` gives, or
  // those a plug-in of version 1 exports; throws the PilotError of a plug-in that
  // cannot be used. `shown` names the file.
  void takeDescriptor(const korvalen_pilot_descriptor* (*describe)(std::uint32_t), const std::string& shown);
  void takeVersion1(const std::string& shown);

  PilotIdentity identity_;
  std::string shownName_;  // quoted(identity_.name()), for PilotCall
  int copy_ = -1;          // the private copy of the file's bytes, open while the library is loaded
  void* library_ = nullptr;
  std::uint32_t version_ = 0;
  // The names of its functions in messages: their own in version 1, their roles later.
  const char* createName_ = "korvalen_pilot_create";
  const char* destroyName_ = "korvalen_pilot_destroy";
  korvalen_pilot_create_function create_ = nullptr;
  korvalen_pilot_step_function step_ = nullptr;   // from version 2 on
  pilotv1::StepFunction stepVersion1_ = nullptr;  // version 1
  korvalen_pilot_destroy_function destroy_ = nullptr;
  korvalen_pilot_copy_function copyInstance_ = nullptr;  // optional, from version 2 on
};

}  // namespace engine
