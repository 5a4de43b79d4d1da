// The shell completion scripts for bash, zsh and fish, written from the completion model. Each
// is a complete file: the shell's own loader picks it up from the conventional folder.
#pragma once

#include <string>
#include <string_view>

#include "completion_model.h"

namespace zorv::tools {

/// `s` in single quotes for bash and zsh, each quote inside written '\''.
inline std::string SingleQuoted(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string BashCompletion(const CompletionModel& m);
std::string ZshCompletion(const CompletionModel& m);
std::string FishCompletion(const CompletionModel& m);

}  // namespace zorv::tools
