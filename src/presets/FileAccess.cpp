/*
 * Reads the start of a file and replaces whole files through POSIX calls. Reading checks the
 * descriptor it has opened, not the path, so the file examined is the file read. Replacing follows
 * a fixed order: find the real target, write a temporary file beside it, set permissions, sync,
 * close, rename. A failure on the way removes the temporary file and leaves the target's content
 * alone.
 */
#include "FileAccess.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Owns one descriptor, so early returns close it; copying is disabled because two owners would
// close the same number twice.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd(fd) {}
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd; }
  // Gives up ownership before an explicit close, so the destructor cannot close a number the
  // system may have reused.
  int release() {
    const int released = fd;
    fd = -1;
    return released;
  }

 private:
  int fd;
};

std::string reason(int error) { return std::strerror(error); }

}  // namespace

bool readFileStart(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>& out) {
  out.clear();
  // Non-blocking, so that opening a FIFO cannot wait for a writer; it has no
  // effect on a regular file.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) return false;
  struct stat info {};
  // A directory, a device or a FIFO is not a file of ours.
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  out.resize(maxBytes);
  std::size_t filled = 0;
  // A read may deliver less than asked. With maxBytes 64, a 10-byte file gives 10, then 0 at its
  // end, and the buffer shrinks to 10.
  while (filled < maxBytes) {
    const ssize_t got = ::read(file.get(), out.data() + filled, maxBytes - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  out.resize(filled);
  return true;
}

bool isReadableFile(const std::string& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat info {};
  return file.get() >= 0 && ::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode);
}

bool replaceFile(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error) {
  std::string target = path;
  struct stat info {};
  mode_t mode = 0666;
  bool existed = false;
  // Renaming over a link would replace the link itself, so the work moves to the file it names.
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      target = resolved;
      ::free(resolved);
    }
  }
  if (::stat(target.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) {
      error = "it is not a regular file";
      return false;
    }
    mode = info.st_mode & 07777;
    existed = true;
  }

  static std::atomic<unsigned> counter{0};
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    char suffix[48];
    // The process id separates processes and the counter separates calls; O_EXCL refuses a name
    // already taken, and the next attempt uses a new number.
    std::snprintf(suffix, sizeof suffix, ".%ld.%u.tmp", static_cast<long>(::getpid()), counter.fetch_add(1));
    temporary = target + suffix;
    // A new file gets 0666 less the umask, like any file the user saves.
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Another name helps only when this one exists; other errors end the search.
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    error = reason(errno);
    return false;
  }
  FileDescriptor file(fd);
  auto fail = [&](int code) {
    error = reason(code);
    ::close(file.release());
    ::unlink(temporary.c_str());
    return false;
  };
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t put = ::write(file.get(), bytes.data() + written, bytes.size() - written);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return fail(errno);
    written += static_cast<std::size_t>(put);
  }
  // Without this, a target with mode 0600 would come back as 0644 under a umask of 022.
  if (existed && ::fchmod(file.get(), mode) != 0) return fail(errno);
  // The data must reach storage before the rename, or a crash could leave the target's name on
  // incomplete content.
  if (::fsync(file.get()) != 0) return fail(errno);
  // Closing can still report a delayed write error, so it is checked while the old file is in
  // place.
  if (::close(file.release()) != 0) {
    const int code = errno;
    ::unlink(temporary.c_str());
    error = reason(code);
    return false;
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const int code = errno;
    ::unlink(temporary.c_str());
    error = reason(code);
    return false;
  }
  return true;
}
