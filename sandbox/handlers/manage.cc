// MANAGE: the caller's context, projects, credits and estimates, orgs and permissions,
// analytics, publishing and the capability check.
#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "base/json_text.h"
#include "sandbox/handlers/call.h"
#include "sandbox/handlers/groups.h"
#include "sandbox/handlers/inputs.h"
#include "sandbox/handlers/lookup.h"
#include "sandbox/model/credits.h"

namespace zorv::sandbox {

namespace {

// Groups digits by threes from the right: for 1234567 a comma goes before index 1 and index 4,
// where 6 and 3 digits remain, giving "1,234,567"; the sign is put back in front.
std::string Commas(int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return n < 0 ? "-" + out : out;
}

// Dereferences the current project and org unchecked, so st.project and st.org must name existing
// ones; stackDepth is how many pushes can still be popped.
Out ContextAnswer(State& st, std::string summary) {
  const Project* p = st.FindProject(st.project);
  const Org* o = st.FindOrg(st.org);
  Out out;
  out.summary = std::move(summary);
  out.data = {{"project", {{"id", p->id}, {"title", p->title}}},
              {"org", {{"id", o->id}, {"name", o->name}}},
              {"stackDepth", st.stack.size()}};
  return out;
}

std::string WhereYouAre(const State& st) {
  return fmt::format("You're in {} ({}).", st.FindProject(st.project)->title, st.project);
}

Result<Out> ContextMove(Ctx& c, bool push) {
  std::string id = Str(c.call.in, "projectId");
  // The project is checked before anything changes, so a bad id leaves the stack and current
  // project as they were.
  auto p = NeedProject(c.st, id);
  if (!p) return p.error();
  // Push saves the old project before it is overwritten; context pop restores it.
  if (push) c.st.stack.push_back(c.st.project);
  c.st.project = id;
  // The org always follows the project entered.
  c.st.org = (*p)->orgId;
  return ContextAnswer(c.st,
                       WhereYouAre(c.st) + (push ? " `zorv context pop` takes you back." : ""));
}

// A new project defaults to a movie at 16:9, cinematic, 90 minutes, in the caller's current org.
Result<Out> ProjectCreate(Ctx& c) {
  const json& in = c.call.in;
  Project p{.id = c.st.NewId("proj"),
            .title = Str(in, "title"),
            .kind = Str(in, "kind").empty() ? "movie" : Str(in, "kind"),
            .aspectRatio = Str(in, "aspectRatio").empty() ? "16:9" : Str(in, "aspectRatio"),
            .renderStyle = "cinematic",
            .orgId = c.st.org,
            .targetDurationMin = 90,
            .seed = Str(in, "seed")};
  c.st.projects.push_back(p);
  Out out;
  out.summary = fmt::format("{} is new: {}. `zorv context set --project-id {}` steps into it.",
                            p.title, p.id, p.id);
  out.data = p.JSON();
  return out;
}

// The members a project update names replace the project's; the others stay.
void UpdateProject(Project& p, const json& in) {
  // Only keys present in the input replace fields; the others keep their values.
  for (auto [key, field] :
       {std::pair{"title", &p.title}, std::pair{"kind", &p.kind},
        std::pair{"renderStyle", &p.renderStyle}, std::pair{"aspectRatio", &p.aspectRatio}}) {
    if (in.contains(key)) *field = Str(in, key);
  }
  // targetDurationMin is taken only when it is an integer; any other value is ignored.
  if (auto it = in.find("targetDurationMin"); it != in.end() && it->is_number_integer()) {
    p.targetDurationMin = it->get<int64_t>();
  }
}

Result<Out> ProjectUpdate(Ctx& c) {
  auto p = NeedProject(c.st, c.call.ids[0]);
  if (!p) return p.error();
  UpdateProject(**p, c.call.in);
  Out out;
  out.summary = fmt::format("{} is updated.", (*p)->title);
  std::string ratio = Str(c.call.in, "aspectRatio");
  // Only the main project's update counts shots that keep another aspect ratio: with 60 shots of
  // which 12 already match, 48 are left and the warning carries that count.
  if (!ratio.empty() && c.call.ids[0] == kMainProject) {
    int64_t left = std::count_if(c.st.movie.shots.begin(), c.st.movie.shots.end(),
                                 [&](const json& s) { return s["aspectRatio"] != ratio; });
    if (left > 0) {
      out.Warn("shots_not_converted",
               fmt::format("{} keep their old shape. `zorv select --aspect-ratio` finds them; "
                           "`zorv batch create --operation reframe.generate` converts them.",
                           Count(static_cast<size_t>(left), "shot")),
               left);
    }
  }
  out.data = (*p)->JSON();
  return out;
}

Result<Out> ProjectDuplicate(Ctx& c) {
  auto p = NeedProject(c.st, c.call.ids[0]);
  if (!p) return p.error();
  // The copy starts as every field of the original, then gets a new id, a title defaulting to the
  // original's plus " (copy)", the source id and the deep flag, false unless given.
  Project copy = **p;
  copy.id = c.st.NewId("proj");
  std::string title = Str(c.call.in, "newTitle");
  copy.title = title.empty() ? (*p)->title + " (copy)" : title;
  copy.copiedFrom = c.call.ids[0];
  copy.deep = c.call.in.value("deep", false);
  c.st.projects.push_back(copy);
  Out out;
  out.summary = fmt::format("{} is a copy of {}: {}.", copy.title, c.call.ids[0], copy.id);
  out.data = copy.JSON();
  return out;
}

Out CreditsBalance(State& st) {
  int64_t used = 0;
  // The first seven characters of an RFC 3339 time are year and month, so this month's entries are
  // those whose time starts with them; only negative amounts count as used.
  std::string month = NowRFC3339().substr(0, 7);
  for (const auto& e : st.ledger) {
    if (e.at.rfind(month, 0) == 0 && e.amount < 0) used -= e.amount;
  }
  Out out;
  out.summary = fmt::format("You have {} credits.", Commas(st.balance));
  // burnPerDay spreads this month's use over 30 days with integer division: 950 used gives 31.
  out.data = {{"balance", st.balance},
              {"rollover", 500},
              {"usedThisMonth", used},
              {"burnPerDay", used / 30},
              {"plan", "studio"}};
  out.credits = CreditsBlock(0, 0, st.balance, st.balance);
  return out;
}

Out CreditsHistory(Ctx& c) {
  std::string since = Str(c.call.in, "since"), by = Str(c.call.in, "groupBy");
  json items = json::array();
  std::map<std::string, int64_t> groups;
  for (const auto& e : c.st.ledger) {
    // Times compare as text; an entry whose time begins with since is longer and sorts after it,
    // so a day given as since keeps that day's entries.
    if (!since.empty() && e.at < since) continue;
    items.push_back(e.JSON());
    // An empty or unknown groupBy keys on the entry's ref, but groups are only answered when
    // groupBy is given.
    std::string key = by == "day"       ? e.at.substr(0, 10)
                      : by == "project" ? e.projectId
                      : by == "member"  ? e.member
                      : by == "model"   ? e.operation
                                        : e.ref;
    // Spending is summed as the negated amount, so a group's positive entries lower its total.
    groups[key] -= e.amount;
  }
  Out out;
  out.summary = fmt::format("{}.", Count(items.size(), "entry"));
  // Any count but one replaces the summary with the plural "entries".
  if (items.size() != 1) out.summary = fmt::format("{} entries.", items.size());
  out.data = {{"items", items}, {"total", items.size()}};
  if (!by.empty()) {
    json g = json::object();
    for (const auto& [k, v] : groups) g[k] = v;
    out.data["spentBy"] = g;
  }
  return out;
}

Result<Out> Estimate(Ctx& c) {
  std::string op = Str(c.call.in, "operation");
  // Unknown operations are refused before any target is looked up.
  if (!KnownOperation(op)) {
    return Fail(400, "not_supported", fmt::format("ZORV can't price {}.", Quote(op)),
                "`zorv capabilities` lists the operations.");
  }
  auto targets = List(c.call.in, "targetIds");
  for (const auto& id : targets) {
    // Ids starting with scene_ must be scenes and all others shots; the first missing one ends the
    // estimate.
    Result<json*> t = id.rfind("scene_", 0) == 0 ? NeedScene(c.st, id) : NeedShot(c.st, id);
    if (!t) return t.error();
  }
  // With no targets the estimate prices one item.
  size_t n = std::max<size_t>(targets.size(), 1);
  json params = c.call.in.contains("params") && c.call.in["params"].is_object()
                    ? c.call.in["params"]
                    : json::object();
  int64_t unit = UnitCost(op, params);
  // A unit of 40 over 3 targets gives 120.
  int64_t total = unit * static_cast<int64_t>(n);
  Out out;
  out.data = {{"operation", op},         {"targets", n},
              {"perItem", unit},         {"estimate", total},
              {"balance", c.st.balance}, {"affordable", total <= c.st.balance}};
  // Each compare option is laid over params key by key; a non-object option prices the plain
  // params, and its label is the option written as compact JSON.
  if (c.call.in.contains("compare")) {
    const json& cmp = c.call.in["compare"];
    if (!cmp.is_array()) {
      return Fail(400, "invalid_value", "compare should be a list of settings to price.",
                  "--compare '[{\"quality\":\"draft\"},{\"quality\":\"high\"}]'");
    }
    json rows = json::array();
    for (const auto& option : cmp) {
      json merged = params;
      if (option.is_object()) merged.update(option);
      int64_t u = UnitCost(op, merged);
      rows.push_back({{"label", CompactJSON(option)},
                      {"perItem", u},
                      {"estimate", u * static_cast<int64_t>(n)}});
    }
    out.data["compare"] = rows;
  }
  out.summary = fmt::format("{} on {}: ~{} credits.", op, Count(n, "target"), Commas(total));
  out.credits = CreditsBlock(total, 0, c.st.balance, c.st.balance);
  return out;
}

// ids[0] names the org; for permissions ids[1] names a member who must belong to that org, else
// the member id answers not_found.
Result<Out> OrgMembers(Ctx& c, bool permissions) {
  const Org* org = c.st.FindOrg(c.call.ids[0]);
  if (org == nullptr) return NotFound(c.call.ids[0]);
  Out out;
  if (!permissions) {
    json items = json::array();
    for (const auto& m : c.st.members) {
      if (m.orgId == c.call.ids[0]) items.push_back(m.JSON());
    }
    out.summary = fmt::format("{} in {}.", Count(items.size(), "member"), org->name);
    out.data = {{"items", items}, {"total", items.size()}};
    return out;
  }
  auto m = std::find_if(c.st.members.begin(), c.st.members.end(), [&](const Member& x) {
    return x.id == c.call.ids[1] && x.orgId == c.call.ids[0];
  });
  if (m == c.st.members.end()) return NotFound(c.call.ids[1]);
  const std::string& role = m->role;
  // Owners get every permission, editors all but billing, any other role only read.
  bool owner = role == "owner", editor = owner || role == "editor";
  // Only "owner" takes "an".
  out.summary = fmt::format("{} is {} {}.", m->name, role == "owner" ? "an" : "a", role);
  out.data = {{"memberId", m->id}, {"role", role},         {"read", true},    {"modify", editor},
              {"runAI", editor},   {"useCredits", editor}, {"billing", owner}};
  return out;
}

Out ScreenTime(Ctx& c) {
  bool byAct = Str(c.call.in, "groupBy") == "act";
  json ms = json::object();
  for (const auto& v : c.st.ShotViews()) {
    int64_t d = v["durationMs"].get<int64_t>();
    if (byAct) {
      // Shots without an act fall under "act ?".
      std::string key = "act " + v.value("act", "?");
      ms[key] = ms.value(key, int64_t{0}) + d;
      continue;
    }
    // Each cast member gets the shot's whole duration, so the totals can add up to more than the
    // movie's length; a cast id with no character is keyed by the id.
    for (const auto& who : v["cast"]) {
      const json* ch = c.st.movie.Character(who.get<std::string>());
      std::string key = ch ? (*ch)["name"].get<std::string>() : who.get<std::string>();
      ms[key] = ms.value(key, int64_t{0}) + d;
    }
  }
  Out out;
  out.summary = fmt::format("Screen time by {}, in milliseconds.", byAct ? "act" : "character");
  out.data = ms;
  return out;
}

Result<Out> Publish(Ctx& c) {
  std::string batch = Str(c.call.in, "triggerOnBatch");
  std::string state = "published";
  // Nothing is sent; with a batch named, an unknown one is not_found and one not yet completed
  // leaves the state waiting.
  if (!batch.empty()) {
    auto it = c.st.batches.find(batch);
    if (it == c.st.batches.end()) return NotFound(batch);
    if (it->second.state != BatchState::kCompleted) state = "waiting for " + batch;
  }
  Out out;
  out.summary = state == "published" ? fmt::format("Sent to {}.", Str(c.call.in, "destination"))
                                     : fmt::format("It goes to {} when {} completes.",
                                                   Str(c.call.in, "destination"), batch);
  // Each call mints a new publish id, even when only waiting.
  out.data = {{"publishId", c.st.NewId("pub")},
              {"destination", Str(c.call.in, "destination")},
              {"state", state}};
  return out;
}

Out Capabilities(Ctx& c) {
  std::string intent = Str(c.call.in, "intent");
  std::set<std::string> ops;
  // The set drops duplicates and keeps the names sorted: batchable routes plus the fixed
  // operations below.
  for (const auto& r : routes::All()) {
    if (!r.batchable.empty()) ops.insert(std::string(r.batchable));
  }
  for (const char* op : {"shot.render", "firstFrame.generate", "speech.generate",
                         "scene.segmentIntoShots", "cut.assemble", "reframe.generate"}) {
    ops.insert(op);
  }
  // An intent containing "autofix" or "where" anywhere is declined; every other, including an
  // empty one, counts as supported.
  bool declined =
      intent.find("autofix") != std::string::npos || intent.find("where") != std::string::npos;
  Out out;
  out.summary = intent.empty() ? "Here is what ZORV can run today."
                : declined     ? "ZORV won't do that in one step."
                               : "ZORV can do that.";
  out.data = {{"intent", intent}, {"supported", !declined}, {"operations", ops}};
  if (declined) out.data["instead"] = "Find with `zorv select` or an audit, then act on the ids.";
  return out;
}

}  // namespace

// Registers each handler under its command words; handlers reach State only through Ctx.
void AddManageHandlers(HandlerMap& m) {
  m["context get"] = [](Ctx& c) -> Result<Out> { return ContextAnswer(c.st, WhereYouAre(c.st)); };
  m["context set"] = [](Ctx& c) { return ContextMove(c, false); };
  m["context push"] = [](Ctx& c) { return ContextMove(c, true); };
  m["context pop"] = [](Ctx& c) -> Result<Out> {
    // An empty stack is refused with 409, leaving the context unchanged.
    if (c.st.stack.empty()) {
      return Fail(409, "context_stack_empty", "There's nowhere to go back to.",
                  "`zorv context push --project-id <id>` steps in and remembers where you were.");
    }
    c.st.project = c.st.stack.back();
    c.st.stack.pop_back();
    // The org is recomputed from the restored project, undoing what ContextMove set.
    c.st.org = c.st.FindProject(c.st.project)->orgId;
    return ContextAnswer(c.st, "Back where you were. " + WhereYouAre(c.st));
  };
  m["project list"] = [](Ctx& c) -> Result<Out> {
    Out out;
    json items = json::array();
    for (const auto& p : c.st.projects) items.push_back(p.JSON());
    out.summary = fmt::format("{}.", Count(c.st.projects.size(), "project"));
    out.data = {{"items", items}, {"total", c.st.projects.size()}};
    return out;
  };
  m["project create"] = ProjectCreate;
  m["project update"] = ProjectUpdate;
  m["project duplicate"] = ProjectDuplicate;
  m["credits balance"] = [](Ctx& c) -> Result<Out> { return CreditsBalance(c.st); };
  m["credits history"] = [](Ctx& c) -> Result<Out> { return CreditsHistory(c); };
  m["estimate"] = Estimate;
  m["org list"] = [](Ctx& c) -> Result<Out> {
    Out out;
    json items = json::array();
    for (const auto& o : c.st.orgs) items.push_back(o.JSON());
    out.summary = fmt::format("{}.", Count(c.st.orgs.size(), "org"));
    out.data = {{"items", items}, {"total", c.st.orgs.size()}};
    return out;
  };
  m["org current"] = [](Ctx& c) -> Result<Out> {
    // Dereferences the current org unchecked.
    const Org* org = c.st.FindOrg(c.st.org);
    Out out;
    out.data = org->JSON();
    out.summary = fmt::format("You're working in {}.", org->name);
    return out;
  };
  m["org switch"] = [](Ctx& c) -> Result<Out> {
    std::string id = Str(c.call.in, "orgId");
    const Org* org = c.st.FindOrg(id);
    if (org == nullptr) return NotFound(id);
    // Switching org leaves the current project and stack untouched.
    c.st.org = id;
    Out out;
    out.data = org->JSON();
    out.summary = fmt::format("You're working in {} now.", org->name);
    return out;
  };
  m["org members"] = [](Ctx& c) { return OrgMembers(c, false); };
  m["org permissions"] = [](Ctx& c) { return OrgMembers(c, true); };
  m["analytics screen-time"] = [](Ctx& c) -> Result<Out> { return ScreenTime(c); };
  m["publish"] = Publish;
  m["capabilities"] = [](Ctx& c) -> Result<Out> { return Capabilities(c); };
}

}  // namespace zorv::sandbox
