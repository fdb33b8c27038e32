#include "engine/AtomicFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace engine {

namespace {

// The host's hooks for hidden files; none until it sets them.
HiddenFileHooks hooks;

// For its lifetime, the host holds its interruptions back (see HiddenFileHooks).
class InterruptionsHeld {
 public:
  InterruptionsHeld() {
    if (hooks.holdInterruptions) hooks.holdInterruptions();
  }
  ~InterruptionsHeld() {
    if (hooks.releaseInterruptions) hooks.releaseInterruptions();
  }
  InterruptionsHeld(const InterruptionsHeld&) = delete;
  InterruptionsHeld& operator=(const InterruptionsHeld&) = delete;
};

// Remembers a hidden file with the host: its handle, or -1 when the host cannot take
// it; 0 for a host that has no hooks, which then needs no handle.
int rememberHidden(const std::string& path) { return hooks.remember ? hooks.remember(path.c_str()) : 0; }

void forgetHidden(int handle) {
  if (hooks.forget && handle >= 0) hooks.forget(handle);
}

// Tries at finding a free hidden name before giving up.
constexpr int kHiddenNameTries = 100;
// Random characters at the end of a hidden name, as mkstemp puts them.
constexpr int kRandomChars = 6;
// Bytes written at once from which their writing to the disk starts right away.
constexpr off_t kEarlyWriteBack = off_t(1) << 16;

// The folder and the name in it: "d/e/f" gives "d/e" and "f", "f" gives "." and "f".
void splitPath(const std::string& path, std::string& folder, std::string& name) {
  const auto slash = path.rfind('/');
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// The longest prefix of `text` of at most `size` bytes that does not cut a UTF-8
// character in two.
std::string prefixOf(const std::string& text, std::size_t size) {
  if (text.size() <= size) return text;
  while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
  return text.substr(0, size);
}

// ".name.XXXXXX" for `name`, hidden and next to it, cut so that it never exceeds the
// folder's longest name: any name that the folder takes gets a hidden one.
std::string hiddenNameFor(int folder, const std::string& name) {
  const long limit = fpathconf(folder, _PC_NAME_MAX);
  const std::size_t longest = limit > 0 ? std::size_t(limit) : std::size_t(NAME_MAX);
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[kRandomChars] = {};
  if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) {
    // No random bytes: the process id and a counter still make clashes rare, and a
    // clash only costs another try.
    static unsigned counter = 0;
    const unsigned seed = unsigned(getpid()) * 2654435761u + counter++ * 40503u;
    for (int i = 0; i < kRandomChars; ++i) random[i] = static_cast<unsigned char>(seed >> (i * 5));
  }
  std::string suffix = ".";
  for (const unsigned char r : random) suffix += kChars[r % (sizeof kChars - 1)];
  const std::size_t room = longest > suffix.size() + 1 ? longest - suffix.size() - 1 : 0;
  std::string hidden = ".";
  hidden.append(prefixOf(name, room)).append(suffix);
  return hidden;
}

// What a file descriptor is called under /proc, to give an unnamed file a name.
std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Gives the unnamed file open as `fd` the name `name` in `folder`; fails with EEXIST
// when the name is taken.
int linkUnnamed(int fd, int folder, const std::string& name) {
  if (linkat(AT_FDCWD, procPath(fd).c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  // Without /proc, linking by descriptor needs privileges but may still be allowed.
  if (errno != ENOENT) return -1;
  return linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH);
}

// Syncs a folder's entries to disk. Returns 0, or the error.
int syncFolder(int folder) {
  const int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that may be written but not read cannot be opened to sync it; its
  // entries then reach the disk when the system writes them back.
  if (fd < 0) return errno == EACCES ? 0 : errno;
  const int error = fsync(fd) == 0 ? 0 : errno;
  close(fd);
  return error == EINVAL ? 0 : error;  // a file system that has nothing to sync
}

}  // namespace

void setHiddenFileHooks(const HiddenFileHooks& newHooks) { hooks = newHooks; }

AtomicFile::AtomicFile(int descriptor, std::string shownName)
    : path_(std::move(shownName)), fd_(descriptor), stream_(true) {}

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {
  if (path_.empty() || path_.back() == '/') fail("it is a folder", 0);
  splitPath(path_, folderPath_, name_);
  folder_ = open(folderPath_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder_ < 0) fail("", errno);

  // Only a regular file is ever replaced: renaming over a symbolic link or a device
  // (/dev/stdout, say) would put a plain file in its place.
  struct stat existing;
  if (fstatat(folder_, name_.c_str(), &existing, 0) == 0 && S_ISDIR(existing.st_mode))
    fail("it is a folder", 0);
  if (fstatat(folder_, name_.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(existing.st_mode)) fail("it exists and is not a regular file", 0);
    // The file is replaced only where the shell would let this user write it.
    if (faccessat(folder_, name_.c_str(), W_OK, AT_EACCESS) != 0) fail("", errno);
    // In a sticky folder only the owner of a file, of the folder, or the
    // administrator may rename over it.
    struct stat folder;
    if (fstat(folder_, &folder) != 0) fail("", errno);
    const uid_t user = geteuid();
    if ((folder.st_mode & S_ISVTX) && user != 0 && existing.st_uid != user && folder.st_uid != user)
      fail("", EPERM);
    replaces_ = true;
    older_ = existing;
  } else if (errno != ENOENT) {
    fail("", errno);
  }

  // An unnamed file in the folder (0666 less the umask), where the file system has them.
  fd_ = openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd_ >= 0) {
    unnamed_ = true;
  } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
    // Otherwise a hidden file, which the host removes if it is interrupted.
    InterruptionsHeld held;
    for (int i = 0; i < kHiddenNameTries && fd_ < 0; ++i) {
      const std::string hidden = hiddenNameFor(folder_, name_);
      fd_ = openat(folder_, hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ >= 0) {
        hiddenName_ = hidden;
      } else if (errno != EEXIST) {
        fail("", errno);
      }
    }
    if (fd_ < 0) fail("", EEXIST);
    slot_ = rememberHidden(folderPath_ + "/" + hiddenName_);
    if (slot_ < 0) fail("path too long", 0);
  } else {
    fail("", errno);
  }

  // A replaced file keeps its owner, group and permissions, as far as this user may
  // set them; a new file keeps what it was created with.
  if (replaces_) {
    if (fchown(fd_, older_.st_uid, older_.st_gid) != 0 && fchown(fd_, uid_t(-1), older_.st_gid) != 0) {
      // Not a member of that group: the file takes this user's group.
    }
    if (fchmod(fd_, older_.st_mode & 0777) != 0) fail("cannot set its permissions: ", errno);
  }
}

