#include "mcp/answer.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "base/json_text.h"
#include "command/batch.h"
#include "mcp/bounded.h"
#include "mcp/names.h"
#include "mcp/route_traits.h"
#include "mcp/words.h"

namespace zorv::mcp {

namespace {

using json = nlohmann::json;

constexpr size_t kFieldCap = 80;        // one field on an item's line, one argument echoed back
constexpr size_t kKeyCap = 64;          // a key the service chose
constexpr size_t kValueCap = 600;       // one value of a get
constexpr size_t kSummaryCap = 240;     // the service's summary inside a change's line
constexpr size_t kItemFields = 4;       // fields after the id on an item's line
constexpr size_t kMaxRows = 200;        // the most rows the service puts on one page
constexpr size_t kMaxIds = 200;         // ids of a selection spelled out
constexpr size_t kMaxListed = 20;       // entries of a list inside a get
constexpr size_t kMaxLines = 120;       // lines of a get
constexpr int kMaxDepth = 3;            // nesting a get spells out as dotted keys
constexpr size_t kMaxWarnings = 20;     // warnings spelled out
constexpr size_t kNamedFiles = 3;       // files of a download named in the text
constexpr size_t kRowSummaryCap = 120;  // the service's summary of one row

// The fields that tell items apart, shown after the id in this order, ahead of any other.
constexpr std::string_view kTelling[] = {
    "number",   "name",     "title",     "heading",     "label",         "kind",        "operation",
    "state",    "status",   "timeOfDay", "renderState", "approvalState", "characterId", "sceneId",
    "targetId", "reverted", "range",     "role",        "email"};

bool IsScalar(const json& v) { return v.is_string() || v.is_number() || v.is_boolean(); }

// A text that reads the same bare as quoted: no space, quote, comma or control in it.
bool Bare(std::string_view s) {
  if (s.empty() || s.size() > kFieldCap) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c == ':' || c == '/' || c == '+' || c == '@';
  });
}

// Service text on a line of its own making: controls escaped, and line breaks too, so that
// no text can pass for a line of the answer.
std::string OneLine(std::string_view s, size_t cap) {
  std::string out;
  for (char c : Shown(s, cap)) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

std::string KeyText(std::string_view k) { return OneLine(k, kKeyCap); }

// One value as a word on a line: bare when it reads unambiguously so, else quoted with its
// escapes; structured values as compact JSON. Always one line, always cut to `cap`.
std::string Word(const json& v, size_t cap = kFieldCap) {
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    return Bare(s) ? s : Quote(Cut(s, cap));
  }
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_number()) return v.dump();
  if (v.is_null()) return "null";
  return OneLine(CompactJSON(v), cap);
}

