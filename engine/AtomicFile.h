#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace engine {

/// A file that cannot be written, with a message that names it.
class FileError : public std::runtime_error {
 public:
  FileError(const std::string& message, int error) : std::runtime_error(message), error_(error) {}
  /// The system's error number (errno) behind the failure; 0 when there is none.
  int error() const { return error_; }

 private:
  int error_;
};

/// What a host does about the hidden files that hold an output's bytes until its
/// commit (see AtomicFile), so that a program that is interrupted can remove them:
/// korvalen-sim does, from its handler of SIGINT, SIGTERM and SIGHUP. Every hook may
/// be left null: a hidden file (only where the file system has no unnamed ones) is
/// then removed by the writer alone, and a process that is killed may leave it.
struct HiddenFileHooks {
  /// Remembers the path of a new hidden file; returns a handle for forget(), or -1
  /// when the host cannot take it (the file is then refused: "path too long").
  int (*remember)(const char* path) = nullptr;
  /// Forgets a hidden file: it was renamed, or removed.
  void (*forget)(int handle) = nullptr;
  /// Start and end of a stretch that an interruption must not cut in two (creating a
  /// hidden file and remembering it, removing one and forgetting it, giving the names
  /// at the commit): the host holds its interruptions back in between. Stretches may
  /// nest.
  void (*holdInterruptions)() = nullptr;
  void (*releaseInterruptions)() = nullptr;
};

/// Sets the hooks for every AtomicFile made from now on, before any is made; hooks
/// of one thread, as the host's interruptions are.
void setHiddenFileHooks(const HiddenFileHooks& hooks);

/// An output file written whole or not at all. The bytes go to a temporary file in
/// the folder of the requested name: an unnamed one where the file system allows it,
/// so that nothing is left behind even when the program is killed, otherwise a hidden
/// one whose name fits the folder's limit whatever the requested name.
/// commitAll() gives the finished files their names. Until then the requested name is
/// untouched: a failed write, a destructor without commit, an interruption that the
/// host handles (see HiddenFileHooks) leave any older file of that name as it was.
/// An older file goes when the new one is renamed over it, in one step: it never holds
/// a name of its own, so a kill at any moment leaves either file under the name and
/// nothing beside it. (An unnamed file that replaces another holds a hidden name only
/// between the two calls that link it and rename it.)
///
/// A new file gets the usual permissions (0666 less the umask). A file that replaces
/// an older one keeps its permissions, and its owner and group where this process may
/// set them.
///
/// An AtomicFile may also stand for a stream that the host opened (its standard
/// output): the bytes go there as they come, and commitAll() has nothing to do for it.
class AtomicFile {
 public:
  /// Checks what can be checked before any work, then creates the temporary file.
  /// Throws FileError when the folder cannot take the file, when the requested name
  /// is taken by something else than a regular file (a folder, a symbolic link, a
  /// device), when this process may not write the file that is there ("Permission
  /// denied", as the shell says), or when a sticky folder keeps another user's file
  /// from being replaced ("Operation not permitted").
  explicit AtomicFile(std::string path);
  /// The open stream `descriptor`, which messages call `shownName` ("standard output");
  /// left open at the end.
  AtomicFile(int descriptor, std::string shownName);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  /// Appends bytes. Throws FileError on a write error (a full disk, for example).
  void write(const char* data, std::size_t size);
  void write(const std::string& text) { write(text.data(), text.size()); }

  /// The requested name; for a stream, the name messages call it.
  const std::string& path() const { return path_; }

 private:
  friend void commitAll(const std::vector<AtomicFile*>& files);

  // What the commit did to the requested name.
  enum class Placed {
    Nothing,   // not yet given its name
    New,       // the name was free and now holds this file
    Replaced,  // the name held an older file, which went in the rename
  };

  [[noreturn]] void fail(const std::string& what, int error);
  void sync();
  bool nameTaken();
  void place();
  void undo() noexcept;
  void finish() noexcept;
  void discard() noexcept;
  void giveHiddenName();

  std::string path_;
  std::string name_;        // last part of the path: the name in its folder
  std::string folderPath_;  // the path of the folder, for messages and the handler
  int folder_ = -1;         // the folder, opened once so that every step acts on the same one
  int fd_ = -1;
  off_t offset_ = 0;        // bytes written so far
  bool stream_ = false;     // a stream of the host's, written as bytes come
  bool unnamed_ = false;    // an unnamed temporary file (no hidden name yet)
  std::string hiddenName_;  // the hidden name in the folder, while there is one
  int slot_ = -1;           // the host's handle on the hidden name (HiddenFileHooks)
  bool replaces_ = false;   // a regular file had the requested name before the run
  struct stat older_ {};    // that file
  Placed placed_ = Placed::Nothing;
};

/// Gives every file its requested name, all or nothing: each file's data is synced
/// first; then every requested name is checked (free, or a regular file), so that a
/// name that became a folder or a link during the run fails with nothing changed;
/// then the free names take their files, then the taken ones, each older file going
/// as the new one is renamed over it. If a name fails, the names that were free are
/// freed again and FileError is thrown; a rename over an older file cannot be taken
/// back, which is why those come last. Finally the folders are synced, so that the
/// new names are on the disk (FileError if that fails).
void commitAll(const std::vector<AtomicFile*>& files);

/// Whether two output names reach the same file: the same file (device and inode) when
/// it exists, through any link; otherwise the same folder and the same name in it.
/// Names whose folder cannot be found compare as text.
bool sameOutputFile(const std::string& a, const std::string& b);

/// Whether writing `output` would replace the existing file `input` that the run
/// reads: the same file (device and inode), by any name or link.
bool replacesInput(const std::string& output, const std::string& input);

/// Whether the open stream `descriptor` writes into the existing file `path` (a shell
/// redirected it there, say): a regular file, the same (device and inode) by any name
/// or link.
bool streamIsFile(int descriptor, const std::string& path);

}  // namespace engine
