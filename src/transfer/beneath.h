// Files and folders reached beneath a folder's descriptor without following a link anywhere on
// the way, so a link swapped in under it cannot lead out. Thread-safe; failures are errno values
// (ELOOP for a link, EXDEV for "..", ENOTDIR for a name that is not a folder).
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace zorv::transfer {

/// An owned file descriptor, closed when it goes. Empty (-1) after a failed open.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

/// The names of a relative path, "." and empty names dropped; a ".." stays, for the caller
/// to refuse.
std::vector<std::string> PathNames(std::string_view rel);

/// Opens the file `rel` beneath the folder `dir` with `flags` (O_CLOEXEC and O_NOFOLLOW
/// added). On failure the Fd is empty and errno says why.
Fd OpenBeneath(int dir, std::string_view rel, int flags, mode_t mode = 0);

/// Opens the folder `rel` beneath `dir` (O_PATH), by the rules of OpenBeneath; with `make`,
/// each missing name on the way is made first with `mode`. An empty `rel` opens `dir` again.
/// On failure the Fd is empty and errno says why.
Fd OpenFolderBeneath(int dir, std::string_view rel, bool make = false, mode_t mode = 0700);

/// The absolute `path`, opened from "/" by the rules of OpenBeneath: no link on the way.
Fd OpenNoLinks(const std::string& path, int flags);
/// The absolute folder `path`, opened (and made) from "/" by the rules of OpenFolderBeneath.
Fd OpenFolderNoLinks(const std::string& path, bool make = false, mode_t mode = 0700);

/// Where the open file or folder `fd` is now, as the kernel tells it; `fallback` when it won't.
std::string PathOf(int fd, const std::string& fallback);

namespace detail {
/// Whether OpenBeneath may use openat2 (it does by default, when the kernel has it); false
/// makes every open take the walk, for the tests of the walk.
void UseOpenat2(bool use);
}  // namespace detail

}  // namespace zorv::transfer
