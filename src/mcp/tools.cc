#include "mcp/tools.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "base/ascii.h"
#include "base/syntax_error.h"
#include "command/bind_args.h"
#include "command/bind_flags.h"
#include "command/example_words.h"
#include "command/parse.h"
#include "mcp/route_traits.h"
#include "mcp/tool_search.h"
#include "mcp/words.h"
#include "routes/patterns.h"
#include "ui/format.h"

namespace zorv::mcp {

namespace {

bool Skipped(const routes::Param& p) {
  // Watching is the batch wait tool's work; a call never holds the line open on its own.
  return p.name == "watch" && p.in == routes::ParamIn::kLocal;
}

json ArgSchema(const routes::Route& r, size_t i) {
  if (i == 0 && ReadsLocalFile(r)) {
    return {{"type", "string"},
            {"description",
             "The file to upload: a path inside the upload root, relative to it or absolute. "
             "Links, hidden files and hidden folders are never read."}};
  }
  const std::string noun = command::NounOf(r.args[i]);
  std::string_view prefix = routes::IDPrefix(r.args[i]);
  return {{"type", "string"},
          {"pattern", routes::IDPattern(prefix)},
          {"description", fmt::format("The {} id, like {}_01H8N4.", noun,
                                      prefix.empty() ? std::string_view(noun) : prefix)}};
}

json Credits(const routes::Route& r) {
  if (!SpendsCredits(r)) return nullptr;
  return std::string(CreditsWord(r));
}

json ToolJSON(std::string name, std::string title, std::string description, json input,
              json annotations, json meta) {
  // No output schema: the structured content is the service's envelope, whose shape one
  // schema repeated on every tool could only restate at the cost of every listing. The title
  // is said once, not again inside the annotations.
  json t = {{"name", std::move(name)},
            {"title", std::move(title)},
            {"description", std::move(description)},
            {"inputSchema", std::move(input)},
            {"annotations", std::move(annotations)}};
  if (!meta.empty()) t["_meta"] = std::move(meta);
  return t;
}

// The hints of a tool of this server's own that only reads and stays inside the session.
json ReadsOnly() {
  return {{"readOnlyHint", true},
          {"destructiveHint", false},
          {"idempotentHint", true},
          {"openWorldHint", false}};
}

json SearchDefinition(bool discover) {
  json toolsets = Toolsets();
  json input = {
      {"type", "object"},
      {"properties",
       {{"query",
         {{"type", "string"},
          {"description",
           "What you want done, in your own words, like \"find night shots\", \"undo a "
           "change\" or \"wait for a batch\". The best few tools come back with their "
           "arguments. Leave it out for the families of tools."}}},
        {"toolset", {{"type", "string"}, {"enum", toolsets}, {"description", "Only this family."}}},
        {"name",
         {{"type", "string"},
          {"description",
           "One tool's name: describes it in full, with its input schema, even when this "
           "session does not list it."}}}}},
      {"additionalProperties", false}};
  std::string description =
      discover ? "Finds ZORV's tools by what you want done: the best few, each with its "
                 "arguments' names and types and whether call_tool can run it in this session. "
                 "Give a name for that tool's full input schema. Search first, then call."
               : "Searches and describes all of ZORV's commands — every tool this server can "
                 "offer, listed in this session or not — and says how to make one available. "
                 "Start here when no listed tool does what you need.";
  return ToolJSON(std::string(kSearchTool), "Search every ZORV command", std::move(description),
                  std::move(input), ReadsOnly(), json::object());
}

// The other half of discover mode: one tool that runs any tool the session allows, by name.
// The names are not listed in its schema: the list would grow by a name per tool, and a name
// search_tools gave is the one to use (any other is refused with that advice). Its hints are
// those of everything it can reach: read-only when all of it is, destructive when any of it is.
json CallDefinition(json hints) {
  json input = {
      {"type", "object"},
      {"properties",
       {{"name",
         {{"type", "string"}, {"description", "The tool to run, as search_tools names it."}}},
        {"arguments",
         {{"type", "object"}, {"description", "Its arguments, as search_tools gives them."}}}}},
      {"required", {"name"}},
      {"additionalProperties", false}};
  return ToolJSON(
      std::string(kCallTool), "Call a ZORV tool",
      "Runs one of ZORV's tools by name with its arguments, under the same limits as if "
      "it were listed; its answer is that tool's answer. Find the tool and its arguments "
      "with search_tools.",
      std::move(input), std::move(hints), json::object());
}

constexpr std::string_view kWaitTitle = "Wait for a batch";
constexpr std::string_view kWaitSummary =
    "Follows a batch until it ends or the time given runs out, and returns its state.";

json WaitDefinition() {
  json input = {
      {"type", "object"},
      {"properties",
       {{"batchId",
         {{"type", "string"},
          {"pattern", routes::IDPattern("batch")},
          {"description", "The batch to wait for, like batch_01H8N4."}}},
        {"seconds",
         {{"type", "integer"},
          {"minimum", 1},
          {"maximum", 3600},
          {"default", 45},
          {"description",
           "How long to wait at most. When it runs out the batch's current state comes back; "
           "call again to keep waiting."}}}}},
      {"required", {"batchId"}},
      {"additionalProperties", false}};
  return ToolJSON(std::string(kWaitTool), std::string(kWaitTitle),
                  std::string(kWaitSummary) +
                      " Polls every second at first, then every 5 and every 15 seconds as the "
                      "batch goes on, and reports progress when the call carries a progress "
                      "token. Running out of time is not an error; the batch keeps going on "
                      "ZORV either way.",
                  std::move(input), ReadsOnly(), json::object());
}

// --- search -------------------------------------------------------------------------------

// What one search answer may take, text and structured content each: a model pays for it.
constexpr size_t kMaxAnswer = 2000;
// The best few matches come back; the rest are counted.
constexpr size_t kMaxHits = 4;
// What one match's arguments and summary may take of that.
constexpr size_t kMaxArgumentText = 150;
constexpr size_t kMaxSummary = 110;

// The tools a search looks through: every route of the service, and this server's own, each
// where it is listed (the wait beside the batch it waits for).
struct Entry {
  std::string name = {};
  const routes::Route* route = nullptr;
  std::string toolset = {};
  std::string summary = {};  // in the model's words
};

struct Corpus {
  std::vector<Entry> entries;
  ToolIndex index;
};

// What a director calls the work of a few tools, where their own texts use other words.
constexpr std::pair<std::string_view, std::string_view> kAlsoCalled[] = {
    {"select", "find pick filter which"},
    {"batch_create", "render generate make run start"},
    {"estimate", "price cost quote how much"},
    {"change_revert", "undo"},
    {"batch_revert", "undo"},
    {"version_restore", "undo rollback"},
    {"export_videos", "download save"},
};

std::string AlsoCalled(std::string_view name) {
  for (const auto& [tool, words] : kAlsoCalled) {
    if (tool == name) return std::string(words);
  }
  return "";
}

ToolText TextOf(const routes::Route& r) {
  ToolText t{.name = ToolName(r),
             .title = std::string(Title(r)),
             .also = AlsoCalled(ToolName(r)),
             .summary = std::string(r.summary),
             .note = std::string(r.note),
             .toolset = Toolset(r)};
  for (auto a : r.args) t.arguments.emplace_back(a);
  for (const auto& p : r.params) {
    if (Skipped(p)) continue;
    t.arguments.emplace_back(p.dotted.empty() ? p.name : p.dotted);
    for (auto v : p.enumValues) t.values.emplace_back(v);
    t.help.emplace_back(p.help);
  }
  t.toolset += " " + std::string(routes::Description(r.family));
  return t;
}

const Corpus& TheCorpus() {
  // Made on the first search and kept: the table does not change while the server runs.
  static const Corpus kCorpus = [] {
    std::vector<Entry> entries;
    std::vector<ToolText> texts;
    texts.push_back({.name = std::string(kSearchTool),
                     .title = "Search every ZORV command",
                     .summary = "Finds tools by what you want done and describes them.",
                     .arguments = {"query", "toolset", "name"}});
    texts.push_back({.name = std::string(kCallTool),
                     .title = "Call a ZORV tool",
                     .summary = "Runs a tool by its name with its arguments.",
                     .arguments = {"name", "arguments"}});
    for (const auto& t : texts) entries.push_back({t.name, nullptr, "", t.summary});
    for (const auto& r : routes::All()) {
      if (IsLocalOnly(r)) continue;
      entries.push_back({ToolName(r), &r, Toolset(r), InModelWords(r.summary, &r)});
      texts.push_back(TextOf(r));
      if (r.noun == "batch" && r.verb == "get") {
        entries.push_back({std::string(kWaitTool), nullptr, Toolset(r), std::string(kWaitSummary)});
        texts.push_back({.name = std::string(kWaitTool),
                         .title = std::string(kWaitTitle),
                         .also = "watch follow until done finished progress",
                         .summary = std::string(kWaitSummary) + " Reports progress.",
                         .toolset = Toolset(r),
                         .arguments = {"batchId", "seconds"}});
      }
    }
    return Corpus{std::move(entries), ToolIndex(texts)};
  }();
  return kCorpus;
}

// The type a model gives an argument, from its schema: a short list of the values a text
// allows, else its JSON type ("any" for a value of any type).
std::string TypeOf(const json& schema) {
  if (auto e = schema.find("enum"); e != schema.end() && e->is_array() && e->size() <= 5) {
    std::string out;
    for (const auto& v : *e) {
      if (!out.empty()) out += "|";
      out += v.is_string() ? v.get<std::string>() : v.dump();
    }
    return out;
  }
  auto t = schema.find("type");
  if (t == schema.end() || !t->is_string()) return "any";
  if (*t == "array") {
    auto items = schema.find("items");
    if (items != schema.end() && items->is_object() && items->value("type", "") == "string") {
      return "array of strings";
    }
  }
  return t->get<std::string>();
}

// A text cut to `most` bytes at a word, on its first line, with "…" when cut.
std::string OneLine(std::string_view text, size_t most) {
  text = text.substr(0, text.find('\n'));
  if (text.size() <= most) return std::string(text);
  size_t cut = text.rfind(' ', most - 1);
  if (cut == std::string_view::npos || cut < most / 2) cut = most - 1;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "…";
}

// One match as a search answers it: its name, one line, its arguments' names and types
// (required first), and whether this session can run it.
struct Hit {
  std::string text;
  json data;
};

// Whether the session's toolsets or tools name the route's tool.
bool InSelection(const Selection& s, const routes::Route& r) {
  auto has = [](const std::vector<std::string>& v, std::string_view x) {
    return std::find(v.begin(), v.end(), x) != v.end();
  };
  return has(s.toolsets, "all") || has(s.toolsets, Toolset(r)) ||
         (!s.tools.empty() && has(s.tools, ToolName(r)));
}

// The hints of a tool that may run any of `tools`: read-only or idempotent only when every
// one of them is, destructive or open-world when any one is.
json HintsOver(const std::vector<Tool>& tools) {
  bool readOnly = true, destructive = false, idempotent = true, openWorld = false;
  for (const auto& t : tools) {
    if (t.route == nullptr) continue;  // this server's own: they only read
    readOnly = readOnly && IsReadOnly(*t.route);
    destructive = destructive || IsDestructive(*t.route);
    idempotent = idempotent && IsIdempotent(*t.route);
    openWorld = openWorld || IsOpenWorld(*t.route);
  }
  return {{"readOnlyHint", readOnly},
          {"destructiveHint", destructive},
          {"idempotentHint", idempotent},
          {"openWorldHint", openWorld}};
}

// Why this session does not offer one of the server's own tools; empty when it does.
std::string OwnWhyNot(const Catalogue& c, std::string_view name) {
  if (name == kCallTool) {
    return c.Find(kCallTool) != nullptr
               ? ""
               : "It is offered in discover mode only (--discover); here each tool is called "
                 "by its own name.";
  }
  if (c.Reachable(name) != nullptr) return "";
  if (name == kWaitTool) {
    return fmt::format("Start zorv-mcp with --toolsets generate (or --tools {}) to offer it.",
                       kWaitTool);
  }
  return "";
}

// An argument name as a refusal may repeat it: a name of the tools' kind, else not at all.
std::string Named(std::string_view key) {
  const bool plain =
      !key.empty() && key.size() <= 64 && std::all_of(key.begin(), key.end(), [](char ch) {
        return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
               ch == '_' || ch == '.';
      });
  return plain ? fmt::format("`{}`", key) : "that argument";
}

Hit HitOf(const Catalogue& c, const Entry& e) {
  json schema;
  std::vector<std::string> order;
  std::string why;
  if (e.route != nullptr) {
    const routes::Route& r = *e.route;
    schema = InputSchema(r);
    for (auto a : r.args) order.emplace_back(a);
    for (const auto& p : r.params) {
      if (Skipped(p)) continue;
      std::string_view key = p.dotted.empty() ? p.name : p.dotted.substr(0, p.dotted.find('.'));
      if (std::find(order.begin(), order.end(), key) == order.end()) order.emplace_back(key);
    }
    why = c.WhyNot(r);
  } else {
    schema = c.DefinitionOf(Tool{e.name, nullptr})["inputSchema"];
    for (const auto& [k, v] : schema["properties"].items()) order.push_back(k);
    why = OwnWhyNot(c, e.name);
  }
  std::vector<std::string> required;
  if (auto req = schema.find("required"); req != schema.end()) {
    for (const auto& k : *req) required.push_back(k.get<std::string>());
  }
  // Required ones first, each in the tool's own order.
  std::stable_partition(order.begin(), order.end(), [&required](const std::string& k) {
    return std::find(required.begin(), required.end(), k) != required.end();
  });
  const json& props = schema["properties"];
  json arguments = json::object();
  std::string list;
  size_t shown = 0;
  for (const auto& k : order) {
    auto p = props.find(k);
    if (p == props.end()) continue;
    const bool req = std::find(required.begin(), required.end(), k) != required.end();
    std::string type = TypeOf(*p);
    std::string item = fmt::format("{}{}: {}", k, req ? "*" : "", type);
    if (shown > 0 && list.size() + item.size() + 2 > kMaxArgumentText) break;
    list += (shown > 0 ? ", " : "") + item;
    arguments[k] = std::move(type);
    ++shown;
  }
  std::string text = e.name;
  if (!e.toolset.empty()) text += fmt::format(" ({})", e.toolset);
  text += ": " + OneLine(e.summary, kMaxSummary);
  json data = {{"name", e.name}, {"summary", OneLine(e.summary, kMaxSummary)}};
  if (!e.toolset.empty()) data["toolset"] = e.toolset;
  if (e.route != nullptr && SpendsCredits(*e.route)) {
    text += fmt::format(" [{} credits]", CreditsWord(*e.route));
    data["credits"] = Credits(*e.route);
  }
  text += "\n  arguments: " + (order.empty() ? std::string("none") : list);
  if (shown < order.size()) {
    text += fmt::format(", … +{} more", order.size() - shown);
    data["moreArguments"] = order.size() - shown;
  }
  data["arguments"] = std::move(arguments);
  if (!required.empty()) data["required"] = required;
  data["listed"] = why.empty();
  if (!why.empty()) {
    text += "\n  not offered: " + why;
    data["unavailable"] = why;
  }
  return {std::move(text), std::move(data)};
}

// The answer of a search: the best few of `ranked` (entries of the corpus, best first) that
// fit in kMaxAnswer, after `lead`.
Found RankedAnswer(const Catalogue& c, const std::vector<size_t>& ranked, std::string_view lead) {
  const auto& corpus = TheCorpus();
  std::vector<Hit> hits;
  for (size_t i = 0; i < ranked.size() && hits.size() < kMaxHits; ++i) {
    hits.push_back(HitOf(c, corpus.entries[ranked[i]]));
  }
  const std::string next = c.Chosen().discover
                               ? "Run one with call_tool; give search_tools its name for the "
                                 "whole schema."
                               : "Give search_tools a name for the whole schema.";
  auto render = [&](size_t k) {
    Found f{std::string(lead), {{"tools", json::array()}, {"total", ranked.size()}}};
    if (ranked.empty()) {
      f.text +=
          "No tool matches those words. Say what you want done in other words, like \"find "
          "night shots\", \"set a posture\" or \"undo a change\", or leave the query out to see "
          "the families of tools.";
      return f;
    }
    if (k < ranked.size()) {
      f.text += fmt::format("{} tools match; the best {}:\n", ranked.size(), k);
    } else {
      f.text += fmt::format("{} tool{} match{}:\n", k, k == 1 ? "" : "s", k == 1 ? "es" : "");
    }
    for (size_t i = 0; i < k; ++i) {
      f.text += "\n" + hits[i].text;
      f.data["tools"].push_back(hits[i].data);
    }
    f.text += "\n\n(* required) " + next;
    if (k < ranked.size()) {
      std::string more =
          fmt::format("{} more match: add words, or pick a toolset.", ranked.size() - k);
      f.text += "\n" + more;
      f.data["more"] = std::move(more);
    }
    return f;
  };
  for (size_t k = hits.size(); k > 1; --k) {
    Found f = render(k);
    if (f.text.size() <= kMaxAnswer && f.data.dump().size() <= kMaxAnswer) return f;
  }
  return render(hits.size());
}

// The family a toolset's name stands for.
routes::Family FamilyOf(std::string_view set) {
  for (auto f : routes::Families()) {
    std::string name(routes::Name(f));
    for (char& ch : name) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    if (name == set) return f;
  }
  return routes::Family::kNone;
}
}  // namespace

json InputSchema(const routes::Route& r) {
  json props = json::object();
  json required = json::array();
  for (size_t i = 0; i < r.args.size(); ++i) {
    props[std::string(r.args[i])] = ArgSchema(r, i);
    required.push_back(std::string(r.args[i]));
  }
  for (const auto& p : r.params) {
    if (Skipped(p)) continue;
    json s = ParamSchema(r, p);
    if (p.name == "out" && WritesFiles(r)) {
      s["description"] =
          "A folder inside the download root to write the files into, like \"exports\" (no "
          "hidden folder, no link). Leave it out to use the download root itself.";
      props["out"] = std::move(s);
      continue;
    }
    if (p.name == "limit" && PagesRows(r)) {
      // A call without a limit gets one page, so the schema says how big it is.
      s["default"] = kDefaultPage;
      s["description"] = fmt::format(
          "How many rows to return, up to 200; {} when left out. When more are left, the "
          "answer ends with the cursor for the next page.",
          kDefaultPage);
    }
    if (p.dotted.empty()) {
      props[std::string(p.name)] = std::move(s);
      if (p.required) required.push_back(std::string(p.name));
      continue;
    }
    // A dotted parameter is a member of a nested object: "budget.maxCredits".
    std::string_view path = p.dotted;
    json* obj = &props;
    json* req = &required;
    for (;;) {
      size_t dot = path.find('.');
      std::string key(path.substr(0, dot));
      if (dot == std::string_view::npos) {
        (*obj)[key] = std::move(s);
        if (p.required) req->push_back(key);
        break;
      }
      json& child = (*obj)[key];
      if (!child.is_object() || !child.contains("properties")) {
        child = {
            {"type", "object"}, {"properties", json::object()}, {"additionalProperties", false}};
      }
      if (p.required && std::find(req->begin(), req->end(), key) == req->end()) {
        req->push_back(key);
      }
      if (!child.contains("required")) child["required"] = json::array();
      obj = &child["properties"];
      req = &child["required"];
      path.remove_prefix(dot + 1);
    }
  }
  // Drop the empty "required" lists of nested objects: they say nothing.
  for (auto& [k, v] : props.items()) {
    if (v.is_object() && v.contains("required") && v["required"].empty()) v.erase("required");
  }
  json schema = {{"type", "object"}, {"properties", props}, {"additionalProperties", false}};
  if (!required.empty()) schema["required"] = required;
  return schema;
}

json ExampleArguments(const routes::Route& r) {
  auto words = command::SplitExample(r.example);
  if (words.empty() || words[0] != "zorv") return nullptr;
  auto p = command::Parse(std::vector<std::string>(words.begin() + 1, words.end()));
  if (!p) return nullptr;
  const size_t skip = r.verb.empty() ? 1 : 2;
  if (p->words.size() < skip) return nullptr;
  json args = json::object();
  for (size_t i = skip; i < p->words.size() && i - skip < r.args.size(); ++i) {
    args[std::string(r.args[i - skip])] = p->words[i];
  }
  for (const auto& [flag, text] : p->flags) {
    const auto* param = r.ByFlag(flag);
    if (param == nullptr || Skipped(*param)) continue;
    json value;
    if (IsJSON(*param) && !text.empty() && text[0] == '@') {
      value = text;  // a file the example names; the tool takes the JSON itself
    } else {
      auto rep = p->repeated.find(flag);
      auto v = command::Coerce(text, rep == p->repeated.end() ? nullptr : &rep->second, *param);
      if (!v) continue;
      value = std::move(*v);
    }
    if (param->name == "out" && WritesFiles(r)) value = "exports";
    std::string_view path = param->dotted.empty() ? param->name : param->dotted;
    json* cur = &args;
    for (size_t dot; (dot = path.find('.')) != std::string_view::npos;
         path.remove_prefix(dot + 1)) {
      json& next = (*cur)[std::string(path.substr(0, dot))];
      if (!next.is_object()) next = json::object();
      cur = &next;
    }
    (*cur)[std::string(path)] = std::move(value);
  }
  return args;
}

json Definition(const routes::Route& r) {
  // The table's texts speak the command line's words; a model reads them as tools and
  // arguments.
  std::string d = InModelWords(r.summary, &r);
  if (!r.note.empty()) d += "\n\n" + InModelWords(r.note, &r);
  if (r.credits == routes::Credits::kSpends) {
    d += "\n\nSpends ZORV credits every time it runs.";
  } else if (r.credits == routes::Credits::kPolicy) {
    d += "\n\nMay spend ZORV credits, depending on the movie and the settings you pass.";
  }
  if (BudgetParam(r) != nullptr) {
    d += " When the server runs with a credit cap, the budget is held to that cap.";
  }
  if (ReadsLocalFile(r)) d += "\n\nReads the file from under the server's upload root only.";
  if (WritesFiles(r)) {
    d += "\n\nWrites the files under the server's download root and links them in the result.";
  }
  if (json ex = ExampleArguments(r); ex.is_object() && !ex.empty()) {
    d += "\n\nExample arguments: " + ex.dump();
  }
  json annotations = {{"readOnlyHint", IsReadOnly(r)},
                      {"destructiveHint", IsDestructive(r)},
                      {"idempotentHint", IsIdempotent(r)},
                      {"openWorldHint", IsOpenWorld(r)}};
  json meta = {{"zorv/command", r.Command()}, {"zorv/toolset", Toolset(r)}};
  if (SpendsCredits(r)) meta["zorv/credits"] = Credits(r);
  return ToolJSON(ToolName(r), std::string(Title(r)), std::move(d), InputSchema(r),
                  std::move(annotations), std::move(meta));
}

Result<Catalogue> Catalogue::Build(const Selection& sel) {
  Catalogue c;
  c.sel_ = sel;
  if (c.sel_.toolsets.empty() && c.sel_.tools.empty()) c.sel_.toolsets = {"select"};
  const auto& sets = Toolsets();
  for (const auto& s : c.sel_.toolsets) {
    if (s == "all" || std::find(sets.begin(), sets.end(), s) != sets.end()) continue;
    std::vector<std::string> candidates = sets;
    candidates.push_back("all");
    return ErrBadEnum("--toolsets", s,
                      std::vector<std::string_view>(candidates.begin(), candidates.end()));
  }
  if (!c.sel_.tools.empty()) {
    std::vector<std::string> names = {std::string(kSearchTool), std::string(kWaitTool)};
    for (const auto& r : routes::All()) {
      if (!IsLocalOnly(r)) names.push_back(ToolName(r));
    }
    for (const auto& t : c.sel_.tools) {
      if (std::find(names.begin(), names.end(), t) != names.end()) continue;
      return NewSyntaxError(fmt::format("There's no tool named {}.", t),
                            "--tools takes tool names like shot_get,scene_list.", "",
                            Nearest(t, names));
    }
  }
  // Names and routes only: each definition is made when a listing or a search first needs it.
  c.listed_.push_back({std::string(kSearchTool), nullptr});
  for (const auto& r : routes::All()) {
    // A route of a family not chosen is never offered, pricing aside: judged without wording
    // why, since this runs for every route at start.
    if (!InSelection(c.sel_, r) && !(r.noun == "estimate" && r.verb.empty())) continue;
    if (!c.WhyNot(r).empty()) continue;
    c.listed_.push_back({ToolName(r), &r});
    if (r.noun == "batch" && r.verb == "get")
      c.listed_.push_back({std::string(kWaitTool), nullptr});
  }
  // The wait tool named on its own stands for itself.
  if (std::find(c.sel_.tools.begin(), c.sel_.tools.end(), kWaitTool) != c.sel_.tools.end() &&
      c.Find(kWaitTool) == nullptr) {
    c.listed_.push_back({std::string(kWaitTool), nullptr});
  }
  if (c.sel_.discover) {
    // Everything above stays reachable, through call_tool only; the list is these two.
    c.reachable_ = std::move(c.listed_);
    c.listed_ = {{std::string(kSearchTool), nullptr}, {std::string(kCallTool), nullptr}};
  }
  return c;
}

json Catalogue::DefinitionOf(const Tool& t) const {
  if (t.route != nullptr) return Definition(*t.route);
  if (t.name == kSearchTool) return SearchDefinition(sel_.discover);
  if (t.name == kWaitTool) return WaitDefinition();
  return CallDefinition(HintsOver(reachable_));
}

const Tool* Catalogue::Reachable(std::string_view name) const {
  if (!sel_.discover) return Find(name);
  for (const auto& t : reachable_) {
    if (t.name == name) return &t;
  }
  return nullptr;
}

std::vector<std::pair<std::string, std::string>> Catalogue::NotOffered() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& name : sel_.tools) {
    if (Find(name) != nullptr) continue;
    for (const auto& r : routes::All()) {
      if (ToolName(r) == name) out.emplace_back(name, WhyNot(r));
    }
  }
  return out;
}

