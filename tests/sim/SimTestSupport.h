#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace simtest {

// The korvalen-sim executable under test (set by the build).
inline const char* const kSimPath = KORVALEN_SIM_PATH;

// A fresh folder for one test's files, removed with everything in it at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvalen-sim-test.XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string file(const std::string& name) const { return (path_ / name).string(); }
  std::string path() const { return path_.string(); }

  // Names of everything in the folder, sorted.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path path_;
};

// A file's text on one line, each line end shown as \n: for the names of test cases.
inline std::string oneLine(const std::string& text) {
  std::string shown;
  for (const char ch : text) shown += ch == '\n' ? std::string("\\n") : std::string(1, ch);
  return shown;
}

// Writes `text` as the whole of the file at `path`.
// The text without its lines that start with `prefix`.
inline std::string without(const std::string& text, const std::string& prefix) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    if (text.compare(start, prefix.size(), prefix) != 0) out.append(text, start, end - start);
    start = end;
  }
  return out;
}

inline void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// korvalen-sim started with its output going to files in a folder of its own.
class SimProcess {
 public:
  // Standard output goes to `stdoutPath` when one is given. A `launcher` (a command
  // and its arguments, such as one that switches user) starts the program.
  explicit SimProcess(const std::vector<std::string>& args, const std::string& stdoutPath = "",
                      const std::vector<std::string>& launcher = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const std::string out = stdoutPath.empty() ? outPath() : stdoutPath;
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<char*> argv;
    for (const auto& a : launcher) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(const_cast<char*>(kSimPath));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
      throw std::runtime_error("cannot start korvalen-sim");
    posix_spawn_file_actions_destroy(&actions);
  }
  ~SimProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Waits for the end; the exit status, or 128 + signal for a process killed by one.
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::string out() const { return readFile(outPath()); }
  std::string err() const { return readFile(errPath()); }

 private:
  std::string outPath() const { return output_.file("stdout"); }
  std::string errPath() const { return output_.file("stderr"); }

  TempDir output_;
  pid_t pid_ = -1;
};

struct SimResult {
  int status;
  std::string out, err;
};

// Runs korvalen-sim to the end.
inline SimResult runSim(const std::vector<std::string>& args, const std::string& stdoutPath = "",
                        const std::vector<std::string>& launcher = {}) {
  SimProcess process(args, stdoutPath, launcher);
  const int status = process.wait();
  return {status, process.out(), process.err()};
}

// Files that process `pid` has open in `folder`, named or not (an unnamed file shows
// as the folder's path, "/#" and its inode).
inline int openFilesIn(pid_t pid, const std::string& folder) {
  int count = 0;
  std::error_code error;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
    count += !error && target.rfind(folder + "/", 0) == 0;
  }
  return count;
}

// Arguments as one line, for the names of test cases.
inline std::string joined(const std::vector<std::string>& args) {
  std::string line;
  for (const auto& a : args) line += (line.empty() ? "" : " ") + a;
  return line.empty() ? "(no arguments)" : line;
}

// A CSV file as text fields: the header and the rows.
struct Csv {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;

  std::size_t column(const std::string& name) const {
    for (std::size_t i = 0; i < header.size(); ++i)
      if (header[i] == name) return i;
    throw std::runtime_error("no column " + name);
  }
};

inline Csv readCsv(const std::string& path) {
  Csv csv;
  std::istringstream in(readFile(path));
  std::string line;
  auto fields = [](const std::string& text) {
    std::vector<std::string> out;
    std::string field;
    std::istringstream items(text);
    while (std::getline(items, field, ',')) out.push_back(field);
    return out;
  };
  if (std::getline(in, line)) csv.header = fields(line);
  while (std::getline(in, line)) csv.rows.push_back(fields(line));
  return csv;
}

// The value of a CSV field, read exactly as a float or a double; throws when the text
// is not entirely a number.
template <class T>
T parseExact(const std::string& text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size())
    throw std::runtime_error("not a number: " + text);
  return value;
}

}  // namespace simtest