std::string Joined(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

// The key of the field that names an item: "id", else the first "…Id" holding a text.
std::string IdKey(const json& item) {
  if (auto it = item.find("id"); it != item.end() && it->is_string()) return "id";
  for (const auto& [k, v] : item.items()) {
    if (k.size() > 2 && k.compare(k.size() - 2, 2, "Id") == 0 && v.is_string()) return k;
  }
  return "";
}

// One item as a line: its id, then the few fields that tell it from the others.
std::string ItemLine(const json& item) {
  if (!item.is_object()) return Word(item);
  const std::string key = IdKey(item);
  std::vector<std::string> used = {key};
  std::vector<std::string> parts;
  auto add = [&](const std::string& k) {
    used.push_back(k);
    parts.push_back(fmt::format("{}: {}", KeyText(k), Word(item[k])));
  };
  for (std::string_view t : kTelling) {
    if (parts.size() == kItemFields) break;
    const std::string k(t);
    if (k != key && item.contains(k) && IsScalar(item[k])) add(k);
  }
  // A row's own summary (what a change did) is said last, quoted as the service's words.
  const auto summary = item.find("summary");
  const bool summed = summary != item.end() && summary->is_string() && !summary->empty();
  if (summed) used.push_back("summary");
  // Items of a shape the list above does not know still say something of themselves.
  for (const auto& [k, v] : item.items()) {
    if (parts.size() >= 3) break;
    if (std::find(used.begin(), used.end(), k) != used.end() || !IsScalar(v)) continue;
    if (v.is_string() && v.get_ref<const std::string&>().size() > kFieldCap) continue;
    add(k);
  }
  std::string line = key.empty() ? "" : Word(item[key]);
  if (!line.empty() && !parts.empty()) line += "  ";
  line += Joined(parts, ", ");
  if (summed) {
    line += " — " + Quoted(summary->get_ref<const std::string&>(), kRowSummaryCap);
  }
  return line;
}

int64_t CountOf(const json& data, size_t fallback) {
  auto it = data.find("total");
  if (it != data.end() && it->is_number_integer() && it->get<int64_t>() >= 0) {
    return it->get<int64_t>();
  }
  return static_cast<int64_t>(fallback);
}

void ListLines(const json& data, std::vector<std::string>& lines) {
  const json& items = data["items"];
  const size_t shown = std::min(items.size(), kMaxRows);
  for (size_t i = 0; i < shown; ++i) lines.push_back(ItemLine(items[i]));
  if (items.size() > shown) {
    lines.push_back(fmt::format("{} more rows on this page are only in the structured content.",
                                items.size() - shown));
  }
  const int64_t total = CountOf(data, items.size());
  if (items.empty()) {
    if (total > 0) lines.push_back(fmt::format("None on this page, {} in all.", total));
  } else if (total == static_cast<int64_t>(items.size())) {
    lines.push_back(fmt::format("{} in all.", total));
  } else {
    lines.push_back(fmt::format("{} of {} here.", items.size(), total));
  }
}

// A selection: the handle that stands for all of it, and the ids themselves.
void IdLines(const json& data, std::vector<std::string>& lines) {
  const json& ids = data["ids"];
  if (auto sel = data.find("selectionId"); sel != data.end() && sel->is_string()) {
    lines.push_back(fmt::format("selectionId: {} (pass it as selectionId to act on all {})",
                                Word(*sel), CountOf(data, ids.size())));
  }
  std::vector<std::string> words;
  for (size_t i = 0; i < ids.size() && i < kMaxIds; ++i) words.push_back(Word(ids[i]));
  std::string line = "ids: " + (words.empty() ? std::string("none") : Joined(words, ", "));
  if (ids.size() > kMaxIds) line += fmt::format(" and {} more", ids.size() - kMaxIds);
  lines.push_back(std::move(line));
  for (const auto& [k, v] : data.items()) {
    if (k == "ids" || k == "items" || k == "selectionId" || k == "total" || !IsScalar(v)) continue;
    lines.push_back(fmt::format("{}: {}", KeyText(k), Word(v)));
  }
  if (data.contains("items") && data["items"].is_array()) ListLines(data, lines);
}

std::string ValueText(const json& v) {
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    // A value stays on its line: one with line breaks is quoted, so it cannot pass for keys.
    return s.find_first_of("\r\n") == std::string::npos ? Shown(s, kValueCap)
                                                        : Quote(Cut(s, kValueCap));
  }
  if (v.is_array()) {
    if (v.empty()) return "none";
    std::vector<std::string> parts;
    const bool rows = v[0].is_object();
    const size_t n = std::min(v.size(), rows ? kMaxListed / 2 : kMaxListed);
    for (size_t i = 0; i < n; ++i) parts.push_back(rows ? ItemLine(v[i]) : Word(v[i]));
    std::string text = Joined(parts, rows ? "; " : ", ");
    if (v.size() > n) text += fmt::format(" and {} more", v.size() - n);
    return Cut(text, kValueCap);
  }
  if (v.is_object() && v.empty()) return "none";
  return Word(v, kValueCap);
}

