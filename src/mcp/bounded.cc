#include "mcp/bounded.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "base/json_text.h"
#include "base/url.h"
#include "base/utf8.h"

namespace zorv::mcp {

namespace {

using json = nlohmann::json;

// Applies `f` to every string in `v`, in place, with a stack of its own instead of recursion;
// true when `f` changed any.
template <class F>
bool EachString(json& v, const F& f) {
  bool changed = false;
  std::vector<json*> todo = {&v};
  while (!todo.empty()) {
    json* cur = todo.back();
    todo.pop_back();
    if (cur->is_string()) {
      changed = f(cur->get_ref<std::string&>()) || changed;
    } else if (cur->is_structured()) {
      for (auto& e : *cur) todo.push_back(&e);
    }
  }
  return changed;
}

}  // namespace

std::string Cut(std::string_view s, size_t cap) {
  if (s.size() <= cap) return std::string(s);
  const size_t end = CharStart(s, cap);
  return fmt::format("{} … [cut: {} more bytes]", s.substr(0, end), s.size() - end);
}

std::string Shown(std::string_view s, size_t cap) {
  if (s.find("://") != std::string_view::npos) return Cut(ShowControls(url::RedactURLs(s)), cap);
  return Cut(ShowControls(s), cap);
}

std::string CutLines(std::string_view text, size_t cap) {
  std::string out;
  out.reserve(std::min(text.size(), cap * 4));
  for (;;) {
    const size_t nl = text.find('\n');
    out += Cut(text.substr(0, nl), cap);
    if (nl == std::string_view::npos) break;
    out += '\n';
    text.remove_prefix(nl + 1);
  }
  return out;
}

bool CutStrings(json& v, size_t cap) {
  return EachString(v, [cap](std::string& s) {
    if (s.size() <= cap) return false;
    s = Cut(s, cap);
    return true;
  });
}

bool StripLinkSecrets(json& v) {
  bool changed = false;
  std::vector<json*> todo = {&v};
  while (!todo.empty()) {
    json* cur = todo.back();
    todo.pop_back();
    if (cur->is_array()) {
      for (auto& e : *cur) todo.push_back(&e);
      continue;
    }
    if (!cur->is_object()) continue;
    for (auto& [key, e] : cur->items()) {
      if (!e.is_string()) {
        if (e.is_structured()) todo.push_back(&e);
        continue;
      }
      auto& s = e.get_ref<std::string&>();
      if (s.find("://") == std::string::npos) continue;
      // A link to transfer a file through may hold its secret in the path: only its host shows.
      std::string plain = url::NamesLink(key) ? url::RedactLink(s) : url::RedactURLs(s);
      if (plain == s) continue;
      s = std::move(plain);
      changed = true;
    }
  }
  // Strings outside any object (a reply that is a list of texts) lose their links' queries.
  return EachString(v,
                    [](std::string& s) {
                      if (s.find("://") == std::string::npos) return false;
                      std::string plain = url::RedactURLs(s);
                      if (plain == s) return false;
                      s = std::move(plain);
                      return true;
                    }) ||
         changed;
}

std::string Quoted(std::string_view s, size_t cap) {
  if (s.size() <= cap) return Quote(s);
  const size_t end = CharStart(s, cap);
  return fmt::format("{} … [cut: {} more bytes]", Quote(s.substr(0, end)), s.size() - end);
}

std::string ServiceMessage(std::string_view s, size_t cap) {
  return "ZORV said: " + Quoted(url::RedactURLs(s), cap);
}

namespace {

// `v` with every string and key shown as Shown shows it, built anew without recursing: keys
// cannot be changed in place.
json Neutral(const json& v) {
  struct Step {
    const json* from;
    json* to;
  };
  json out;
  std::vector<Step> todo = {{&v, &out}};
  while (!todo.empty()) {
    const Step step = todo.back();
    todo.pop_back();
    const json& from = *step.from;
    json& to = *step.to;
    if (from.is_string()) {
      to = Shown(from.get_ref<const std::string&>());
    } else if (from.is_object()) {
      to = json::object();
      for (const auto& [k, e] : from.items()) {
        json& slot = to[Shown(k, kStructuredKeyCap)];
        todo.push_back({&e, &slot});
      }
    } else if (from.is_array()) {
      to = json::array();
      to.get_ref<json::array_t&>().resize(from.size());
      for (size_t i = 0; i < from.size(); ++i) todo.push_back({&from[i], &to[i]});
    } else {
      to = from;
    }
  }
  return out;
}

}  // namespace

json WithStructured(json result, json structured) {
  StripLinkSecrets(structured);
  json shown = Neutral(structured);
  // Past the cap, even cut strings add up to more than a model can use: the text says so.
  const size_t size = shown.dump(-1, ' ', false, json::error_handler_t::replace).size();
  if (size <= kStructuredCap) {
    result["structuredContent"] = std::move(shown);
    return result;
  }
  auto& text = result["content"][0]["text"];
  text = text.get<std::string>() +
         fmt::format(
             "\n\nThe structured content is left out: it would take {} KiB, past the {} KiB an "
             "answer carries. Ask for less (a smaller limit, fewer ids) to get it.",
             (size + 1023) / 1024, kStructuredCap / 1024);
  return result;
}

}  // namespace zorv::mcp
