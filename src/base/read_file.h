// Reading a whole file into memory, with the failure as an Err naming the path.
#pragma once

#include <string>

#include "base/result.h"

namespace zorv {

/// The whole content of the file; an error like "open <path>: No such file or directory".
Result<std::string> ReadFile(const std::string& path);

}  // namespace zorv