void FieldLines(const json& v, const std::string& prefix, int depth,
                std::vector<std::string>& lines) {
  for (const auto& [k, e] : v.items()) {
    if (lines.size() >= kMaxLines) return;
    if (depth == 0 && k == "id") continue;  // said first
    const std::string key = prefix.empty() ? KeyText(k) : prefix + "." + KeyText(k);
    if (e.is_object() && !e.empty() && depth < kMaxDepth) {
      FieldLines(e, key, depth + 1, lines);
      continue;
    }
    lines.push_back(key + ": " + ValueText(e));
  }
}

void GetLines(const json& data, std::vector<std::string>& lines) {
  const size_t start = lines.size();
  if (auto id = data.find("id"); id != data.end()) lines.push_back("id: " + ValueText(*id));
  FieldLines(data, "", 0, lines);
  if (lines.size() - start >= kMaxLines) {
    lines.push_back("More fields are only in the structured content.");
  }
}

std::string LastSegment(std::string_view path) {
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string StringAt(const json& obj, const char* key) {
  if (!obj.is_object()) return "";
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : "";
}

// The service's own sentence, quoted and labelled as its own: a sentence that reads like an
// instruction, or like a line of the answer, stays data.
std::string SummaryOf(const Asked& a, const api::Envelope& env) {
  return ServiceMessage(InModelWords(env.summary, &a.route), kSummaryCap);
}

// What changed on which id, in one line: the tool, the id it acted on, the arguments given,
// and the service's own sentence.
std::string ChangeLine(const Asked& a, const api::Envelope& env) {
  std::string target;
  if (!a.route.args.empty() && a.args.is_object()) {
    auto it = a.args.find(std::string(a.route.args[0]));
    if (it != a.args.end() && it->is_string()) target = Word(*it);
  }
  std::vector<std::string> given;
  if (a.args.is_object()) {
    for (const auto& [k, v] : a.args.items()) {
      const bool positional =
          std::find(a.route.args.begin(), a.route.args.end(), k) != a.route.args.end();
      if (positional && k == std::string(a.route.args[0])) continue;
      given.push_back(fmt::format("{}: {}", KeyText(k), Word(v)));
    }
  }
  std::string line = ToolName(a.route);
  if (!target.empty()) line += " on " + target;
  if (!given.empty()) line += " (" + Joined(given, ", ") + ")";
  line += env.summary.empty() ? std::string(": done.") : " — " + SummaryOf(a, env);
  // A change that made something names what it made, when the sentence did not.
  if (env.data && env.data->is_object()) {
    auto id = env.data->find("id");
    if (id != env.data->end() && id->is_string() && Word(*id) != target &&
        env.summary.find(id->get<std::string>()) == std::string::npos) {
      line += " id: " + Word(*id);
    }
  }
  // The change this call recorded, which change_revert takes to undo it.
  if (auto change = LastSegment(StringAt(env.links, "change")); !change.empty()) {
    line += " changeId: " + Word(json(change));
  }
  return line;
}

bool IsBatch(const Asked& a, const api::Envelope& env) {
  if (env.batch) return true;
  return a.route.noun == "batch" && env.data && env.data->is_object() &&
         env.data->contains("state") && env.data->contains("total") && !env.data->contains("items");
}

// A batch: its id, where it stands, and the call that follows it.
void BatchLines(const Asked& a, const api::Response& shown, std::vector<std::string>& lines,
                std::string& next) {
  const api::Envelope& env = shown.envelope;
  std::string id = env.batch ? env.batch->batchId : "";
  if (id.empty() && env.data->contains("batchId") && (*env.data)["batchId"].is_string()) {
    id = (*env.data)["batchId"].get<std::string>();
  }
  if (id.empty() && a.args.is_object() && a.args.contains("batchId") &&
      a.args["batchId"].is_string()) {
    id = a.args["batchId"].get<std::string>();
  }
  command::BatchView v;
  if (command::ReadBatch(shown, v)) v.state = env.batch ? env.batch->state : "";
  lines.push_back(fmt::format("Batch {}: {}, {} of {} done, {} failed.", Word(json(id)),
                              Word(json(v.state)), v.succeeded + v.failed, v.total, v.failed));
  if (id.empty()) return;
  const std::string batch = "batchId: " + Quote(Cut(id, kKeyCap));
  if (!command::IsTerminal(v.state)) {
    const bool capped =
        std::any_of(env.warnings.begin(), env.warnings.end(),
                    [](const api::Warning& w) { return w.code == "budget_reached"; });
    next = capped ? fmt::format(
                        "Next: batch_wait with {}; it pauses where its credit cap runs out, and "
                        "keeps going on ZORV meanwhile.",
                        batch)
                  : fmt::format(
                        "Next: batch_wait with {} to follow it to its end; it keeps going on "
                        "ZORV meanwhile.",
                        batch);
  } else if (v.state == "paused") {
    next = fmt::format(
        "Paused with {} item(s) still to run. Next, once the user agrees to what they cost: "
        "batch_resume with {} and only: \"remaining\"; or batch_cancel with {} and "
        "reclaimCredits: true to stop it for good.",
        v.pending, batch, batch);
  } else if (v.state == "cancelled") {
    next = fmt::format(
        "Cancelled: it runs no more. What it finished stays (batch_revert with {} undoes it, "
        "once the user agrees); what never ran needs a new batch_create.",
        batch);
  } else if (v.failed > 0) {
    next = fmt::format(
        "{} didn't make it. To run just those again, once the user agrees to what they cost: "
        "batch_retry with {} and only: \"failed\".",
        v.failed, batch);
  }
}

std::string CreditsLine(const api::CreditsBlock& c) {
  std::vector<std::string> parts;
  if (c.estimate > 0) parts.push_back(fmt::format("estimate {}", c.estimate));
  if (c.spent > 0) parts.push_back(fmt::format("spent {}", c.spent));
  if (c.refunded > 0) parts.push_back(fmt::format("refunded {}", c.refunded));
  if (c.balanceBefore != c.balanceAfter) {
    parts.push_back(fmt::format("balance {} → {}", c.balanceBefore, c.balanceAfter));
  } else {
    parts.push_back(fmt::format("balance {}", c.balanceBefore));
  }
  std::string line = "credits: " + Joined(parts, ", ");
  if (c.insufficient) line += fmt::format("; short by {}", c.shortBy);
  return line;
}

// What a download wrote where, in place of the service's sentence, which speaks of links still
// to follow: the count and folder, a few names, and the user's files it kept.
void FilesLines(const transfer::Downloaded& got, std::vector<std::string>& lines) {
  std::vector<std::string> names;
  for (size_t i = 0; i < got.files.size() && i < kNamedFiles; ++i) {
    names.push_back(Word(json(LastSegment(got.files[i]))));
  }
  std::string line =
      fmt::format("{} file(s) → {}", got.files.size(), OneLine(got.folder, kValueCap));
  if (!names.empty()) line += ": " + Joined(names, ", ");
  if (got.files.size() > names.size()) {
    line += fmt::format(" and {} more", got.files.size() - names.size());
  }
  lines.push_back(line + ".");
  std::vector<std::string> kept;
  size_t keptCount = 0;
  for (const auto& n : got.renamed) {
    if ((n.changes & transfer::kKept) == 0) continue;
    if (++keptCount <= kNamedFiles) kept.push_back(Word(json(n.written)));
  }
  if (keptCount > 0) {
    std::string more =
        keptCount > kept.size() ? fmt::format(" and {} more", keptCount - kept.size()) : "";
    lines.push_back(fmt::format(
        "{} file(s) of those names were already there and are kept; the new ones are beside "
        "them: {}{}.",
        keptCount, Joined(kept, ", "), more));
  }
}

}  // namespace

