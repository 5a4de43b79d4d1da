#include "mcp/words.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "mcp/names.h"

namespace zorv::mcp {

namespace {

bool FlagChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    size_t j = i;
    while (j < s.size() && s[j] != ' ') ++j;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// One argument of a call a command line stands for: its value without the shell's quotes, or,
// for a shell variable ("$sel"), where the value comes from.
std::string GivenArg(std::string_view name, std::string_view value) {
  if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  if (!value.empty() && value.front() == '$') return fmt::format("`{}` from the call before", name);
  return fmt::format("`{}`: {}", name, value);
}

// A command line in backticks, "zorv batch retry batch_01H8N4 --only failed", as the call it
// stands for: `batch_retry` with `batchId`: batch_01H8N4, `only`: failed. Empty when it names no
// command. What is only for the terminal (--json, a pipe and what follows) is left out.
std::string CallFor(std::string_view line) {
  auto words = Fields(line);
  if (words.size() < 2 || words[0] != "zorv") return "";
  const routes::Route* r = nullptr;
  size_t next = 2;
  if (words.size() >= 3) r = routes::Lookup(words[1], words[2]);
  if (r == nullptr) {
    r = routes::Lookup(words[1], "");
    next = 2;
  } else {
    next = 3;
  }
  if (r == nullptr || r->family == routes::Family::kLocal) return "";
  std::vector<std::string> given;
  size_t arg = 0;
  for (size_t i = next; i < words.size(); ++i) {
    std::string_view w = words[i];
    if (w == "|") break;
    if (w.substr(0, 2) == "--") {
      if (w == "--json") continue;
      const std::string name = ArgumentFor(w, r);
      if (i + 1 < words.size() && words[i + 1].substr(0, 2) != "--" && words[i + 1] != "|") {
        given.push_back(GivenArg(name, words[++i]));
      } else {
        given.push_back(fmt::format("`{}`", name));
      }
    } else if (w == "...") {
      continue;
    } else if (arg < r->args.size()) {
      given.push_back(GivenArg(r->args[arg++], w));
    }
  }
  std::string out = fmt::format("`{}`", ToolName(*r));
  for (size_t i = 0; i < given.size(); ++i) out += (i == 0 ? " with " : ", ") + given[i];
  return out;
}

}  // namespace

std::string InModelWords(std::string_view text, const routes::Route* r) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '`') {
      const size_t close = text.find('`', i + 1);
      if (close != std::string_view::npos) {
        std::string_view inner = text.substr(i + 1, close - i - 1);
        if (std::string call = CallFor(inner); !call.empty()) {
          out += call;
        } else if (inner.substr(0, 2) == "--" && inner.find(' ') == std::string_view::npos) {
          out += "`" + ArgumentFor(inner, r) + "`";
        } else {
          out.append(text.substr(i, close - i + 1));
        }
        i = close + 1;
        continue;
      }
    }
    const bool starts = i + 2 < text.size() && text[i] == '-' && text[i + 1] == '-' &&
                        text[i + 2] >= 'a' && text[i + 2] <= 'z' &&
                        (i == 0 || !FlagChar(text[i - 1]));
    if (starts) {
      size_t j = i + 2;
      while (j < text.size() && FlagChar(text[j])) ++j;
      const std::string_view flag = text.substr(i, j - i);
      out += "`" + ArgumentFor(flag, r) + "`";
      i = j;
      continue;
    }
    out += text[i++];
  }
  // A JSON argument is the JSON itself: reading it from a file is the command line's way.
  for (size_t at; (at = out.find(" or @file.json")) != std::string::npos;) {
    out.erase(at, std::string_view(" or @file.json").size());
  }
  return out;
}

}  // namespace zorv::mcp
