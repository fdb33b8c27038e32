#pragma once

// The fuzzer's bytes as a file, so that a reader opens it by name as it opens a
// user's file: a file in memory, reached through /proc/self/fd.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

class FuzzFile {
 public:
  FuzzFile() : fd_(memfd_create("fuzz-input", MFD_CLOEXEC)), path_("/proc/self/fd/" + std::to_string(fd_)) {
    if (fd_ < 0) std::abort();
  }
  ~FuzzFile() { close(fd_); }
  FuzzFile(const FuzzFile&) = delete;
  FuzzFile& operator=(const FuzzFile&) = delete;

  /// Makes `bytes` the whole file; returns its name.
  const std::string& hold(std::string_view bytes) {
    if (ftruncate(fd_, 0) != 0) std::abort();
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t written = pwrite(fd_, bytes.data() + done, bytes.size() - done, off_t(done));
      if (written <= 0) std::abort();
      done += std::size_t(written);
    }
    return path_;
  }

 private:
  int fd_;
  std::string path_;
};

inline std::string_view bytesOf(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace fuzz
