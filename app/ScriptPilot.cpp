#include "app/ScriptPilot.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/Conduite.h"
#include "boat/Voilier.h"
#include "boat/VoilierFields.h"
#include "engine/Conditions.h"
#include "engine/RunSettings.h"
#include "engine/Sensors.h"
#include "engine/Simulation.h"
#include "engine/Tick.h"
#include "platform/Application.h"

extern char** environ;

namespace {

// The interpreter that runs the script: Debian's, for which the korvalen module is built.
constexpr const char* kPython = "/usr/bin/python3";

// An answer's fixed part (bytes): kind, a, b, cap, q (doubles), capd (float), and the
// length of the text that follows.
constexpr std::size_t kAnswerBytes = 1 + 4 * sizeof(double) + sizeof(float) + sizeof(std::int32_t);

// Longest answer text taken (bytes); the server sends less.
constexpr std::int32_t kMaxAnswerText = 1 << 16;

// An answer awaited longer than this (s) is late: the caption says so, and Start ends
// the process that hangs for a new one.
constexpr double kHangingSeconds = 1;

// How long a process that was asked to end may take before it is killed (ms).
constexpr int kEndGraceMilliseconds = 500;

// Seconds from an instant until now.
double SecondsSince(std::chrono::steady_clock::time_point Instant) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Instant).count();
}

// Bytes read from the socket at once.
constexpr std::size_t kReadBytes = 4096;

// The conditions a tick request carries after the boat's fields, by the names of the
// plug-ins' state, each a double.
constexpr const char* kConditionNames[] = {"wind_direction", "current_x", "current_y"};

// The boat's fields and their widths as the messages lay them out, then the tick's
// conditions: "x:f,y:f,...,cap:d,wind_direction:d,current_x:d,current_y:d"; with
// Readings, then each sensor's reading (its value and time, doubles, and whether it is
// new, a byte) and whether the pilot is given the truth (a byte):
// "...,gps_x:ddB,...,heel:ddB,truth:B".
std::string FieldLayout(bool Readings) {
  std::string Layout;
  for (const VoilierField& Field : kVoilierFields) {
    if (!Layout.empty()) Layout += ',';
    Layout += std::string(Field.name) + (Field.single ? ":f" : ":d");
  }
  for (const char* Name : kConditionNames) Layout += std::string(",") + Name + ":d";
  if (Readings) {
    for (const char* Name : engine::kLogSensorColumns) Layout += std::string(",") + Name + ":ddB";
    Layout += ",truth:B";
  }
  return Layout;
}

// Appends the bytes of a value to a request.
template <class T>
void Append(std::string& Request, const T& Value) {
  Request.append(reinterpret_cast<const char*>(&Value), sizeof Value);
}

// The script's file, quoted as the pilot plug-ins' messages quote theirs.
std::string Named(const std::string& File) { return "pilot '" + File + "'"; }

// Where the korvalen package of the build tree is, when this program runs from the
// build tree; empty otherwise (an installed program imports the installed package).
std::string BuildTreePythonPath() {
#ifdef KORVALEN_BUILD_TREE
  char Self[PATH_MAX];
  const ssize_t Length = readlink("/proc/self/exe", Self, sizeof Self - 1);
  if (Length <= 0) return {};
  const std::string Program(Self, std::size_t(Length));
  const std::string Tree = KORVALEN_BUILD_TREE "/";
  if (Program.compare(0, Tree.size(), Tree) != 0) return {};
  const std::string Package = Tree + "python";
  if (access((Package + "/korvalen/pilot_server.py").c_str(), R_OK) != 0) return {};
  return Package;
#else
  return {};
#endif
}

}  // namespace

struct TScriptPilot::TAnswer {
  char Kind = 0;
  double A = 0, B = 0, Cap = 0, Q = 0;
  float Capd = 0;
  std::string Text;
};

