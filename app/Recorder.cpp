#include "app/Recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QObject>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "boat/Voilier.h"
#include "sim/Recording.h"

namespace {

// Longest time an event waits in memory before it is written out.
constexpr auto kFlushInterval = std::chrono::milliseconds(500);

// The shortest text of a double that reads back to it.
std::string Number(double Value) {
  char Text[32];
  return std::string(Text, std::to_chars(Text, Text + sizeof Text, Value).ptr);
}

bool SameBits(double A, double B) {
  return std::bit_cast<std::uint64_t>(A) == std::bit_cast<std::uint64_t>(B);
}

}  // namespace

TRecorder::TRecorder(const std::string& Path, bool Overwrite)
    : Path_(Path), Overwrite_(Overwrite), Xd_(Voilier().xd), Yd_(Voilier().yd) {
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
  Buffer_.reserve(1 << 16);
  Append(std::string(sim::kRecordingMagic) + " " + std::to_string(sim::kRecordingVersion));
  Append("# korvalen: the window's inputs to its boat, from start-up (f frames, x target, r reset, t ticks)");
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
    Buffer_.clear();
    return;
  }
  Flush();
}

TRecorder::~TRecorder() {
  Flush();
  if (Fd_ >= 0) close(Fd_);
}

void TRecorder::Frame(double V) {
  if (Run_ != TRun::kFrames || !SameBits(V, RunWind_)) {
    EndRun();
    Run_ = TRun::kFrames;
    RunWind_ = V;
  }
  ++RunCount_;
  FlushWhenDue();
}

void TRecorder::Target(double Xd, double Yd) {
  if (SameBits(Xd, Xd_) && SameBits(Yd, Yd_)) return;
  Xd_ = Xd;
  Yd_ = Yd;
  EndRun();
  Append("x " + Number(Xd) + " " + Number(Yd));
  FlushWhenDue();
}

void TRecorder::Reset(const QObject* Sender) {
  // A new boat: its target is the constructor's until the next display tick.
  const Voilier New;
  Xd_ = New.xd;
  Yd_ = New.yd;
  EndRun();
  const std::string Name = Sender ? Sender->objectName().toStdString() : std::string();
  Append(Name.empty() || Name.find(' ') != std::string::npos ? "r" : "r " + Name);
  FlushWhenDue();
}

void TRecorder::Tick() {
  if (Run_ != TRun::kTicks) {
    EndRun();
    Run_ = TRun::kTicks;
  }
  ++RunCount_;
  FlushWhenDue();
}

void TRecorder::EndRun() {
  if (Run_ == TRun::kFrames) Append("f " + std::to_string(RunCount_) + " " + Number(RunWind_));
  if (Run_ == TRun::kTicks) Append("t " + std::to_string(RunCount_));
  Run_ = TRun::kNone;
  RunCount_ = 0;
}

void TRecorder::Append(const std::string& Line) {
  Buffer_ += Line;
  Buffer_ += '\n';
}

void TRecorder::FlushWhenDue() {
  if (Clock::now() - LastFlush_ >= kFlushInterval) Flush();
}

void TRecorder::Flush() {
  // Until the file is created, the events wait in memory.
  if (!Started_) return;
  LastFlush_ = Clock::now();
  EndRun();
  const char* Data = Buffer_.data();
  std::size_t Left = Buffer_.size();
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
  Buffer_.clear();
}
