// The shell completion scripts for bash, zsh and fish, written from the completion model. Each
// is a complete file: the shell's own loader picks it up from the conventional folder.
#pragma once

#include <string>

#include "completion_model.h"

namespace zorv::tools {

std::string BashCompletion(const CompletionModel& m);
std::string ZshCompletion(const CompletionModel& m);
std::string FishCompletion(const CompletionModel& m);

}  // namespace zorv::tools
