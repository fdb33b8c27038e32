#include "platform/Display.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QStringList>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

namespace platform {
namespace {

// The value given to a Qt argument (-platform NAME, -display NAME), or null.
const char* Argument(int argc, char** argv, std::string_view Name) {
  for (int I = 1; I + 1 < argc; ++I)
    if (argv[I] == Name || (argv[I][0] == '-' && argv[I] + 1 == Name)) return argv[I + 1];
  return nullptr;
}

const char* Environment(const char* Name) {
  const char* Value = std::getenv(Name);
  return Value && *Value ? Value : nullptr;
}

// A display that resets refuses connections for a moment: tries this many times,
// this long apart.
constexpr int kTries = 10;
constexpr std::chrono::milliseconds kBetweenTries{100};

// The interface that Qt's platform plugins declare.
constexpr const char* kPlatformPluginId = "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3";

// The names of the platforms whose plugins Qt finds, as it looks for them: in the
// folder given by -platformpluginpath or QT_QPA_PLATFORM_PLUGIN_PATH, then in the
// platforms folder of QT_PLUGIN_PATH's folders and of Qt's own plugins folder. Only
// the plugins' descriptions are read; none is loaded.
QStringList InstalledPlatforms(int argc, char** argv) {
  QStringList Folders;
  if (const char* Path = Argument(argc, argv, "-platformpluginpath")) Folders << QString::fromLocal8Bit(Path);
  if (const char* Path = Environment("QT_QPA_PLATFORM_PLUGIN_PATH")) Folders << QString::fromLocal8Bit(Path);
  if (const char* Paths = Environment("QT_PLUGIN_PATH"))
    for (const QString& Path : QString::fromLocal8Bit(Paths).split(u':', Qt::SkipEmptyParts))
      Folders << Path + QStringLiteral("/platforms");
  Folders << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");

  QStringList Names;
  for (const QString& Folder : Folders) {
    const QDir Dir(Folder);
    for (const QString& File : Dir.entryList(QDir::Files)) {
      const QJsonObject Description = QPluginLoader(Dir.filePath(File)).metaData();
      if (Description.value(QStringLiteral("IID")).toString() != QLatin1String(kPlatformPluginId)) continue;
      const QJsonArray Keys =
          Description.value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("Keys")).toArray();
      for (const auto& Key : Keys) Names << Key.toString().toLower();
    }
  }
  Names.removeDuplicates();
  Names.sort();
  return Names;
}

// Whether a Wayland compositor takes a connection on the socket that the Wayland
// client library would use; otherwise why not.
bool WaylandAnswers(std::string& Reason) {
  // A socket handed over by the parent process: nothing to look for.
  if (Environment("WAYLAND_SOCKET")) return true;
  const char* Name = Environment("WAYLAND_DISPLAY");
  if (!Name) Name = "wayland-0";
  std::string Path = Name;
  if (Path.front() != '/') {
    const char* Runtime = Environment("XDG_RUNTIME_DIR");
    if (!Runtime) {
      Reason =
          std::string("cannot connect to the Wayland display \"") + Name + "\": XDG_RUNTIME_DIR is not set";
      return false;
    }
    Path = std::string(Runtime) + "/" + Name;
  }
  sockaddr_un Address{};
  Address.sun_family = AF_UNIX;
  bool Connected = false;
  if (Path.size() < sizeof Address.sun_path) {
    std::memcpy(Address.sun_path, Path.c_str(), Path.size() + 1);
    const int Socket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    Connected =
        Socket >= 0 && connect(Socket, reinterpret_cast<const sockaddr*>(&Address), sizeof Address) == 0;
    if (Socket >= 0) close(Socket);
  }
  if (!Connected)
    Reason = std::string("cannot connect to the Wayland display \"") + Name + "\" (" + Path + ")";
  return Connected;
}

// What to install for a platform's plugin: Debian's package that has it.
std::string PackageOf(std::string_view Platform) {
  return Platform.substr(0, 7) == "wayland" ? "qt6-wayland" : "qt6-qpa-plugins";
}

}  // namespace

TDisplayCheck::TDisplayCheck(int argc, char** argv) {
  // The platforms that Qt will try, in its order.
  std::vector<std::string> Platforms;
  const char* Asked = Argument(argc, argv, "-platform");
  if (!Asked) Asked = Environment("QT_QPA_PLATFORM");
  if (Asked) {
    for (const QString& Entry : QString::fromLocal8Bit(Asked).split(u';', Qt::SkipEmptyParts))
      Platforms.push_back(Entry.section(u':', 0, 0).trimmed().toLower().toStdString());
  } else {
    const char* Session = Environment("XDG_SESSION_TYPE");
    if (Environment("WAYLAND_DISPLAY") || (Session && std::string_view(Session) == "wayland"))
      Platforms.push_back("wayland");
    Platforms.push_back("xcb");
  }

  const std::string Program = argc > 0 && argv[0] && *argv[0] ? argv[0] : "korvalen";
  const std::string_view Base = std::string_view(Program).substr(Program.rfind('/') + 1);
  const QStringList Installed = InstalledPlatforms(argc, argv);

  // The first platform that can open wins; the first one's failure is what the user
  // is told, with what to do about it.
  std::string Said;
  for (const std::string& Platform : Platforms) {
    std::string Reason, Remedy;
    if (!Installed.contains(QString::fromStdString(Platform))) {
      Reason = "Qt's platform plugin \"" + Platform + "\" is not installed";
      if (Platform.substr(0, 7) == "wayland" || Platform == "xcb")
        Remedy = "install the package " + PackageOf(Platform) + (Platform == "xcb" ? "" : ",");
      else
        Remedy = "Qt has these: " + Installed.join(QStringLiteral(", ")).toStdString() + ";";
      if (Platform != "xcb") Remedy += " or use X11: QT_QPA_PLATFORM=xcb " + Program;
    } else if (Platform == "xcb") {
      // An X display: named, and answering.
      const char* Name = Argument(argc, argv, "-display");
      if (!Name) Name = Environment("DISPLAY");
      if (!Name) {
        Reason = "no display (DISPLAY is not set)";
      } else {
        for (int Try = 0; Try < kTries; ++Try) {
          if (Try > 0) std::this_thread::sleep_for(kBetweenTries);
          Connection_ = xcb_connect(Name, nullptr);
          if (xcb_connection_has_error(Connection_) == 0) return;
          xcb_disconnect(Connection_);
          Connection_ = nullptr;
        }
        Reason = std::string("cannot open the display \"") + Name + "\"";
      }
      Remedy =
          "to run it on a virtual screen (packages xvfb and xauth): xvfb-run -s \"-screen 0 1920x1080x24\" " +
          Program;
    } else if (Platform.substr(0, 7) == "wayland") {
      if (WaylandAnswers(Reason)) return;
      Remedy = "to use X11 instead: QT_QPA_PLATFORM=xcb " + Program;
    } else {
      return;
    }
    if (Said.empty()) Said = std::string(Base) + ": " + Reason + "; " + Remedy + "\n";
  }
  Missing_ = Said.empty()
                 ? std::string(Base) + ": no platform to open a window on (QT_QPA_PLATFORM is empty)\n"
                 : Said;
}

TDisplayCheck::~TDisplayCheck() {
  if (Connection_) xcb_disconnect(Connection_);
}

}  // namespace platform