TScriptPilot::TScriptPilot(const std::string& FileAndArgs, const engine::SensorSettings& Sensors)
    : Readings_(Sensors.set()) {
  const std::size_t Colon = FileAndArgs.find(':');
  File_ = FileAndArgs.substr(0, Colon);
  if (Colon != std::string::npos) Args_ = FileAndArgs.substr(Colon + 1);
  if (access(File_.c_str(), R_OK) != 0)
    throw TScriptPilotError(Named(File_) + ": cannot read it: " + std::strerror(errno));
  for (const char C : FileAndArgs)
    if (static_cast<unsigned char>(C) < 0x20 || C == 0x7f)
      throw TScriptPilotError(Named(File_) + ": the name and arguments must be one line of text");

  // The process, and the first instance, waited for: a script that fails is refused
  // before the window opens.
  Spawn();
  TAnswer Answer;
  if (!NewInstance()) throw TScriptPilotError(Named(File_) + ": " + Ended());
  while (!TakeAnswer(Answer))
    if (!Receive(true))
      throw TScriptPilotError(
          Named(File_) + ": " + Ended() + "; " + kPython +
          " must import the module korvalen (package python3-korvalen), as standard error says");
  --Outstanding_;
  if (Answer.Kind != 'K') throw TScriptPilotError(Named(File_) + ": " + Answer.Text);
  Ready_ = true;
}

TScriptPilot::~TScriptPilot() { EndProcess(); }

std::string TScriptPilot::Shown() const {
  const std::size_t Slash = File_.rfind('/');
  const std::string Name = Slash == std::string::npos ? File_ : File_.substr(Slash + 1);
  return Args_.empty() ? Name : Name + ":" + Args_;
}

void TScriptPilot::Spawn() {
  // A socket both ways, the script's end as its standard input and output.
  int Ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Ends) != 0)
    throw TScriptPilotError(Named(File_) + ": cannot make its channel: " + std::strerror(errno));
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_adddup2(&Actions, Ends[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&Actions, Ends[1], STDOUT_FILENO);

  // The environment, with the build tree's package first where the program runs from it.
  std::vector<std::string> Environment;
  const std::string Package = BuildTreePythonPath();
  bool PathSet = false;
  for (char** Entry = environ; *Entry; ++Entry) {
    std::string Text = *Entry;
    if (!Package.empty() && Text.starts_with("PYTHONPATH=")) {
      Text = "PYTHONPATH=" + Package + ":" + Text.substr(11);
      PathSet = true;
    }
    Environment.push_back(Text);
  }
  if (!Package.empty() && !PathSet) Environment.push_back("PYTHONPATH=" + Package);
  std::vector<char*> Envp;
  for (std::string& Text : Environment) Envp.push_back(Text.data());
  Envp.push_back(nullptr);

  std::string Layout = FieldLayout(Readings_);
  std::vector<std::string> Arguments = {kPython, "-P", "-m", "korvalen.pilot_server", Layout, File_, Args_};
  std::vector<char*> Argv;
  for (std::string& Argument : Arguments) Argv.push_back(Argument.data());
  Argv.push_back(nullptr);

  const int Error = posix_spawn(&Pid_, kPython, &Actions, nullptr, Argv.data(), Envp.data());
  posix_spawn_file_actions_destroy(&Actions);
  close(Ends[1]);
  if (Error != 0) {
    close(Ends[0]);
    Pid_ = -1;
    throw TScriptPilotError(Named(File_) + ": cannot start " + kPython + ": " + std::strerror(Error));
  }
  Socket_ = Ends[0];
  fcntl(Socket_, F_SETFL, fcntl(Socket_, F_GETFL) | O_NONBLOCK);
  Received_.clear();
  Outstanding_ = Discarded_ = 0;
  if (Form_) Listen();
}

// The answers are read as the loop finds them on the socket.
void TScriptPilot::Listen() {
  Notifier_ = std::make_unique<QSocketNotifier>(Socket_, QSocketNotifier::Read);
  QObject::connect(Notifier_.get(), &QSocketNotifier::activated,
                   [this] { TApplication::Handle([this] { ReadAnswers(); }); });
}