AtomicFile::~AtomicFile() {
  discard();
  if (folder_ >= 0) close(folder_);
}

void AtomicFile::write(const char* data, std::size_t size) {
  const off_t start = offset_;
  while (size > 0) {
    const ssize_t written = ::write(fd_, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      fail("", errno);
    }
    data += written;
    size -= std::size_t(written);
    offset_ += written;
  }
  // Start writing large chunks to the disk now, while the run goes on, so that the
  // sync before the commit has little left to wait for. Only a hint: errors show at
  // the sync.
  if (!stream_ && offset_ - start >= kEarlyWriteBack)
    sync_file_range(fd_, start, offset_ - start, SYNC_FILE_RANGE_WRITE);
}

void AtomicFile::fail(const std::string& what, int error) {
  const int saved = error;
  discard();
  // The file is given up: its folder too (a failing constructor runs no destructor).
  if (folder_ >= 0) close(folder_);
  folder_ = -1;
  const std::string reason = what + (saved != 0 ? std::strerror(saved) : "");
  if (stream_) throw FileError("cannot write to " + path_ + ": " + reason, saved);
  throw FileError("cannot write '" + path_ + "': " + reason, saved);
}

void AtomicFile::sync() {
  if (stream_) return;
  if (fsync(fd_) != 0) fail("", errno);
}

void AtomicFile::giveHiddenName() {
  for (int i = 0; i < kHiddenNameTries; ++i) {
    const std::string hidden = hiddenNameFor(folder_, name_);
    if (linkUnnamed(fd_, folder_, hidden) == 0) {
      hiddenName_ = hidden;
      return;
    }
    if (errno != EEXIST) fail("", errno);
  }
  fail("", EEXIST);
}

bool AtomicFile::nameTaken() {
  if (stream_) return false;
  struct stat now;
  if (fstatat(folder_, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) fail("", errno);
    return false;
  }
  if (S_ISDIR(now.st_mode)) fail("it is a folder", 0);
  if (!S_ISREG(now.st_mode)) fail("it exists and is not a regular file", 0);
  return true;
}

