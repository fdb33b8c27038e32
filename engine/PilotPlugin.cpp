#include "engine/PilotPlugin.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/FileHash.h"
#include "engine/NumberText.h"
#include "engine/QuotedText.h"
#include "engine/TextInput.h"

namespace engine {

namespace {

// Room for the reason a plug-in gives when it refuses its arguments.
constexpr std::size_t kErrorRoom = 256;

// The largest plug-in file read for its hash: far above any pilot's library.
constexpr std::size_t kMaxPilotMegabytes = 200;

// The versions of the interface the program speaks: every one up to its header's.
constexpr std::uint32_t kOldestVersion = 1;
constexpr std::uint32_t kNewestVersion = KORVALEN_PILOT_VERSION;

// The longest name a descriptor gives.
constexpr std::size_t kMaxNameBytes = 64;

// "version 2", or "versions 1 to 2".
std::string versions(std::uint32_t oldest, std::uint32_t newest) {
  if (oldest == newest) return "version " + std::to_string(oldest);
  return "versions " + std::to_string(oldest) + " to " + std::to_string(newest);
}

// What the program speaks, as a refusal ends: "; this program speaks versions 1 to 2".
std::string programSpeaks() {
  return "; this program speaks " + versions(kOldestVersion, kNewestVersion) + " of the pilot interface";
}

// A text from the plug-in or the system's loader, as a message repeats it: without
// the blanks and line ends that close it, every control character escaped, so that
// it stays on one line and a terminal shows it as it is.
std::string repeated(std::string_view text) {
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' || text.back() == '\t'))
    text.remove_suffix(1);
  return escaped(text);
}

// Whether the text holds a control character: it could not stay on one line of a
// summary, a results file or a recording.
bool hasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// The file that --pilot names: the name as given, or for a name alone ("hold-pilot",
// no folder and no ".so") that names nothing in the current folder, the installed
// pilot of that name.
std::string pilotFile(const std::string& given, const std::string& installedPilots) {
  if (given.find('/') != std::string::npos || given.find(".so") != std::string::npos) return given;
  struct stat here;
  if (lstat(given.c_str(), &here) == 0 || errno != ENOENT) return given;
  return installedPilots + "/" + given + ".so";
}

// The name under /proc by which the loader opens the private copy open as `fd`.
std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A private copy of `bytes`, sealed so that nothing can change it: a file in memory
// that no name reaches. Returns its descriptor, or -1 with errno set.
int privateCopy(std::string_view bytes) {
  int fd = -1;
#ifdef MFD_EXEC
  // Executable, said so where the system asks (it may refuse to map code otherwise).
  fd = memfd_create("korvalen-pilot", MFD_CLOEXEC | MFD_ALLOW_SEALING | MFD_EXEC);
  if (fd < 0 && errno != EINVAL) return -1;
#endif
  if (fd < 0) fd = memfd_create("korvalen-pilot", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const int error = written < 0 ? errno : ENOSPC;
      close(fd);
      errno = error;
      return -1;
    }
    bytes.remove_prefix(std::size_t(written));
  }
  // Sealed where the system allows it; the copy is private either way.
  fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
  return fd;
}

// What the system's loader said, with the copy's name under /proc given back as the
// user's file, and the copy's own name, which leads the text, left out.
std::string loaderSays(std::string text, const std::string& copyPath, const std::string& file) {
  if (text.rfind(copyPath + ": ", 0) == 0) text.erase(0, copyPath.size() + 2);
  for (std::size_t at = 0; (at = text.find(copyPath, at)) != std::string::npos; at += file.size())
    text.replace(at, copyPath.size(), file);
  return repeated(text);
}

}  // namespace

std::string installedPilotsFolder() {
  // The running program's folder, and from there the pilots' (a program installed
  // under PREFIX/bin, or the interpreter of the Python module installed with it).
  char program[PATH_MAX];
  const ssize_t size = readlink("/proc/self/exe", program, sizeof program);
  if (size > 0 && std::size_t(size) < sizeof program) {
    std::string folder(program, std::size_t(size));
    folder.erase(folder.rfind('/') + 1);
    folder += KORVALEN_PILOTS_FROM_PROGRAMS;
    char whole[PATH_MAX];
    struct stat found;
    if (realpath(folder.c_str(), whole) && stat(whole, &found) == 0 && S_ISDIR(found.st_mode)) return whole;
  }
  return KORVALEN_INSTALLED_PILOTS_DIR;
}

std::string PilotIdentity::name() const {
  if (!given.empty()) return given;
  std::string_view stem = file;
  const std::size_t slash = stem.rfind('/');
  if (slash != std::string_view::npos) stem.remove_prefix(slash + 1);
  if (stem.size() > 3 && stem.ends_with(".so")) stem.remove_suffix(3);
  return std::string(stem);
}

