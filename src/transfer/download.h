// File download: every file an answer lists, one at a time, into one folder, each through a
// temporary file renamed inside that folder's descriptor, so a destination exists only complete.
// Returns what it wrote along with what stopped it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "api/envelope.h"
#include "base/context.h"
#include "base/err.h"
#include "base/http.h"
#include "base/reporter.h"
#include "base/result.h"
#include "transfer/beneath.h"

namespace zorv::transfer {

/// An open folder files are written into, and the path that names it in messages.
struct Folder {
  Fd fd;
  std::string path;
};

/// Where DownloadFiles writes.
struct Destination {
  /// Makes the folder when it is missing and opens it; called once, and only when the answer
  /// lists a file.
  std::function<Result<Folder>()> open;
  /// A file already in the folder under a name is kept: the new one is written beside it,
  /// numbered (" (2)" and on), and never in its place. Off, the new file replaces it.
  bool keepExisting = false;
};

/// The folder `folder` as the user typed it: made with its parents when missing (0755 where
/// the umask allows), a link on its way followed, as any path the user gives is.
Destination FolderAt(const std::string& folder);

/// The longest file name written, in bytes: what the usual file systems take.
inline constexpr size_t kMaxNameBytes = 255;

/// How a written name differs from the last element of the name listed (bits of
/// FileName::changes).
enum NameChange : unsigned {
  kUnusable = 1,   ///< empty, ".", ".." or holding a NUL: "<kind>_<n>" instead
  kReplaced = 2,   ///< code points that steer a terminal or show as nothing became "_"
  kUnhidden = 4,   ///< a leading "." became "_"
  kShortened = 8,  ///< cut to kMaxNameBytes, the extension kept
  kNumbered = 16,  ///< an earlier file of the same download had the name: " (2)" and on
  kKept = 32,      ///< a file already in the folder had the name and was kept: numbered too
};

/// The names of one listed file.
struct FileName {
  std::string shown;     ///< what the progress line shows: the name as listed
  std::string written;   ///< the name of the file written inside the folder
  unsigned changes = 0;  ///< NameChange bits: why `written` is not the listed name's last element
};

/// What a download wrote: whether the answer listed any file, the folder and the files
/// written, in order and where they really are, the names written otherwise than listed, and
/// the error that stopped it part-way (the files written before it stay).
struct Downloaded {
  bool listed = false;
  std::string folder;
  std::vector<std::string> files;
  std::vector<FileName> renamed;
  Err error;
  std::string stoppedAt;  ///< the name of the file being fetched when `error` stopped it
};

/// Fetches every listed file into the destination and says what it wrote; prints nothing but
/// its progress line. Two listed files that would have one name are both kept, the later one
/// numbered before its extension ("a (2).png"); so is a file already there when the
/// destination keeps what it holds.
[[nodiscard]] Downloaded DownloadFiles(Context& ctx, const Reporter& reporter,
                                       const api::Response& resp, const Destination& to,
                                       const http::Options& opts = {});

/// The names of the `n`-th listed file (numbered from 1) with `filename` and `kind` from the
/// reply. Shown is the file name, or "<kind>_<n>" when it is empty. Written is the last element
/// of Shown, or, when that is empty, ".", ".." or holds a NUL, the last element of
/// "<kind>_<n>"; in it every code point IsControlRune names (controls, bidirectional overrides,
/// zero-width and other invisible characters) is "_", a leading "." is "_", and a name past
/// kMaxNameBytes is cut on a character boundary, its extension kept. So nothing is ever written
/// outside the folder or hidden, and no name on disk can steer a terminal, read backwards or
/// hide a character.
FileName DestinationName(const std::string& filename, const std::string& kind, size_t n);

/// Why `name` was written as it was, in words ("it would be hidden; shortened to 255 bytes");
/// empty when it was written as listed.
std::string NameChanges(const FileName& name);

/// A link that could not be reached; it is both an kErrDownload and an kErrUnreachable.
class FetchError : public ErrNode {
 public:
  explicit FetchError(std::string name);
  std::string name;
};

}  // namespace zorv::transfer