std::string NextCall(const Asked& a, const json& next, const json& data) {
  if (auto poll = StringAt(next, "poll"); !poll.empty()) {
    if (auto id = LastSegment(poll); !id.empty()) {
      return fmt::format("Next: batch_wait with batchId: {}.", Quote(Cut(id, kKeyCap)));
    }
  }
  std::string plan;
  if (std::string exec = StringAt(next, "execute"); !exec.empty()) {
    constexpr std::string_view kSuffix = "/execute";
    std::string_view e = exec;
    if (e.size() >= kSuffix.size() && e.substr(e.size() - kSuffix.size()) == kSuffix) {
      e.remove_suffix(kSuffix.size());
    }
    plan = LastSegment(e);
  }
  const std::string token = StringAt(data, "confirmToken");
  if (plan.empty() && !token.empty()) plan = StringAt(data, "planId");
  if (!plan.empty()) {
    // Everything plan_execute needs is on this line: the text alone must reach the next call.
    return fmt::format("Next, once the user agrees: plan_execute with planId: {}, {}.",
                       Quote(Cut(plan, kKeyCap)),
                       token.empty() ? std::string("and the confirmToken the plan gave")
                                     : "confirmToken: " + Quote(Cut(token, kKeyCap)));
  }
  if (auto cursor = StringAt(next, "cursor"); !cursor.empty()) {
    return fmt::format("More: call {} again with the same arguments and cursor: {}.",
                       ToolName(a.route), Quote(Cut(cursor, kKeyCap)));
  }
  return "";
}