std::string PilotIdentity::shown() const { return args.empty() ? name() : name() + ":" + args; }

std::string PilotIdentity::described() const {
  return shown() + " (file " + file + ", sha256 " + fileHash + ")";
}

PilotInstance::PilotInstance(std::shared_ptr<const PilotPlugin> plugin, void* instance)
    : plugin_(std::move(plugin)),
      instance_(instance),
      step_(plugin_->step_),
      stepVersion1_(plugin_->stepVersion1_),
      shownName_(plugin_->shownName_.c_str()) {}

PilotInstance::PilotInstance(PilotInstance&& other) noexcept
    : plugin_(std::move(other.plugin_)),
      instance_(std::exchange(other.instance_, nullptr)),
      step_(other.step_),
      stepVersion1_(other.stepVersion1_),
      shownName_(other.shownName_) {}

PilotInstance& PilotInstance::operator=(PilotInstance&& other) noexcept {
  if (this != &other) {
    if (instance_) {
      const PilotCallScope call(shownName_, plugin_->destroyName_, 0);
      plugin_->destroy_(instance_);
    }
    plugin_ = std::move(other.plugin_);
    instance_ = std::exchange(other.instance_, nullptr);
    step_ = other.step_;
    stepVersion1_ = other.stepVersion1_;
    shownName_ = other.shownName_;
  }
  return *this;
}

PilotInstance::~PilotInstance() {
  if (!instance_) return;
  const PilotCallScope call(shownName_, plugin_->destroyName_, 0);
  plugin_->destroy_(instance_);
}

void PilotInstance::toReadings(const Voilier& etat, const PilotSight& sight, korvalen_pilot_state& state) {
  const auto put = [](korvalen_pilot_reading& to, const Reading& from) {
    to = {from.value, from.time, from.fresh ? 1u : 0u, 0};
  };
  // Without sensors, the truth, read now.
  SensorReadings truth;
  if (!sight.readings) truth = truthReadings(etat, sight.flow, sight.time);
  const SensorReadings& r = sight.readings ? *sight.readings : truth;
  state.sensors = sight.readings ? 1 : 0;
  put(state.gps_x, r.gpsX);
  put(state.gps_y, r.gpsY);
  put(state.compass, r.compass);
  put(state.gyro, r.gyro);
  put(state.speed, r.speed);
  put(state.vane_angle, r.vaneAngle);
  put(state.vane_speed, r.vaneSpeed);
  put(state.heel, r.heel);
  state.truth = sight.truthHidden ? 0 : 1;
  if (sight.truthHidden) {
    // What only the world knows: the boat's motion, the wind and the forces it makes.
    constexpr float kHiddenSingle = std::numeric_limits<float>::quiet_NaN();
    constexpr double kHidden = std::numeric_limits<double>::quiet_NaN();
    for (float* field : {&state.x, &state.y, &state.theta, &state.v, &state.omega, &state.phi, &state.dphi})
      *field = kHiddenSingle;
    for (double* field : {&state.V, &state.fg, &state.fv, &state.wind_direction, &state.current_x, &state.current_y})
      *field = kHidden;
  }
}

PilotInstance PilotInstance::copy() const {
  if (!plugin_->copyInstance_)
    throw PilotError("pilot " + plugin_->shownName_ + " cannot be copied: " +
                     (plugin_->version_ == 1
                          ? std::string("a plug-in of version 1 of the pilot interface has no copy "
                                        "function")
                          : std::string("its descriptor gives no copy function")));
  void* copied = nullptr;
  {
    const PilotCallScope call(shownName_, "its copy function", 0);
    copied = plugin_->copyInstance_(instance_);
  }
  if (!copied) throw PilotError("pilot " + plugin_->shownName_ + " could not copy an instance");
  return PilotInstance(plugin_, copied);
}

void PilotInstance::refuseLevel(std::int32_t level, std::int64_t n) const {
  throw PilotError("pilot " + plugin_->shownName_ + " answered level " + std::to_string(level) + " at tick " +
                   std::to_string(n) + "; set the command's field level to KORVALEN_PILOT_SETPOINTS (" +
                   std::to_string(KORVALEN_PILOT_SETPOINTS) +
                   ", to steer by w1 and w2) or KORVALEN_PILOT_RATES (" +
                   std::to_string(KORVALEN_PILOT_RATES) + ", to steer by u1 and u2)");
}

