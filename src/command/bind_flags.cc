#include "command/bind_flags.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <vector>

#include "base/json_read.h"
#include "base/json_text.h"
#include "base/read_file.h"
#include "base/syntax_error.h"
#include "command/refusals.h"
#include "routes/shapes.h"

namespace zorv::command {

namespace {

Err NotANumber(const routes::Param& p, const std::string& text) {
  return NewSyntaxError(fmt::format("{} takes a number, not {}.", p.Flag(), Quote(text)),
                        std::string(p.help));
}

Result<json> CoerceInt(const std::string& text, const routes::Param& p) {
  // A decimal integer with one optional sign: the parser below takes a "-" of its own, so a
  // "+" taken off here must not leave another sign behind it.
  std::string_view s = text;
  const bool plus = !s.empty() && s[0] == '+';
  if (plus) s.remove_prefix(1);
  if (s.empty() || s[0] == '+' || (plus && s[0] == '-')) return NotANumber(p, text);
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  if (ec != std::errc() || end != s.data() + s.size()) return NotANumber(p, text);
  return json(v);
}

Result<json> CoerceBool(const std::string& text, const routes::Param& p) {
  static const std::vector<std::string_view> kTrue = {"", "1", "t", "T", "true", "True", "TRUE"};
  static const std::vector<std::string_view> kFalse = {"0", "f", "F", "false", "False", "FALSE"};
  for (auto t : kTrue) {
    if (text == t) return json(true);
  }
  for (auto f : kFalse) {
    if (text == f) return json(false);
  }
  return ErrBadEnum(p.Flag(), text, {"true", "false"});
}

std::vector<std::string> SplitList(const std::string& text,
                                   const std::vector<std::string>* repeated) {
  std::vector<std::string> items;
  auto add = [&items](const std::string& t) {
    size_t start = 0;
    for (;;) {
      size_t comma = t.find(',', start);
      std::string piece = TrimSpace(std::string_view(t).substr(
          start, comma == std::string::npos ? std::string::npos : comma - start));
      if (!piece.empty()) items.push_back(std::move(piece));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  };
  if (repeated != nullptr && repeated->size() > 1) {
    for (const auto& t : *repeated) add(t);
  } else {
    add(text);
  }
  return items;
}

}  // namespace

Err CheckEnumList(const std::vector<std::string>& items, const routes::Param& p) {
  if (p.enumValues.empty()) return {};
  for (const auto& item : items) {
    bool ok = false;
    for (auto e : p.enumValues) {
      if (item == e) {
        ok = true;
        break;
      }
    }
    if (!ok) return ErrBadEnum(p.Flag(), item, p.enumValues);
  }
  return {};
}

// Far above any real request body; a cap so that a path to an endless file is refused.
constexpr std::size_t kMaxJSONFileBytes = 64 << 20;

Result<json> JSONRaw(const std::string& text, const routes::Param& p) {
  std::string src = text;
  if (!text.empty() && text[0] == '@') {
    std::string path = text.substr(1);
    auto content = ReadFile(path, kMaxJSONFileBytes);
    if (!content) {
      // A folder reads like any path that can't be opened; devices and pipes are refused so
      // as not to read forever, which is worth saying.
      std::string expected = "@path reads the JSON from a file. Check the path.";
      if (Is(content.error(), kErrNotRegularFile) && !Is(content.error(), kErrFolder)) {
        expected = "@path reads the JSON from a regular file, not a device or pipe.";
      } else if (Is(content.error(), kErrFileTooLarge)) {
        expected = "@path reads the JSON from a file of at most 64 MiB.";
      }
      return NewSyntaxError(fmt::format("Couldn't read {}.", path), expected);
    }
    src = std::move(*content);
  }
  // The reply reader: it never recurses and refuses documents nested past its limit, which the
  // recursive steps below (and the request's encoding) could not get through.
  json v = ReadJSON(src);
  if (v.is_discarded()) {
    return NewSyntaxError(
        fmt::format("{} isn't valid JSON.", p.Flag()),
        fmt::format("{} Wrap it in single quotes so your shell leaves it alone, or use "
                    "@file.json.",
                    p.help),
        fmt::format("{} '{{\"quality\":\"draft\"}}'", p.Flag()));
  }
  return v;
}

Result<json> Coerce(const std::string& text, const std::vector<std::string>* repeated,
                    const routes::Param& p) {
  if (p.type == routes::ParamType::kInt) return CoerceInt(text, p);
  if (p.type == routes::ParamType::kBool) return CoerceBool(text, p);
  if (p.type == routes::ParamType::kJson) return JSONRaw(text, p);
  if (p.type == routes::ParamType::kList) {
    auto items = SplitList(text, repeated);
    if (Err e = CheckEnumList(items, p)) return e;
    return json(items);
  }
  if (!p.enumValues.empty()) {
    bool ok = false;
    for (auto e : p.enumValues) ok = ok || text == e;
    if (!ok) return ErrBadEnum(p.Flag(), text, p.enumValues);
  }
  return json(text);
}

Result<json> FlagValues(const decltype(Parsed::flags)& flags,
                        const decltype(Parsed::repeated)& repeated, const routes::Route& r) {
  std::vector<std::string> vocabulary;
  for (const auto& p : r.params) vocabulary.push_back(p.Flag());

  for (const auto& [flag, text] : flags) {
    if (IsGlobalFlag(flag)) continue;
    if (flag == "--where") return ErrWhere();
    if (std::find(vocabulary.begin(), vocabulary.end(), flag) == vocabulary.end()) {
      return ErrUnknownFlag(flag, r.Command(), vocabulary);
    }
  }

  json values = json::object();
  for (size_t i = 0; i < r.params.size(); ++i) {
    const routes::Param& p = r.params[i];
    auto it = flags.find(vocabulary[i]);
    if (it == flags.end()) {
      if (p.required) return command::ErrMissingFlag(p, r);
      continue;
    }
    auto rep = repeated.find(vocabulary[i]);
    auto value = Coerce(it->second, rep == repeated.end() ? nullptr : &rep->second, p);
    if (!value) return value.error();
    // JSON of another type than the flag takes would go out as that type, and the service
    // would not read it as what it looks like.
    if (std::string shape;
        p.type == routes::ParamType::kJson && !routes::FitsShapeType(r, p, *value, shape)) {
      return NewSyntaxError(fmt::format("{} takes {}, not {}.", p.Flag(), shape, GivenText(*value)),
                            std::string(p.help));
    }
    SetValueAt(values, p.dotted.empty() ? p.name : p.dotted, std::move(*value));
  }
  return values;
}

Result<Bound> BindFlags(const decltype(Parsed::flags)& flags,
                        const decltype(Parsed::repeated)& repeated, const routes::Route& r,
                        const std::vector<std::string>& words) {
  auto values = FlagValues(flags, repeated, r);
  if (!values) return values.error();
  for (size_t i = 0; i < words.size() && i < r.args.size(); ++i) {
    (*values)[std::string(r.args[i])] = words[i];
  }
  return Bind(r, std::move(*values));
}

}  // namespace zorv::command
