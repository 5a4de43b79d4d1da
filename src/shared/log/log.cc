#include "shared/log/log.h"

#include <unistd.h>

#include <cctype>
#include <map>
#include <mutex>

#include "base/json_text.h"
#include "base/timestamp.h"

namespace zorv::shared::log {
namespace {

struct State {
  std::mutex mu;
  Level level = Level::kInfo;
  std::string prefix = "zorv-mcp";
};

State& GlobalState() {
  static State s;
  return s;
}

const std::map<std::string, Level, std::less<>>& LevelNames() {
  static const std::map<std::string, Level, std::less<>> kNames = {
      {"error", Level::kError},
      {"warn", Level::kWarn},
      {"info", Level::kInfo},
      {"debug", Level::kDebug},
  };
  return kNames;
}

}  // namespace

void SetPrefix(std::string_view prefix) {
  if (prefix.empty()) return;
  std::lock_guard lock(GlobalState().mu);
  GlobalState().prefix = std::string(prefix);
}

void Configure(std::string_view levelName) {
  const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!levelName.empty() && isSpace(levelName.front())) levelName.remove_prefix(1);
  while (!levelName.empty() && isSpace(levelName.back())) levelName.remove_suffix(1);
  std::string name(levelName);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto it = LevelNames().find(name);
  const Level level = it == LevelNames().end() ? Level::kInfo : it->second;
  std::lock_guard lock(GlobalState().mu);
  GlobalState().level = level;
}

std::string TagFrom(const Context&) { return ""; }

bool Enabled(Level level) {
  std::lock_guard lock(GlobalState().mu);
  return level <= GlobalState().level;
}

void Emit(Level level, std::string_view label, std::string_view tag, fmt::string_view format,
          fmt::format_args args) {
  Level current;
  std::string prefix;
  {
    std::lock_guard lock(GlobalState().mu);
    current = GlobalState().level;
    prefix = GlobalState().prefix;
  }
  if (level > current) return;
  std::string tagPart = tag.empty() ? "" : fmt::format(" [{}]", tag);
  std::string line;
  try {
    // A line may carry the service's text (a reply body, a reason it gave), which must not
    // steer the terminal the log is read on.
    line = fmt::format("[{}] {} {}{} {}\n", prefix, NowRFC3339(), label, tagPart,
                       ShowControls(fmt::vformat(format, args)));
  } catch (...) {
    return;  // a diagnostic that cannot be built is dropped rather than ending the program
  }
  // One write call per line keeps concurrent lines whole; a failed write has nowhere to go.
  [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace zorv::shared::log