void AtomicFile::place() {
  if (stream_) return;
  // A free name takes the unnamed file directly, and only if it is still free.
  if (unnamed_ && !nameTaken()) {
    if (linkUnnamed(fd_, folder_, name_) == 0) {
      placed_ = Placed::New;
      return;
    }
    if (errno != EEXIST) fail("", errno);
  }
  if (hiddenName_.empty()) giveHiddenName();
  if (!nameTaken()) {
    // Free: a rename that replaces nothing.
    if (renameat2(folder_, hiddenName_.c_str(), folder_, name_.c_str(), RENAME_NOREPLACE) != 0 &&
        (errno != EINVAL || renameat(folder_, hiddenName_.c_str(), folder_, name_.c_str()) != 0))
      fail("", errno);
    placed_ = Placed::New;
  } else {
    // Taken: the new file is renamed over the older one, which goes in the same step
    // and never holds a name of its own.
    if (renameat(folder_, hiddenName_.c_str(), folder_, name_.c_str()) != 0) fail("", errno);
    placed_ = Placed::Replaced;
  }
  forgetHidden(slot_);
  slot_ = -1;
  hiddenName_.clear();
}

void AtomicFile::undo() noexcept {
  // A name that was free is freed again; a replaced file cannot come back.
  if (placed_ == Placed::New) unlinkat(folder_, name_.c_str(), 0);
  placed_ = Placed::Nothing;
}

void AtomicFile::finish() noexcept {
  if (fd_ >= 0 && !stream_) close(fd_);
  fd_ = -1;
}

void AtomicFile::discard() noexcept {
  if (fd_ >= 0 && !stream_) close(fd_);
  fd_ = -1;
  // A hidden name still held by the new file: the run did not finish.
  if (!hiddenName_.empty() && placed_ == Placed::Nothing) {
    InterruptionsHeld held;
    unlinkat(folder_, hiddenName_.c_str(), 0);
    forgetHidden(slot_);
  }
  slot_ = -1;
  hiddenName_.clear();
}

void commitAll(const std::vector<AtomicFile*>& files) {
  // No interruption halfway: the names are given in one go.
  InterruptionsHeld held;
  // The data is on the disk before any name points at it.
  for (AtomicFile* file : files) file->sync();

  // Every name is checked before any is given: one that became a folder or a link
  // during the run fails here, with nothing changed.
  std::vector<AtomicFile*> order;
  for (AtomicFile* file : files)
    if (!file->nameTaken()) order.push_back(file);
  // The new names first, since they can be taken back; the replacements, which
  // cannot, last.
  for (AtomicFile* file : files)
    if (std::find(order.begin(), order.end(), file) == order.end()) order.push_back(file);
  std::size_t placed = 0;
  try {
    for (; placed < order.size(); ++placed) order[placed]->place();
  } catch (const FileError&) {
    while (placed > 0) order[--placed]->undo();
    for (AtomicFile* file : files) file->discard();
    throw;
  }
  for (AtomicFile* file : files) file->finish();

  // The new names reach the disk: each folder is synced once.
  std::vector<AtomicFile*> folders;
  for (AtomicFile* file : files) {
    struct stat folder, seen;
    if (file->stream_ || fstat(file->folder_, &folder) != 0) continue;
    if (std::none_of(folders.begin(), folders.end(), [&](const AtomicFile* f) {
          return fstat(f->folder_, &seen) == 0 && seen.st_dev == folder.st_dev &&
                 seen.st_ino == folder.st_ino;
        }))
      folders.push_back(file);
  }
  for (AtomicFile* file : folders)
    if (const int error = syncFolder(file->folder_); error != 0)
      throw FileError("cannot write '" + file->path_ + "': " + std::strerror(error), error);
}

bool sameOutputFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  // An existing file is itself, whatever name reaches it.
  struct stat fileA, fileB;
  const bool existsA = stat(a.c_str(), &fileA) == 0, existsB = stat(b.c_str(), &fileB) == 0;
  if (existsA && existsB) return fileA.st_dev == fileB.st_dev && fileA.st_ino == fileB.st_ino;
  if (existsA || existsB) return false;
  // A new file is a name in a folder.
  std::string folderA, nameA, folderB, nameB;
  splitPath(a, folderA, nameA);
  splitPath(b, folderB, nameB);
  struct stat inA, inB;
  if (nameA != nameB || stat(folderA.c_str(), &inA) != 0 || stat(folderB.c_str(), &inB) != 0) return false;
  return inA.st_dev == inB.st_dev && inA.st_ino == inB.st_ino;
}

bool replacesInput(const std::string& output, const std::string& input) {
  // An input is a file that exists; an output that does not exist yet is a new file.
  struct stat in, out;
  if (stat(input.c_str(), &in) != 0 || stat(output.c_str(), &out) != 0) return false;
  return out.st_dev == in.st_dev && out.st_ino == in.st_ino;
}

bool streamIsFile(int descriptor, const std::string& path) {
  struct stat stream, file;
  if (fstat(descriptor, &stream) != 0 || !S_ISREG(stream.st_mode) || stat(path.c_str(), &file) != 0)
    return false;
  return stream.st_dev == file.st_dev && stream.st_ino == file.st_ino;
}

}  // namespace engine