const Tool* Catalogue::Find(std::string_view name) const {
  for (const auto& t : listed_) {
    if (t.name == name) return &t;
  }
  return nullptr;
}

std::string Catalogue::WhyNot(const routes::Route& r) const {
  if (IsLocalOnly(r)) {
    return fmt::format("`{}` runs on this machine only: use `zorv-mcp {}` in a terminal.",
                       r.Command(), r.noun);
  }
  if (!r.blocked.empty()) return std::string(r.blocked);
  const std::string name = ToolName(r);
  const std::string set = Toolset(r);
  const auto& s = sel_;
  bool chosen = std::find(s.toolsets.begin(), s.toolsets.end(), "all") != s.toolsets.end() ||
                std::find(s.toolsets.begin(), s.toolsets.end(), set) != s.toolsets.end() ||
                std::find(s.tools.begin(), s.tools.end(), name) != s.tools.end();
  // Pricing goes with spending: wherever a tool that spends credits is offered, so is the
  // estimate that prices it first.
  if (!chosen && r.noun == "estimate" && r.verb.empty()) {
    chosen = std::any_of(routes::All().begin(), routes::All().end(), [this](const auto& o) {
      return SpendsCredits(o) && o.noun != "estimate" && WhyNot(o).empty();
    });
  }
  // Everything the session lacks for this tool, named at once: one restart offers it, not one
  // per reason.
  std::vector<std::string> why, with;
  if (s.readOnly && !IsReadOnly(r)) {
    why.emplace_back("it changes things");
    with.emplace_back("without --read-only");
  }
  if (SpendsCredits(r) && !s.allowCredits) {
    why.push_back(fmt::format("it {} credits", CreditsWord(r)));
    with.emplace_back("with --allow-credits (or --ask credits)");
  }
  if (SpendsCredits(r) && s.maxCredits && BudgetParam(r) == nullptr) {
    why.emplace_back("it has no budget of its own to hold to --max-credits");
    with.emplace_back("without --max-credits");
  }
  if (ReadsLocalFile(r) && !s.uploads) {
    // The person who starts the server decides which folder a model may read from.
    why.emplace_back("it reads a file from this computer");
    with.emplace_back(
        "with an upload root (--upload-root FOLDER, or a client that shares a folder)");
  }
  if (!chosen) with.push_back(fmt::format("with --toolsets {} (or --tools {})", set, name));
  if (with.empty()) return "";
  if (why.empty()) return fmt::format("Start zorv-mcp {} to offer it.", with[0]);
  std::string conditions;
  for (size_t i = 0; i < with.size(); ++i) {
    conditions += i == 0 ? "" : i + 1 == with.size() ? " and " : ", ";
    conditions += with[i];
  }
  std::string reasons;
  for (size_t i = 0; i < why.size(); ++i) reasons += (i == 0 ? "" : " and ") + why[i];
  reasons[0] = static_cast<char>(reasons[0] - 'a' + 'A');
  return fmt::format("{}, so it is offered only when zorv-mcp is started {}.", reasons, conditions);
}