std::string AnswerText(const Asked& a, const api::Response& shown) {
  const api::Envelope& env = shown.envelope;
  std::vector<std::string> lines;
  for (size_t i = 0; i < env.warnings.size() && i < kMaxWarnings; ++i) {
    const api::Warning& w = env.warnings[i];
    lines.push_back("warning from ZORV: " +
                    Quoted(InModelWords(w.message.empty() ? w.code : w.message, &a.route)));
  }
  if (env.warnings.size() > kMaxWarnings) {
    lines.push_back(fmt::format("{} more warnings are only in the structured content.",
                                env.warnings.size() - kMaxWarnings));
  }
  const json data = env.data ? *env.data : json();
  std::string next;
  const bool change = !IsReadOnly(a.route);
  if (a.files != nullptr && a.files->listed) {
    FilesLines(*a.files, lines);
  } else if (IsBatch(a, env)) {
    if (!env.summary.empty()) lines.push_back(SummaryOf(a, env));
    BatchLines(a, shown, lines, next);
  } else if (data.is_object() && data.contains("items") && data["items"].is_array() &&
             !data.contains("ids")) {
    if (!env.summary.empty()) lines.push_back(SummaryOf(a, env));
    ListLines(data, lines);
  } else if (data.is_object() && data.contains("ids") && data["ids"].is_array()) {
    if (!env.summary.empty()) lines.push_back(SummaryOf(a, env));
    IdLines(data, lines);
  } else if (change) {
    lines.push_back(ChangeLine(a, env));
  } else {
    if (!env.summary.empty()) lines.push_back(SummaryOf(a, env));
    if (data.is_object()) {
      GetLines(data, lines);
    } else if (data.is_array()) {
      ListLines(json{{"items", data}}, lines);
    } else if (!data.is_null()) {
      lines.push_back(ValueText(data));
    }
  }
  if (env.credits) lines.push_back(CreditsLine(*env.credits));
  if (auto dash = StringAt(env.links, "dashboard"); !dash.empty()) {
    lines.push_back("dashboard: " + OneLine(dash, kValueCap));
  }
  if (std::string n = NextCall(a, env.next, data); !n.empty() && next.empty()) next = std::move(n);
  if (!next.empty()) lines.push_back(std::move(next));
  return Joined(lines, "\n");
}

}  // namespace zorv::mcp
