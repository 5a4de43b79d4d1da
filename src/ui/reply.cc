/*
 * Turns a successful reply into readable text. RenderReply builds the summary, the decoded data,
 * the credits line, the dashboard link and a next-step hint, and passes the text to a sink in
 * pieces so the data never has to be copied into one string with the rest. ReplyText is
 * RenderReply with a sink that appends to a string. The helpers read string fields from the
 * reply's JSON and take ids from the end of link paths.
 */
#include "ui/reply.h"

#include <fmt/format.h>

#include "ui/format.h"

namespace zorv::ui {

namespace {

// Drops a single trailing slash and returns what follows the last slash: "/v1/batches/b_1/" gives
// "b_1", a path with no slash is returned whole, and "/" gives "".
std::string LastSegment(std::string_view path) {
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Treats a non-object, a missing key and a non-string value alike by returning "", so callers only
// need to test for empty.
std::string NonEmptyString(const nlohmann::json& obj, const char* key) {
  if (!obj.is_object()) return "";
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

}  // namespace

// Each amount is shown only when positive, and the parts are joined with " · ". The balance shows
// "before → after" when it changed, and a plain "balance" when unchanged but positive. With every
// field zero and no shortfall the result is just the two-space indent.
std::string RenderCredits(const api::CreditsBlock& c) {
  std::vector<std::string> parts;
  if (c.estimate > 0) parts.push_back(fmt::format("~{} credits", Commas(c.estimate)));
  if (c.spent > 0) parts.push_back(fmt::format("{} spent", Commas(c.spent)));
  if (c.refunded > 0) parts.push_back(fmt::format("{} refunded", Commas(c.refunded)));
  if (c.balanceBefore != c.balanceAfter) {
    parts.push_back(
        fmt::format("balance {} → {}", Commas(c.balanceBefore), Commas(c.balanceAfter)));
  } else if (c.balanceBefore > 0) {
    parts.push_back(fmt::format("balance {}", Commas(c.balanceBefore)));
  }
  std::string line = "  ";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) line += " · ";
    line += parts[i];
  }
  // The shortfall goes on a line of its own, after the line with the other amounts.
  if (c.insufficient) line += fmt::format("\n  ✗ Short by {} credits.", Commas(c.shortBy));
  return line;
}

// Checks poll, then execute, then cursor, and the first one that gives a usable value wins. A poll
// link whose last segment is empty, such as "/", falls through to execute. For
// "/v1/plans/p_9/execute" the "/execute" suffix is removed first, so the id is "p_9" and not
// "execute".
std::string RenderNext(const nlohmann::json& next) {
  if (auto poll = NonEmptyString(next, "poll"); !poll.empty()) {
    if (auto id = LastSegment(poll); !id.empty()) {
      return fmt::format("  Watch it:  zorv batch get {} --watch", id);
    }
  }
  if (auto exec = NonEmptyString(next, "execute"); !exec.empty()) {
    std::string_view e = exec;
    constexpr std::string_view kSuffix = "/execute";
    if (e.size() >= kSuffix.size() && e.substr(e.size() - kSuffix.size()) == kSuffix) {
      e.remove_suffix(kSuffix.size());
    }
    if (auto id = LastSegment(e); !id.empty()) {
      return fmt::format("  To run it:  zorv plan execute {} --confirm-token <token>", id);
    }
  }
  if (auto cursor = NonEmptyString(next, "cursor"); !cursor.empty()) {
    return fmt::format("  More:  add --cursor {}", cursor);
  }
  return "";
}

// Trims spaces and the ASCII control characters from '\t' to '\r'. The result is a view into the
// caller's text, so that text must outlive it.
std::string_view TrimmedBody(std::string_view body) {
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!body.empty() && space(body.front())) body.remove_prefix(1);
  while (!body.empty() && space(body.back())) body.remove_suffix(1);
  return body;
}

std::string WarningsText(const std::vector<api::Warning>& warnings) {
  std::string text;
  for (const auto& w : warnings) {
    text += fmt::format("  ⚠ {}\n", w.message.empty() ? w.code : w.message);
  }
  return text;
}

// Warnings are not included here; they have their own function.
void RenderReply(const api::Response& resp, const Sink& out) {
  const api::Envelope& env = resp.envelope;
  std::string text;
  if (!env.summary.empty()) text += fmt::format("\n{}\n", env.summary);
  // Text gathered so far is flushed before the data so the pieces stay in order, then text
  // restarts with "\n" to put a blank line after the data. When the decoded data is empty, nothing
  // extra is added.
  if (env.data) {
    if (std::string d = RenderDecoded(*env.data); !d.empty()) {
      text += '\n';
      out(text);
      out(d);
      text = "\n";
    }
  }
  if (env.credits) text += fmt::format("\n{}\n", RenderCredits(*env.credits));
  if (auto dash = NonEmptyString(env.links, "dashboard"); !dash.empty()) {
    text += fmt::format("\n  {}\n", dash);
  }
  if (auto next = RenderNext(env.next); !next.empty()) text += fmt::format("\n{}\n", next);
  text += "\n";
  out(text);
}

// Appends every piece in order, so the result equals what a streaming sink would receive.
std::string ReplyText(const api::Response& resp) {
  std::string text;
  RenderReply(resp, [&text](std::string_view piece) { text += piece; });
  return text;
}

}  // namespace zorv::ui
