#include "mcp/tools.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/ascii.h"
#include "base/syntax_error.h"
#include "command/bind_args.h"
#include "command/bind_flags.h"
#include "command/example_words.h"
#include "command/parse.h"
#include "mcp/route_traits.h"
#include "mcp/words.h"
#include "routes/patterns.h"
#include "ui/format.h"

namespace zorv::mcp {

namespace {

// Each match carries its input schema, so a page of them is kept to what a model can read.
constexpr size_t kMaxSearchResults = 20;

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
           "Words to look for in the tools' names, commands, summaries and parameters; every "
           "word must match. Leave it out to list everything."}}},
        {"toolset", {{"type", "string"}, {"enum", toolsets}, {"description", "Only this family."}}},
        {"name",
         {{"type", "string"},
          {"description",
           "One tool's name: describes it in full, with its input schema, even when this "
           "session does not list it."}}}}},
      {"additionalProperties", false}};
  std::string description =
      discover ? "Finds ZORV's tools: each match comes with its input schema, and says whether "
                 "call_tool can run it in this session. Search first, then call."
               : "Searches and describes all of ZORV's commands — every tool this server can "
                 "offer, listed in this session or not — and says how to make one available. "
                 "Start here when no listed tool does what you need.";
  return ToolJSON(std::string(kSearchTool), "Search every ZORV command", std::move(description),
                  std::move(input), ReadsOnly(), json::object());
}

// The other half of discover mode: one tool that runs any tool the session allows, by name.
json CallDefinition(const std::vector<Tool>& reachable) {
  json names = json::array();
  for (const auto& t : reachable) names.push_back(t.name);
  json input = {{"type", "object"},
                {"properties",
                 {{"name",
                   {{"type", "string"},
                    {"enum", std::move(names)},
                    {"description", "The tool to run, as search_tools names it."}}},
                  {"arguments",
                   {{"type", "object"},
                    {"description", "Its arguments, as its input schema in search_tools says."}}}}},
                {"required", {"name"}},
                {"additionalProperties", false}};
  // Whatever the tool called does, this one may do: the hints promise nothing either way.
  json hints = {{"readOnlyHint", false},
                {"destructiveHint", true},
                {"idempotentHint", false},
                {"openWorldHint", true}};
  return ToolJSON(
      std::string(kCallTool), "Call a ZORV tool",
      "Runs one of ZORV's tools by name with its arguments, under the same limits as if "
      "it were listed; its answer is that tool's answer. Find the tool and its arguments "
      "with search_tools.",
      std::move(input), std::move(hints), json::object());
}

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
  return ToolJSON(
      std::string(kWaitTool), "Wait for a batch",
      "Follows a batch until it ends or the time given runs out, and returns its state. "
      "Polls every second at first, then every 5 and every 15 seconds as the batch goes "
      "on, and reports progress when the call carries a progress token. Running out of "
      "time is not an error; the batch keeps going on ZORV either way.",
      std::move(input), ReadsOnly(), json::object());
}

bool Matches(const routes::Route& r, const std::vector<std::string>& words) {
  std::string hay =
      LowerASCII(fmt::format("{} {} {} {}", ToolName(r), r.Command(), r.summary, r.note));
  for (const auto& p : r.params) hay += " " + LowerASCII(p.name);
  return std::all_of(words.begin(), words.end(),
                     [&hay](const std::string& w) { return hay.find(w) != std::string::npos; });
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
  c.listed_.push_back({std::string(kSearchTool), nullptr, SearchDefinition(sel.discover)});
  for (const auto& r : routes::All()) {
    if (!c.WhyNot(r).empty()) continue;
    c.listed_.push_back({ToolName(r), &r, Definition(r)});
    if (r.noun == "batch" && r.verb == "get") {
      c.listed_.push_back({std::string(kWaitTool), nullptr, WaitDefinition()});
    }
  }
  // The wait tool named on its own stands for itself.
  if (std::find(c.sel_.tools.begin(), c.sel_.tools.end(), kWaitTool) != c.sel_.tools.end() &&
      c.Find(kWaitTool) == nullptr) {
    c.listed_.push_back({std::string(kWaitTool), nullptr, WaitDefinition()});
  }
  if (c.sel_.discover) {
    // Everything above stays reachable, through call_tool only; the list is these two.
    c.reachable_ = std::move(c.listed_);
    c.listed_ = {{std::string(kSearchTool), nullptr, SearchDefinition(true)},
                 {std::string(kCallTool), nullptr, CallDefinition(c.reachable_)}};
  }
  return c;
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
    with.emplace_back("with --allow-credits");
  }
  if (SpendsCredits(r) && s.maxCredits && BudgetParam(r) == nullptr) {
    why.emplace_back("it has no budget of its own to hold to --max-credits");
    with.emplace_back("without --max-credits");
  }
  if (ReadsLocalFile(r) && !s.uploads) {
    // The person who starts the server decides which folder a model may read from.
    why.emplace_back("it reads a file from this computer");
    with.emplace_back("with an upload root (--upload-root FOLDER)");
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

json Catalogue::Search(const json& args) const {
  auto text = [&args](const char* k) {
    auto it = args.find(k);
    return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const std::string name = text("name");
  if (!name.empty()) {
    for (const auto& r : routes::All()) {
      if (IsLocalOnly(r) || ToolName(r) != name) continue;
      json d = Definition(r);
      d["listed"] = WhyNot(r).empty();
      if (auto why = WhyNot(r); !why.empty()) d["unavailable"] = why;
      return {{"tool", d}};
    }
    if (const Tool* t = Reachable(name)) return {{"tool", t->definition}};
    return {{"tools", json::array()}, {"total", 0}};
  }
  std::vector<std::string> words;
  std::string q = LowerASCII(text("query"));
  for (size_t i = 0; i < q.size();) {
    size_t j = q.find_first_of(" \t\n", i);
    if (j == std::string::npos) j = q.size();
    if (j > i) words.push_back(q.substr(i, j - i));
    i = j + 1;
  }
  const std::string set = text("toolset");
  json found = json::array();
  size_t total = 0;
  for (const auto& r : routes::All()) {
    if (IsLocalOnly(r) || (!set.empty() && Toolset(r) != set) || !Matches(r, words)) continue;
    ++total;
    if (found.size() >= kMaxSearchResults) continue;
    json e = {{"name", ToolName(r)},       {"command", r.Command()},
              {"toolset", Toolset(r)},     {"summary", InModelWords(r.summary, &r)},
              {"readOnly", IsReadOnly(r)}, {"listed", WhyNot(r).empty()}};
    if (SpendsCredits(r)) e["credits"] = Credits(r);
    if (auto why = WhyNot(r); !why.empty()) e["unavailable"] = why;
    e["inputSchema"] = InputSchema(r);
    found.push_back(std::move(e));
  }
  json out = {{"tools", found}, {"total", total}};
  if (total > found.size()) {
    out["more"] = fmt::format("{} more match; add words to the query or pick a toolset.",
                              total - found.size());
  }
  return out;
}

}  // namespace zorv::mcp