// The socket closed, which the server takes as the end; a process that does not end
// at once (a script that hangs) is killed.
void TScriptPilot::EndProcess() {
  Notifier_.reset();
  if (Socket_ >= 0) close(Socket_);
  Socket_ = -1;
  if (Pid_ < 0) return;
  int Status = 0;
  for (int Waited = 0; Waited < kEndGraceMilliseconds; Waited += 10) {
    if (waitpid(Pid_, &Status, WNOHANG) != 0) {
      Pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(Pid_, SIGKILL);
  waitpid(Pid_, &Status, 0);
  Pid_ = -1;
}

// Why the process closed its end: how it ended, once it has.
std::string TScriptPilot::Ended() {
  Notifier_.reset();
  if (Socket_ >= 0) close(Socket_);
  Socket_ = -1;
  if (Pid_ < 0) return "its Python process has ended";
  int Status = 0;
  const pid_t Done = waitpid(Pid_, &Status, 0);
  Pid_ = -1;
  if (Done > 0 && WIFEXITED(Status))
    return std::string("its Python process ended (exit status ") + std::to_string(WEXITSTATUS(Status)) + ")";
  if (Done > 0 && WIFSIGNALED(Status))
    return std::string("its Python process was killed (") + strsignal(WTERMSIG(Status)) + ")";
  return "its Python process has ended";
}

bool TScriptPilot::NewInstance() {
  Ready_ = false;
  Sent_ = Answered_ = 0;
  if (!Send("N")) return false;
  ++Outstanding_;
  return true;
}

bool TScriptPilot::Send(const std::string& Bytes) {
  std::size_t Done = 0;
  while (Done < Bytes.size()) {
    // MSG_NOSIGNAL: a process that has ended is an error here, not a signal that ends
    // the program.
    const ssize_t Sent = send(Socket_, Bytes.data() + Done, Bytes.size() - Done, MSG_NOSIGNAL);
    if (Sent < 0 && errno == EINTR) continue;
    if (Sent < 0 && errno == EAGAIN) {
      pollfd Writable{Socket_, POLLOUT, 0};
      poll(&Writable, 1, -1);
      continue;
    }
    if (Sent < 0) return false;
    Done += std::size_t(Sent);
  }
  SentAt_ = Clock::now();
  return true;
}

bool TScriptPilot::Receive(bool Wait) {
  for (;;) {
    char Bytes[kReadBytes];
    const ssize_t Got = read(Socket_, Bytes, sizeof Bytes);
    if (Got > 0) {
      Received_.append(Bytes, std::size_t(Got));
      if (!Wait) continue;
      return true;
    }
    if (Got == 0) return false;
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return false;
    if (!Wait) return true;
    pollfd Readable{Socket_, POLLIN, 0};
    poll(&Readable, 1, -1);
  }
}

bool TScriptPilot::TakeAnswer(TAnswer& Answer) {
  if (Received_.size() < kAnswerBytes) return false;
  const char* P = Received_.data();
  std::int32_t Length = 0;
  std::memcpy(&Length, P + kAnswerBytes - sizeof Length, sizeof Length);
  Length = std::clamp(Length, 0, kMaxAnswerText);
  if (Received_.size() < kAnswerBytes + std::size_t(Length)) return false;
  Answer.Kind = P[0];
  std::memcpy(&Answer.A, P + 1, sizeof(double));
  std::memcpy(&Answer.B, P + 9, sizeof(double));
  std::memcpy(&Answer.Cap, P + 17, sizeof(double));
  std::memcpy(&Answer.Q, P + 25, sizeof(double));
  std::memcpy(&Answer.Capd, P + 33, sizeof(float));
  Answer.Text.assign(P + kAnswerBytes, std::size_t(Length));
  Received_.erase(0, kAnswerBytes + std::size_t(Length));
  return true;
}

void TScriptPilot::Attach(TForm1& Form) {
  Form_ = &Form;
  Form.ScriptPilot = this;
  // The run's pilot: the adapter that gives the step the answer that came.
  Form.Run.pilot() = engine::AdaptedPilot{[this](const Voilier&, std::int64_t) { return Taken_; }};
  if (Socket_ >= 0) Listen();
}

void TScriptPilot::Tick() {
  // Nothing to send to while the instance is being made, or while the tick before is
  // still awaited: this tick is lost, the boat holds. An answer long awaited is said.
  if (Outstanding_ > 0 && !Late_ && SecondsSince(SentAt_) > kHangingSeconds) {
    Late_ = true;
    Form_->ShowPilotInCaption();
  }
  if (!Ready_ || Outstanding_ > 0 || Socket_ < 0) return;
  std::string Request(1, 'T');
  Append(Request, engine::tickTime(Sent_));
  for (const VoilierField& Field : kVoilierFields) {
    if (Field.single)
      Append(Request, Form_->etat.*Field.single);
    else
      Append(Request, Form_->etat.*Field.wide);
  }
  // The conditions the tick will sail in: its shifts are drawn as it starts, so they
  // are drawn here on a copy.
  engine::Conditions Next = Form_->Run.conditions();
  if (Next.active()) Next.advance();
  const Flow World = Next.flow() ? *Next.flow() : Flow{};
  for (const double Value : {World.windFrom, World.currentX, World.currentY}) Append(Request, Value);
  if (Readings_) AppendReadings(Request);
  if (!Send(Request)) return Fail(Ended());
  ++Sent_;
  ++Outstanding_;
}

// The sensors' readings of the boat as the tick starts, which the run's pilot is handed,
// and whether it is given the truth.
void TScriptPilot::AppendReadings(std::string& Request) const {
  const engine::SensorReadings R = Form_->Run.nextTickReadings();
  for (const engine::Reading* One :
       {&R.gpsX, &R.gpsY, &R.compass, &R.gyro, &R.speed, &R.vaneAngle, &R.vaneSpeed, &R.heel}) {
    Append(Request, One->value);
    Append(Request, One->time);
    Request.push_back(char(One->fresh));
  }
  Request.push_back(char(Form_->Run.sensors().pilotSeesTruth()));
}

void TScriptPilot::Restart() {
  // A process that has ended, or that hangs in a tick, is replaced by a new one.
  const bool Hanging = Outstanding_ > Discarded_ && SecondsSince(SentAt_) > kHangingSeconds;
  if (Socket_ < 0 || Hanging) {
    Late_ = false;
    EndProcess();
    try {
      Spawn();
    } catch (const TScriptPilotError& E) {
      return Fail(E.what());
    }
  }
  // The answers still to come belong to the instance replaced.
  Discarded_ = Outstanding_;
  if (!NewInstance()) Fail(Ended());
}

void TScriptPilot::ReadAnswers() {
  const bool Open = Receive(false);
  // An answer came: none is late any more.
  if (Late_) {
    Late_ = false;
    Form_->ShowPilotInCaption();
  }
  TAnswer Answer;
  while (Socket_ >= 0 && TakeAnswer(Answer)) {
    --Outstanding_;
    if (Discarded_ > 0) {
      --Discarded_;
      continue;
    }
    Apply(Answer);
  }
  if (!Open && Socket_ >= 0) Fail(Ended());
}

// An answer into the form: one step of its run with it, as korvalen.run takes a pilot's
// answer (the autopilot's own fields, then the evolution); an error stops the pilot.
void TScriptPilot::Apply(const TAnswer& Answer) {
  TForm1& Form = *Form_;
  switch (Answer.Kind) {
    case 'K':
      Ready_ = true;
      return;
    case 'S':
    case 'R': {
      ++Answered_;
      Taken_ = engine::PilotAnswer();
      Taken_.rates = Answer.Kind == 'R';
      if (Taken_.rates) {
        Taken_.u1 = Answer.A;
        Taken_.u2 = Answer.B;
      } else {
        Taken_.setpoints = {float(Answer.A), float(Answer.B)};
      }
      Taken_.cap = Answer.Cap;
      Taken_.q = Answer.Q;
      Taken_.capd = Answer.Capd;
      // At the rate level the setpoints shown stay the last ones.
      Form.StepRun();
      return;
    }
    case 'E':
      return Fail(Answer.Text);
    default:
      return Fail("its Python process answered what no pilot answers");
  }
}

void TScriptPilot::Fail(const std::string& Why) {
  Ready_ = false;
  Late_ = false;
  if (Form_) Form_->StopPilot(Why);
}
