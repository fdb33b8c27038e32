#include "app/Recorder.h"

#include <fcntl.h>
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

TRecorder::TRecorder(const std::string& Path) : Path_(Path) {
  Fd_ = open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (Fd_ < 0) throw std::runtime_error(Path + ": cannot create the recording: " + std::strerror(errno));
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