std::shared_ptr<const PilotPlugin> PilotPlugin::load(std::string_view fileAndArgs,
                                                     const std::string& installedPilots) {
  std::shared_ptr<PilotPlugin> plugin(new PilotPlugin);
  PilotIdentity& id = plugin->identity_;
  const std::size_t colon = fileAndArgs.find(':');
  const std::string given(fileAndArgs.substr(0, colon));
  if (colon != std::string_view::npos) id.args = std::string(fileAndArgs.substr(colon + 1));
  if (given.empty()) throw PilotError("pilot: no file named before the ':'");
  if (hasControlCharacter(given) || hasControlCharacter(id.args))
    throw PilotError(
        "pilot: the file's name and the arguments must be one line of text, without control "
        "characters");
  id.file = pilotFile(given, installedPilots);
  plugin->shownName_ = quoted(id.name());  // the file's name until the descriptor gives one
  const std::string shown = "pilot " + quotedWhole(id.file);

  // The file's bytes, read once, for its hash and for the library; reading them first
  // also tells a missing file apart from one that is not a plug-in.
  std::string bytes;
  try {
    bytes = readWholeFile(id.file, kMaxPilotMegabytes);
  } catch (const FileReadError& error) {
    if (id.file != given && access(id.file.c_str(), F_OK) != 0 && errno == ENOENT)
      throw PilotError("pilot " + quotedWhole(given) + ": no such file here, nor an installed pilot " +
                       quotedWhole(id.file));
    // "cannot read: <reason>" reads as "cannot read it: <reason>" after the name.
    std::string reason = error.reason();
    if (reason.rfind("cannot read: ", 0) == 0) reason.replace(0, 12, "cannot read it:");
    throw PilotError(shown + ": " + reason);
  }
  id.fileHash = sha256Hex(bytes);

  // The library, loaded from a private copy of the bytes just hashed: a file changed
  // or replaced from now on changes nothing of what runs, and the system's loader,
  // which hands back a library already loaded under the same name or the same file,
  // sees a new file each time. The copy stays open while the library is loaded.
  plugin->copy_ = privateCopy(bytes);
  if (plugin->copy_ < 0)
    throw PilotError(shown + ": cannot load it: cannot copy it into memory: " + std::strerror(errno));
  bytes = std::string();
  const std::string copyPath = procPath(plugin->copy_);
  plugin->library_ = dlopen(copyPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!plugin->library_) {
    const char* why = dlerror();
    throw PilotError(shown +
                     ": cannot load it: " + loaderSays(why ? why : "unknown reason", copyPath, id.file));
  }

  const auto describe = reinterpret_cast<decltype(&korvalen_pilot_describe)>(
      dlsym(plugin->library_, "korvalen_pilot_describe"));
  if (describe)
    plugin->takeDescriptor(describe, shown);
  else
    plugin->takeVersion1(shown);
  plugin->shownName_ = quoted(id.name());

  // One instance, to hear now whether the plug-in takes its arguments.
  plugin->create();
  return plugin;
}

void PilotPlugin::takeDescriptor(const korvalen_pilot_descriptor* (*describe)(std::uint32_t),
                                 const std::string& shown) {
  const korvalen_pilot_descriptor* d = nullptr;
  {
    const PilotCallScope call(shownName_.c_str(), "korvalen_pilot_describe", 0);
    d = describe(kNewestVersion);
  }
  if (!d) throw PilotError(shown + " gives no descriptor: its korvalen_pilot_describe returned NULL");
  // The fields every version's descriptor starts with, then what the answer speaks.
  constexpr std::size_t kVersionFields = offsetof(korvalen_pilot_descriptor, name);
  if (d->size < kVersionFields)
    throw PilotError(shown + " gives a descriptor of " + std::to_string(d->size) +
                     " bytes, too short to say which version it speaks");
  const std::uint32_t oldest = std::min(d->oldest_version, d->version);
  const std::uint32_t newest = std::max(d->newest_version, d->version);
  if (d->version < 2)
    throw PilotError(shown + " gives a descriptor of version " + std::to_string(d->version) +
                     ", yet descriptors begin with version 2" + programSpeaks());
  if (d->version > kNewestVersion)
    throw PilotError(
        shown + " speaks " + versions(oldest, newest) + " of the pilot interface; this program speaks " +
        versions(kOldestVersion, kNewestVersion) +
        (oldest > kNewestVersion ? ": use a newer korvalen, or a build of the pilot for this one" : ""));
  if (d->size < sizeof(korvalen_pilot_descriptor))
    throw PilotError(shown + " gives a descriptor of " + std::to_string(d->size) + " bytes; one of version " +
                     std::to_string(d->version) + " has " +
                     std::to_string(sizeof(korvalen_pilot_descriptor)));
  const char* missing = !d->create ? "create" : !d->step ? "step" : !d->destroy ? "destroy" : nullptr;
  if (missing)
    throw PilotError(shown + " gives no " + missing +
                     " function in its descriptor; a pilot gives create, step and destroy");
  const std::string_view name =
      d->name ? std::string_view(d->name, strnlen(d->name, kMaxNameBytes + 1)) : std::string_view();
  if (name.empty() || name.size() > kMaxNameBytes || hasControlCharacter(name) ||
      name.find_first_of(":/") != std::string_view::npos)
    throw PilotError(shown + " gives the name " + (d->name ? quoted(repeated(name)) : std::string("NULL")) +
                     "; a pilot's name is one line of 1 to " + std::to_string(kMaxNameBytes) +
                     " bytes, without ':' or '/'");
  version_ = d->version;
  identity_.given = std::string(name);
  createName_ = "its create function";
  destroyName_ = "its destroy function";
  create_ = d->create;
  step_ = d->step;
  destroy_ = d->destroy;
  copyInstance_ = d->copy;
}