Result<Found> Catalogue::Search(const json& args) const {
  if (!args.is_object()) return NewSyntaxError("The arguments of search_tools must be an object.");
  std::string query, set, name;
  for (const auto& [k, v] : args.items()) {
    std::string* into = k == "query"     ? &query
                        : k == "toolset" ? &set
                        : k == "name"    ? &name
                                         : nullptr;
    if (into == nullptr) {
      return NewSyntaxError(fmt::format("search_tools doesn't take {}.", Named(k)),
                            "It takes: query, toolset, name.");
    }
    if (v.is_null()) continue;
    if (!v.is_string()) return NewSyntaxError(fmt::format("`{}` takes a text.", k));
    *into = v.get<std::string>();
  }
  const auto& sets = Toolsets();
  if (!set.empty() && std::find(sets.begin(), sets.end(), set) == sets.end()) {
    return NewSyntaxError(fmt::format("`toolset` takes one of: {}.", fmt::join(sets, ", ")));
  }
  const auto& corpus = TheCorpus();
  auto offered = [this](const Entry& e) {
    return e.route != nullptr ? WhyNot(*e.route).empty() : OwnWhyNot(*this, e.name).empty();
  };
  // call_tool is a tool of discover mode only.
  auto searched = [this, &set](const Entry& e) {
    return (set.empty() || e.toolset == set) && (sel_.discover || e.name != kCallTool);
  };
  if (!name.empty()) {
    for (const auto& e : corpus.entries) {
      if (e.name != name || !searched(e)) continue;
      json d = DefinitionOf(Tool{e.name, e.route});
      const std::string why = e.route != nullptr ? WhyNot(*e.route) : OwnWhyNot(*this, e.name);
      d["listed"] = why.empty();
      if (!why.empty()) d["unavailable"] = why;
      std::string text = d.dump(-1, ' ', false, json::error_handler_t::replace);
      return Found{std::move(text), {{"tool", std::move(d)}}};
    }
    // A name that is no tool's is searched by its words.
    std::vector<size_t> ranked;
    for (const auto& [i, score] : corpus.index.Rank(name)) {
      if (searched(corpus.entries[i])) ranked.push_back(i);
    }
    return RankedAnswer(*this, ranked, "No tool has that name. ");
  }
  if (ToolIndex::QueryWords(query).empty()) {
    // Nothing to rank by: what there is, family by family.
    std::vector<std::string> families = set.empty() ? sets : std::vector<std::string>{set};
    Found f{"", {{"toolsets", json::array()}}};
    size_t total = 0;
    for (const auto& fam : families) {
      std::vector<std::string> names, notOffered;
      for (const auto& e : corpus.entries) {
        if (e.toolset != fam || !searched(e)) continue;
        names.push_back(e.name);
        if (!offered(e)) notOffered.push_back(e.name);
      }
      total += names.size();
      json one = {{"name", fam},
                  {"description", std::string(routes::Description(FamilyOf(fam)))},
                  {"tools", names.size()},
                  {"offered", names.size() - notOffered.size()}};
      if (set.empty()) {
        // Four names each give the flavour; the family's whole list is one call away.
        names.resize(std::min<size_t>(names.size(), 4));
        f.text += fmt::format("{} ({} tools, {} offered here): {}. Like {}.\n", fam,
                              one["tools"].get<size_t>(), one["offered"].get<size_t>(),
                              one["description"].get<std::string>(), fmt::join(names, ", "));
        one["examples"] = names;
      } else {
        std::string list;
        size_t shown = 0;
        for (const auto& n : names) {
          const bool off = std::find(notOffered.begin(), notOffered.end(), n) != notOffered.end();
          std::string item = n + (off && notOffered.size() < names.size() ? "°" : "");
          if (list.size() + item.size() > kMaxAnswer - 500) break;
          list += (shown++ > 0 ? ", " : "") + item;
        }
        f.text += fmt::format("The {} family, {} tools ({} offered here): {}.\n{}", fam,
                              names.size(), names.size() - notOffered.size(),
                              one["description"].get<std::string>(), list);
        if (shown < names.size()) f.text += fmt::format(", … +{} more", names.size() - shown);
        f.text += "\n";
        names.resize(shown);
        one["names"] = names;
        if (notOffered.size() == names.size() && !notOffered.empty()) {
          const bool chosen = std::find_if(sel_.toolsets.begin(), sel_.toolsets.end(),
                                           [&fam](const std::string& t) {
                                             return t == "all" || t == fam;
                                           }) != sel_.toolsets.end();
          std::string why = fmt::format("Start zorv-mcp with --toolsets {} to offer them.", fam);
          if (chosen) {
            const auto& e = *std::find_if(corpus.entries.begin(), corpus.entries.end(),
                                          [&](const Entry& x) { return x.name == notOffered[0]; });
            why = e.route != nullptr ? WhyNot(*e.route) : OwnWhyNot(*this, e.name);
          }
          f.text += "None is offered in this session. " + why + "\n";
          one["unavailable"] = why;
        } else if (!notOffered.empty()) {
          f.text += "° not offered in this session; give search_tools its name to see why.\n";
        }
      }
      f.data["toolsets"].push_back(std::move(one));
    }
    f.data["total"] = total;
    f.text += set.empty() ? "\nSay what you want done in `query`, like \"find night shots\", or "
                            "give a `toolset` for all of its tools."
                          : "\nSay what you want done in `query` for the tools that do it, "
                            "with their arguments.";
    if (set.empty()) f.text = fmt::format("ZORV's tools, {} in all:\n", total) + f.text;
    return f;
  }
  std::vector<size_t> ranked;
  for (const auto& [i, score] : corpus.index.Rank(query)) {
    if (searched(corpus.entries[i])) ranked.push_back(i);
  }
  return RankedAnswer(*this, ranked, "");
}

}  // namespace zorv::mcp
