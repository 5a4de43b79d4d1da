#include "transfer/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>

// openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS where the kernel has it; otherwise a walk of
// one O_NOFOLLOW open per name, which refuses the same things.

namespace zorv::transfer {

namespace {

std::atomic<bool> mayUseOpenat2{true};
std::atomic<bool> kernelLacksOpenat2{false};

// glibc 2.36 has no wrapper for openat2, so the system call is made by its number.
int Openat2Beneath(int dir, const std::string& rel, int flags, mode_t mode) {
#ifdef SYS_openat2
  open_how how{};
  how.flags = static_cast<uint64_t>(flags);
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  return static_cast<int>(::syscall(SYS_openat2, dir, rel.c_str(), &how, sizeof how));
#else
  (void)dir, (void)rel, (void)flags, (void)mode;
  errno = ENOSYS;
  return -1;
#endif
}

// An O_PATH open with O_NOFOLLOW of a link gives the link itself: it is refused here, and a
// name that is no folder is told apart, so both ways of opening fail alike.
Fd OnlyFolder(Fd fd) {
  if (!fd) return fd;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return Fd();
  if (S_ISDIR(st.st_mode)) return fd;
  errno = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
  return Fd();
}

Fd OpenFolderAt(int dir, const std::string& name) {
  return OnlyFolder(Fd(::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)));
}

// One open per name, none following a link: what the kernel's RESOLVE_NO_SYMLINKS does,
// for kernels without openat2.
Fd Walk(int dir, const std::vector<std::string>& names, int flags, mode_t mode) {
  Fd held;
  int cur = dir;
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    Fd next = OpenFolderAt(cur, names[i]);
    if (!next) return next;
    held = std::move(next);
    cur = held.get();
  }
  return Fd(::openat(cur, names.back().c_str(), flags, mode));
}

bool Climbs(const std::vector<std::string>& names) {
  for (const auto& n : names) {
    if (n == "..") return true;
  }
  return false;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) {
    if (!out.empty()) out += '/';
    out += n;
  }
  return out;
}

Fd OpenNames(int dir, const std::vector<std::string>& names, int flags, mode_t mode) {
  flags |= O_CLOEXEC | O_NOFOLLOW;
  if (Climbs(names)) {
    errno = EXDEV;
    return Fd();
  }
  if (names.empty()) return Fd(::openat(dir, ".", flags, mode));
  if (mayUseOpenat2.load() && !kernelLacksOpenat2.load()) {
    const int fd = Openat2Beneath(dir, Joined(names), flags, mode);
    if (fd >= 0) return Fd(fd);
    if (errno == ENOSYS) kernelLacksOpenat2.store(true);
    // EPERM may be a seccomp filter refusing the call itself: the walk gives the real answer.
    if (errno != ENOSYS && errno != EPERM) return Fd();
  }
  return Walk(dir, names, flags, mode);
}

Fd Slash() { return Fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)); }

}  // namespace

Fd& Fd::operator=(Fd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

std::vector<std::string> PathNames(std::string_view rel) {
  std::vector<std::string> names;
  while (!rel.empty()) {
    const size_t slash = rel.find('/');
    std::string_view name = rel.substr(0, slash);
    if (!name.empty() && name != ".") names.emplace_back(name);
    if (slash == std::string_view::npos) break;
    rel.remove_prefix(slash + 1);
  }
  return names;
}

Fd OpenBeneath(int dir, std::string_view rel, int flags, mode_t mode) {
  return OpenNames(dir, PathNames(rel), flags, mode);
}

Fd OpenFolderBeneath(int dir, std::string_view rel, bool make, mode_t mode) {
  const auto names = PathNames(rel);
  if (!make) return OnlyFolder(OpenNames(dir, names, O_PATH, 0));
  if (Climbs(names)) {
    errno = EXDEV;
    return Fd();
  }
  // Made and entered one name at a time, each opened without following a link, so a link
  // planted between the mkdir and the open is refused rather than entered.
  Fd held(::openat(dir, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  for (const auto& name : names) {
    if (!held) return held;
    if (::mkdirat(held.get(), name.c_str(), mode) != 0 && errno != EEXIST) return Fd();
    held = OnlyFolder(OpenNames(held.get(), {name}, O_PATH, 0));
  }
  return held;
}

Fd OpenNoLinks(const std::string& path, int flags) {
  Fd root = Slash();
  if (!root) return root;
  return OpenBeneath(root.get(), path, flags);
}

Fd OpenFolderNoLinks(const std::string& path, bool make, mode_t mode) {
  Fd root = Slash();
  if (!root) return root;
  return OpenFolderBeneath(root.get(), path, make, mode);
}

std::string PathOf(int fd, const std::string& fallback) {
  char buf[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  if (n <= 0 || n >= static_cast<ssize_t>(sizeof buf) || buf[0] != '/') return fallback;
  return std::string(buf, static_cast<size_t>(n));
}

namespace detail {
void UseOpenat2(bool use) { mayUseOpenat2.store(use); }
}  // namespace detail

}  // namespace zorv::transfer