void PilotPlugin::takeVersion1(const std::string& shown) {
  auto find = [&](const char* function) {
    void* address = dlsym(library_, function);
    if (address) return address;
    // Neither version's entry point: the message tells how to write today's.
    if (std::strcmp(function, "korvalen_pilot_interface") == 0)
      throw PilotError(
          shown +
          " has no function korvalen_pilot_describe; write the line "
          "KORVALEN_PILOT_DESCRIBE(...) (from korvalen/pilot.h) once, in one of its source files");
    throw PilotError(shown + " has no function " + function +
                     "; a pilot of version 1 exports the four functions of its korvalen/pilot.h");
  };
  const auto interface = reinterpret_cast<pilotv1::InterfaceFunction>(find("korvalen_pilot_interface"));
  create_ = reinterpret_cast<korvalen_pilot_create_function>(find("korvalen_pilot_create"));
  stepVersion1_ = reinterpret_cast<pilotv1::StepFunction>(find("korvalen_pilot_step"));
  destroy_ = reinterpret_cast<korvalen_pilot_destroy_function>(find("korvalen_pilot_destroy"));

  // The interface it was built with: the version first, as other versions may lay out
  // their structures otherwise. korvalen_pilot_interface was version 1's alone.
  std::uint32_t version = 0, stateSize = 0, commandSize = 0;
  {
    const PilotCallScope call(shownName_.c_str(), "korvalen_pilot_interface", 0);
    interface(&version, &stateSize, &commandSize);
  }
  if (version != 1)
    throw PilotError(shown + " says through korvalen_pilot_interface that it is built for version " +
                     std::to_string(version) + " of the pilot interface, which only version 1 exports" +
                     programSpeaks());
  if (stateSize != sizeof(pilotv1::State) || commandSize != sizeof(pilotv1::Command))
    throw PilotError(shown + " has a state of " + std::to_string(stateSize) + " bytes and a command of " +
                     std::to_string(commandSize) + "; version 1's are " +
                     std::to_string(sizeof(pilotv1::State)) + " and " +
                     std::to_string(sizeof(pilotv1::Command)) +
                     ": rebuild it against this program's korvalen/pilot.h");
  version_ = 1;
}

std::shared_ptr<const PilotPlugin> PilotPlugin::named(PilotIdentity identity) {
  std::shared_ptr<PilotPlugin> plugin(new PilotPlugin);
  plugin->identity_ = std::move(identity);
  plugin->shownName_ = quoted(plugin->identity_.name());
  return plugin;
}

PilotPlugin::~PilotPlugin() {
  if (library_) dlclose(library_);
  if (copy_ < 0) return;
  // A library that cannot be unloaded (one with unique symbols, say) keeps the name of
  // its copy: the copy stays open, so that no later copy gets that name and with it
  // this library.
  const std::string copyPath = procPath(copy_);
  if (library_) {
    if (void* still = dlopen(copyPath.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
      dlclose(still);
      return;
    }
  }
  close(copy_);
}

PilotInstance PilotPlugin::create() const {
  if (!library_) throw PilotError("pilot " + quotedWhole(identity_.file) + " is named, not loaded");
  char error[kErrorRoom] = {};
  void* instance = nullptr;
  {
    const PilotCallScope call(shownName_.c_str(), createName_, 0);
    instance = create_(identity_.args.c_str(), error, sizeof error);
  }
  if (!instance) {
    error[kErrorRoom - 1] = '\0';
    const std::string reason = repeated(error);
    throw PilotError("pilot " + quotedWhole(identity_.file) + " refuses the arguments " +
                     quoted(identity_.args) + (reason.empty() ? std::string() : ": " + reason));
  }
  return PilotInstance(shared_from_this(), instance);
}

}  // namespace engine
