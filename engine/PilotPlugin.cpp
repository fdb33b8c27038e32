#include "engine/PilotPlugin.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

#include "engine/FileHash.h"
#include "engine/NumberText.h"
#include "engine/QuotedText.h"

namespace engine {

namespace {

// Room for the reason a plug-in gives when it refuses its arguments.
constexpr std::size_t kErrorRoom = 256;

// One line of a text that may hold line breaks (a loader's message, a plug-in's reason).
std::string oneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The file's name without its folder and a ".so" ending.
std::string pilotName(std::string_view file) {
  const std::size_t slash = file.rfind('/');
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  if (file.size() > 3 && file.ends_with(".so")) file.remove_suffix(3);
  return std::string(file);
}

}  // namespace

Pilot::Pilot(std::shared_ptr<const PilotPlugin> plugin, void* instance)
    : plugin_(std::move(plugin)), instance_(instance), step_(plugin_->step_) {}

Pilot::Pilot(Pilot&& other) noexcept
    : plugin_(std::move(other.plugin_)),
      instance_(std::exchange(other.instance_, nullptr)),
      step_(other.step_) {}

Pilot& Pilot::operator=(Pilot&& other) noexcept {
  if (this != &other) {
    if (instance_) plugin_->destroy_(instance_);
    plugin_ = std::move(other.plugin_);
    instance_ = std::exchange(other.instance_, nullptr);
    step_ = other.step_;
  }
  return *this;
}

Pilot::~Pilot() {
  if (instance_) plugin_->destroy_(instance_);
}

void Pilot::failLevel(std::int32_t level, double time) const {
  throw PilotError("pilot " + quoted(plugin_->name()) + " answered level " + std::to_string(level) +
                   " at t = " + shortest(time) + " s; a command's level is " +
                   std::to_string(KORVALEN_PILOT_SETPOINTS) + " (setpoints) or " +
                   std::to_string(KORVALEN_PILOT_RATES) + " (rates)");
}

std::shared_ptr<const PilotPlugin> PilotPlugin::load(std::string_view fileAndArgs) {
  std::shared_ptr<PilotPlugin> plugin(new PilotPlugin);
  const std::size_t colon = fileAndArgs.find(':');
  plugin->file_ = std::string(fileAndArgs.substr(0, colon));
  if (colon != std::string_view::npos) plugin->args_ = std::string(fileAndArgs.substr(colon + 1));
  plugin->name_ = pilotName(plugin->file_);
  const std::string shown = "pilot " + quoted(plugin->file_);
  if (plugin->file_.empty()) throw PilotError("pilot: no file named before the ':'");

  // The file's bytes, for its hash; reading them first also tells a missing file
  // apart from one that is not a plug-in.
  {
    std::ifstream in(plugin->file_, std::ios::binary);
    if (!in) throw PilotError(shown + ": cannot read it: " + std::strerror(errno));
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) throw PilotError(shown + ": cannot read it: " + std::strerror(errno));
    plugin->fileHash_ = sha256Hex(bytes.view());
  }

  // A name without a folder would be looked up on the library path: load the file named.
  const std::string path =
      plugin->file_.find('/') == std::string::npos ? "./" + plugin->file_ : plugin->file_;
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

PilotPlugin::~PilotPlugin() {
  if (library_) dlclose(library_);
}

Pilot PilotPlugin::create() const {
  char error[kErrorRoom] = {};
  void* const instance = create_(args_.c_str(), error, sizeof error);
  if (!instance) {
    error[kErrorRoom - 1] = '\0';
    const std::string reason = oneLine(error);
    throw PilotError("pilot " + quoted(file_) + " refuses the arguments " + quoted(args_) +
                     (reason.empty() ? std::string() : ": " + reason));
  }
  return Pilot(shared_from_this(), instance);
}

}  // namespace engine
