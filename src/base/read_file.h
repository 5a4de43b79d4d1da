// Reading a whole regular file into memory, with the failure as an Err naming the path. The file
// is opened without blocking and checked on the open descriptor, so a FIFO, a device or a file
// past the caller's size cap is refused instead of hanging the process or filling its memory.
#pragma once

#include <cstddef>
#include <string>

#include "base/result.h"

namespace zorv {

/// The path names something other than a regular file (a FIFO, a device, a folder).
extern const Err kErrNotRegularFile;
/// The path names a folder; such an error is an kErrNotRegularFile as well.
extern const Err kErrFolder;
/// The file holds more than the caller's cap.
extern const Err kErrFileTooLarge;

/// The whole content of the regular file at `path`, at most `maxBytes` long. Errors read like
/// "open <path>: No such file or directory"; a wrapped kErrNotRegularFile (with kErrFolder for a
/// folder) or kErrFileTooLarge.
Result<std::string> ReadFile(const std::string& path, std::size_t maxBytes);

/// The same from a regular file already open on `fd` (not closed here), `path` naming it in
/// errors.
Result<std::string> ReadOpenFile(int fd, const std::string& path, std::size_t maxBytes);

}  // namespace zorv
