#include "engine/PilotPlugin.h"

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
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

// One line of a text that may hold line breaks (a loader's message, a plug-in's reason).
std::string oneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Whether the text holds a control character: it could not stay on one line of a
// summary, a results file or a recording.
bool hasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

}  // namespace

std::string PilotIdentity::name() const {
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
    : plugin_(std::move(plugin)), instance_(instance), step_(plugin_->step_) {}

PilotInstance::PilotInstance(PilotInstance&& other) noexcept
    : plugin_(std::move(other.plugin_)),
      instance_(std::exchange(other.instance_, nullptr)),
      step_(other.step_) {}

PilotInstance& PilotInstance::operator=(PilotInstance&& other) noexcept {
  if (this != &other) {
    if (instance_) plugin_->destroy_(instance_);
    plugin_ = std::move(other.plugin_);
    instance_ = std::exchange(other.instance_, nullptr);
    step_ = other.step_;
  }
  return *this;
}

PilotInstance::~PilotInstance() {
  if (instance_) plugin_->destroy_(instance_);
}

void PilotInstance::refuseLevel(std::int32_t level) const {
  throw PilotError("pilot " + quoted(plugin_->identity().name()) + " answered level " +
                   std::to_string(level) + "; a command's level is " +
                   std::to_string(KORVALEN_PILOT_SETPOINTS) + " (setpoints) or " +
                   std::to_string(KORVALEN_PILOT_RATES) + " (rates)");
}

std::shared_ptr<const PilotPlugin> PilotPlugin::load(std::string_view fileAndArgs) {
  std::shared_ptr<PilotPlugin> plugin(new PilotPlugin);
  PilotIdentity& id = plugin->identity_;
  const std::size_t colon = fileAndArgs.find(':');
  id.file = std::string(fileAndArgs.substr(0, colon));
  if (colon != std::string_view::npos) id.args = std::string(fileAndArgs.substr(colon + 1));
  if (id.file.empty()) throw PilotError("pilot: no file named before the ':'");
  const std::string shown = "pilot " + quotedWhole(id.file);
  if (hasControlCharacter(id.file) || hasControlCharacter(id.args))
    throw PilotError(
        "pilot: the file's name and the arguments must be one line of text, without control "
        "characters");

  // The file's bytes, for its hash; reading them first also tells a missing file
  // apart from one that is not a plug-in.
  std::string bytes;
  try {
    bytes = readWholeFile(id.file, kMaxPilotMegabytes);
  } catch (const FileReadError& error) {
    // "cannot read: <reason>" reads as "cannot read it: <reason>" after the name.
    std::string reason = error.reason();
    if (reason.rfind("cannot read: ", 0) == 0) reason.replace(0, 12, "cannot read it:");
    throw PilotError(shown + ": " + reason);
  }
  id.fileHash = sha256Hex(bytes);

  // A name without a folder would be looked up on the library path: load the file named.
  const std::string path = id.file.find('/') == std::string::npos ? "./" + id.file : id.file;
  plugin->library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!plugin->library_) {
    const char* why = dlerror();
    throw PilotError(shown + ": cannot load it: " + oneLine(why ? why : "unknown reason"));
  }

  auto find = [&](const char* function) {
    void* address = dlsym(plugin->library_, function);
    if (!address)
      throw PilotError(shown + " has no function " + function +
                       "; a pilot exports the four functions of korvalen/pilot.h");
    return address;
  };
  const auto interface =
      reinterpret_cast<decltype(&korvalen_pilot_interface)>(find("korvalen_pilot_interface"));
  plugin->create_ = reinterpret_cast<decltype(&korvalen_pilot_create)>(find("korvalen_pilot_create"));
  plugin->step_ = reinterpret_cast<decltype(&korvalen_pilot_step)>(find("korvalen_pilot_step"));
  plugin->destroy_ = reinterpret_cast<decltype(&korvalen_pilot_destroy)>(find("korvalen_pilot_destroy"));

  // The interface it was built with: the version first, as other versions may lay out
  // their structures otherwise.
  std::uint32_t version = 0, stateSize = 0, commandSize = 0;
  interface(&version, &stateSize, &commandSize);
  if (version != KORVALEN_PILOT_VERSION)
    throw PilotError(shown + " is built for version " + std::to_string(version) +
                     " of the pilot interface; this program takes version " +
                     std::to_string(KORVALEN_PILOT_VERSION));
  if (stateSize != sizeof(korvalen_pilot_state) || commandSize != sizeof(korvalen_pilot_command))
    throw PilotError(shown + " has a state of " + std::to_string(stateSize) + " bytes and a command of " +
                     std::to_string(commandSize) + "; this program's are " +
                     std::to_string(sizeof(korvalen_pilot_state)) + " and " +
                     std::to_string(sizeof(korvalen_pilot_command)) +
                     ": rebuild it against this program's korvalen/pilot.h");

  // One instance, to hear now whether the plug-in takes its arguments.
  plugin->create();
  return plugin;
}

std::shared_ptr<const PilotPlugin> PilotPlugin::named(PilotIdentity identity) {
  std::shared_ptr<PilotPlugin> plugin(new PilotPlugin);
  plugin->identity_ = std::move(identity);
  return plugin;
}

PilotPlugin::~PilotPlugin() {
  if (library_) dlclose(library_);
}

PilotInstance PilotPlugin::create() const {
  if (!library_) throw PilotError("pilot " + quotedWhole(identity_.file) + " is named, not loaded");
  char error[kErrorRoom] = {};
  void* const instance = create_(identity_.args.c_str(), error, sizeof error);
  if (!instance) {
    error[kErrorRoom - 1] = '\0';
    const std::string reason = oneLine(error);
    throw PilotError("pilot " + quotedWhole(identity_.file) + " refuses the arguments " +
                     quoted(identity_.args) + (reason.empty() ? std::string() : ": " + reason));
  }
  return PilotInstance(shared_from_this(), instance);
}

}  // namespace engine
