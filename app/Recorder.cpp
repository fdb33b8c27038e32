#include "app/Recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QObject>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

// Longest time an event waits in memory before it is written out.
constexpr auto kFlushInterval = std::chrono::milliseconds(500);

}  // namespace

TRecorder::TRecorder(const std::string& Path, bool Overwrite, const engine::PilotIdentity* Pilot,
                     const engine::ConditionSettings& Conditions, const engine::RunTask* Task,
                     const engine::SensorSettings& Sensors)
    : Path_(Path), Overwrite_(Overwrite), Writer_(Pilot, Conditions, Task, Sensors) {
  const auto Refuse = [&](int Error) {
    throw std::runtime_error(Path + ": cannot create the recording: " + std::strerror(Error));
  };
  struct stat File;
  if (stat(Path.c_str(), &File) == 0) {
    if (S_ISDIR(File.st_mode)) Refuse(EISDIR);
    // A regular file holds an earlier recording or a log: replaced only on request.
    if (S_ISREG(File.st_mode) && !Overwrite)
      throw std::runtime_error(Path + ": the file exists; add --overwrite to replace it");
    if (access(Path.c_str(), W_OK) != 0) Refuse(errno);
    Existing_ = !S_ISREG(File.st_mode);
  } else if (errno == ENOENT) {
    // A new file: its folder must exist and take it.
    const auto Slash = Path.rfind('/');
    const std::string Folder = Slash == std::string::npos ? "." : Slash == 0 ? "/" : Path.substr(0, Slash);
    if (access(Folder.c_str(), W_OK | X_OK) != 0) Refuse(errno);
  } else {
    Refuse(errno);
  }
}

void TRecorder::Start() {
  if (Started_) return;
  Started_ = true;
  // A new name is created only if still free, so that a file that appeared since the
  // check is not emptied.
  int Flags = O_WRONLY | O_CLOEXEC;
  if (!Existing_) Flags |= O_CREAT | (Overwrite_ ? O_TRUNC : O_EXCL);
  Fd_ = open(Path_.c_str(), Flags, 0666);
  if (Fd_ < 0) {
    std::fprintf(stderr, "korvalen: %s: cannot create the recording: %s; the program goes on without it\n",
                 Path_.c_str(), std::strerror(errno));
    Writer_.take();
    return;
  }
  Flush();
}

TRecorder::~TRecorder() {
  Flush();
  if (Fd_ >= 0) close(Fd_);
}

void TRecorder::Frame(double V) {
  Writer_.frame(V);
  FlushWhenDue();
}

void TRecorder::Target(double Xd, double Yd) {
  Writer_.target(Xd, Yd);
  FlushWhenDue();
}

void TRecorder::Reset(const QObject* Sender) {
  Writer_.reset(Sender ? Sender->objectName().toStdString() : std::string());
  FlushWhenDue();
}

void TRecorder::Tick() {
  Writer_.tick();
  FlushWhenDue();
}

void TRecorder::FlushWhenDue() {
  if (Clock::now() - LastFlush_ >= kFlushInterval) Flush();
}

void TRecorder::Flush() {
  // Until the file is created, the events wait in memory.
  if (!Started_) return;
  LastFlush_ = Clock::now();
  const std::string Lines = Writer_.take();
  const char* Data = Lines.data();
  std::size_t Left = Lines.size();
  while (Fd_ >= 0 && Left > 0) {
    const ssize_t Written = write(Fd_, Data, Left);
    if (Written < 0 && errno == EINTR) continue;
    if (Written <= 0) {
      std::fprintf(stderr, "korvalen: %s: the recording stops here, a write failed: %s\n", Path_.c_str(),
                   Written < 0 ? std::strerror(errno) : "nothing written");
      close(Fd_);
      Fd_ = -1;
      break;
    }
    Data += Written;
    Left -= std::size_t(Written);
  }
}
