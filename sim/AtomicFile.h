#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim {

/// A file that cannot be written, with a message that names it.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The name that stands for standard output instead of a file.
inline constexpr const char* kStandardOutputName = "-";

/// An output file written whole or not at all. The bytes go to a temporary file in
/// the folder of the requested name: an unnamed one where the file system allows it,
/// so that nothing is left behind even when the program is killed, otherwise a hidden
/// one whose name fits the folder's limit whatever the requested name.
/// commitAll() gives the finished files their names. Until then the requested name is
/// untouched: a failed write, a destructor without commit, an interruption by SIGINT,
/// SIGTERM or SIGHUP (see Interruption.h) leave any older file of that name as it was.
/// An older file goes when the new one is renamed over it, in one step: it never holds
/// a name of its own, so a kill at any moment leaves either file under the name and
/// nothing beside it. (An unnamed file that replaces another holds a hidden name only
/// between the two calls that link it and rename it.)
///
/// A new file gets the usual permissions (0666 less the umask). A file that replaces
/// an older one keeps its permissions, and its owner and group where this process may
/// set them.
///
/// The name "-" stands for standard output: the bytes go there as they come, and
/// commitAll() has nothing to do for it.
class AtomicFile {
 public:
  /// Checks what can be checked before any work, then creates the temporary file.
  /// Throws FileError when the folder cannot take the file, when the requested name
  /// is taken by something else than a regular file (a folder, a symbolic link, a
  /// device), when this process may not write the file that is there ("Permission
  /// denied", as the shell says), or when a sticky folder keeps another user's file
  /// from being replaced ("Operation not permitted").
  explicit AtomicFile(std::string path);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  /// Appends bytes. Throws FileError on a write error (a full disk, for example).
  void write(const char* data, std::size_t size);
  void write(const std::string& text) { write(text.data(), text.size()); }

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
  off_t offset_ = 0;  // bytes written so far
  bool standardOutput_ = false;
  bool unnamed_ = false;    // an unnamed temporary file (no hidden name yet)
  std::string hiddenName_;  // the hidden name in the folder, while there is one
  int slot_ = -1;           // registration of the hidden name for removal on interruption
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
/// "-" is the file that standard output writes to, if it is one. Names whose folder
/// cannot be found compare as text.
bool sameOutputFile(const std::string& a, const std::string& b);

/// Whether writing `output` would replace the existing file `input` that the run
/// reads: the same file (device and inode), by any name or link. "-" as the output is
/// the file that standard output writes to, if it is one; `input` is always a name.
bool replacesInput(const std::string& output, const std::string& input);

}  // namespace sim
