#include "base/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zorv {

const Err kErrNotRegularFile = NewErr("not a regular file");
const Err kErrFolder = NewErr("a folder");
const Err kErrFileTooLarge = NewErr("file too large");

namespace {

Err OsErr(const char* op, const std::string& path, int errnum) {
  return NewErr(std::string(op) + " " + path + ": " + std::strerror(errnum));
}

class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() { ::close(fd_); }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;

 private:
  int fd_;
};

}  // namespace

Result<std::string> ReadFile(const std::string& path, std::size_t maxBytes) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer, forever.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return OsErr("open", path, errno);
  FdCloser closer(fd);
  return ReadOpenFile(fd, path, maxBytes);
}

Result<std::string> ReadOpenFile(int fd, const std::string& path, std::size_t maxBytes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return OsErr("stat", path, errno);
  if (!S_ISREG(st.st_mode)) {
    const std::string message = "read " + path + ": " + kErrNotRegularFile.Message();
    // A folder is the everyday slip (a path one level short); callers may word it apart from
    // the devices and pipes that are refused only so as not to hang.
    if (S_ISDIR(st.st_mode)) return WrapAll({kErrNotRegularFile, kErrFolder}, message);
    return Wrap(kErrNotRegularFile, message);
  }
  const auto tooLarge = [&] {
    return Wrap(kErrFileTooLarge, "read " + path + ": " + kErrFileTooLarge.Message());
  };
  if (static_cast<std::size_t>(st.st_size) > maxBytes) return tooLarge();
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::string data;
  data.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return OsErr("read", path, errno);
    }
    if (n == 0) break;
    // A file that grows while it is read is held to the same cap.
    if (data.size() + static_cast<std::size_t>(n) > maxBytes) return tooLarge();
    data.append(buf, static_cast<std::size_t>(n));
  }
  return data;
}

}  // namespace zorv
