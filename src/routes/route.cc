/*
 * Derives texts from the catalogue records and looks things up in the route table. Kebab and the
 * naming rules turn Param and Route records into flags, command words and endpoints, and switch
 * tables give each enum its printed name. The table lookups scan the vector All returns, in table
 * order, and hand back pointers into it. The builders at the end return fresh copies of shared
 * flag sets for route definitions to use.
 */
#include "routes/route.h"

namespace zorv::routes {

std::string Kebab(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 4);
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    // Only ASCII capitals are rewritten; digits, dots and other bytes are copied as they are,
    // which is why Flag can turn dots into hyphens afterwards. Each capital gets its own hyphen,
    // so "URL" becomes "u-r-l".
    if (c >= 'A' && c <= 'Z') {
      // A leading capital gets no hyphen, so "Id" gives "id" and not "-id".
      if (i > 0) out.push_back('-');
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string Param::Flag() const {
  // When dotted is set it replaces name entirely. Name "maxCredits" with dotted
  // "budget.maxCredits" goes through Kebab to "budget.max-credits"; the dots then become hyphens,
  // giving "--budget-max-credits".
  std::string_view src = dotted.empty() ? name : dotted;
  std::string k = Kebab(src);
  for (char& c : k) {
    if (c == '.') c = '-';
  }
  return "--" + k;
}

std::string_view Name(ParamType t) {
  switch (t) {
    case ParamType::kString:
      return "string";
    case ParamType::kInt:
      return "int";
    case ParamType::kBool:
      return "bool";
    case ParamType::kJson:
      return "json";
    case ParamType::kList:
      return "list";
  }
  // This line is reached only for a value outside the listed enumerators, such as an integer cast
  // to the enum. Returning here keeps control from falling off the end of the function.
  return "";
}

std::string_view Name(ParamIn in) {
  switch (in) {
    case ParamIn::kByMethod:
      return "";
    case ParamIn::kBody:
      return "body";
    case ParamIn::kQuery:
      return "query";
    case ParamIn::kLocal:
      return "local";
  }
  return "";
}

std::string_view Name(Family f) {
  switch (f) {
    case Family::kNone:
      return "";
    case Family::kSelect:
      return "SELECT";
    case Family::kUpload:
      return "UPLOAD";
    case Family::kDownload:
      return "DOWNLOAD";
    case Family::kChange:
      return "CHANGE";
    case Family::kGenerate:
      return "GENERATE";
    case Family::kManage:
      return "MANAGE";
    case Family::kLocal:
      return "LOCAL";
  }
  return "";
}

std::string_view Name(Credits c) {
  switch (c) {
    case Credits::kFree:
      return "Free";
    case Credits::kPolicy:
      return "Policy";
    case Credits::kSpends:
      return "Spends";
  }
  return "";
}

std::span<const Family> Families() {
  // Static storage keeps the returned span valid after the call returns. kNone is left out.
  static constexpr Family kAll[] = {Family::kSelect, Family::kUpload,   Family::kDownload,
                                    Family::kChange, Family::kGenerate, Family::kManage,
                                    Family::kLocal};
  return kAll;
}

std::string_view Description(Family f) {
  switch (f) {
    case Family::kNone:
      return "";
    case Family::kSelect:
      return "find things — free";
    case Family::kUpload:
      return "put your files into ZORV";
    case Family::kDownload:
      return "get files onto your disk";
    case Family::kChange:
      return "edit your movie — free";
    case Family::kGenerate:
      return "make pixels and sound — spends credits";
    case Family::kManage:
      return "projects, credits, your team, jobs";
    case Family::kLocal:
      return "signing in, and checking this tool";
  }
  return "";
}

ParamIn Param::Where(std::string_view method) const {
  // An explicit placement wins over the method, so a body parameter stays in the body even on
  // DELETE.
  if (in != ParamIn::kByMethod) return in;
  // The comparison is exact and case-sensitive: "get", or an empty method as on LOCAL routes,
  // falls through to kBody.
  if (method == "GET" || method == "DELETE") return ParamIn::kQuery;
  return ParamIn::kBody;
}

std::string Route::Command() const {
  std::string c(noun);
  if (!verb.empty()) {
    c += ' ';
    c += verb;
  }
  return c;
}

std::string Route::Endpoint() const {
  std::string e(method);
  e += ' ';
  e += path;
  return e;
}

// Every call rebuilds each parameter's flag string, so the cost is linear in the parameters, with
// one string per parameter. When dotted is set, the name's own spelling does not match.
const routes::Param* Route::ByFlag(std::string_view flag) const {
  for (const auto& p : params) {
    if (p.Flag() == flag) return &p;
  }
  return nullptr;
}

// The return type is qualified because, inside Route, the member function Param hides the type of
// the same name.
const routes::Param* Route::Param(std::string_view name) const {
  for (const auto& p : params) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

std::vector<std::string> Commands() {
  std::vector<std::string> out;
  for (const auto& r : All()) out.push_back(r.Command());
  return out;
}

// A verbless route is found with an empty verb: Lookup("version", "") returns the LOCAL version
// route, not "version list".
const Route* Lookup(std::string_view noun, std::string_view verb) {
  for (const auto& r : All()) {
    if (r.noun == noun && r.verb == verb) return &r;
  }
  return nullptr;
}

std::vector<std::string_view> Nouns() {
  std::vector<std::string_view> nouns;
  for (const auto& r : All()) {
    bool seen = false;
    // A linear search keeps the order of first appearance without needing a set. Its cost grows
    // with the square of the number of nouns.
    for (auto n : nouns) {
      if (n == r.noun) {
        seen = true;
        break;
      }
    }
    if (!seen) nouns.push_back(r.noun);
  }
  return nouns;
}

std::vector<const Route*> VerbsFor(std::string_view noun) {
  std::vector<const Route*> out;
  for (const auto& r : All()) {
    if (r.noun == noun) out.push_back(&r);
  }
  return out;
}

std::vector<routes::Param> ExportTargets() {
  // Each target is placed in the body explicitly, so it is not moved to the query when the route's
  // method is GET or DELETE.
  return {
      {.name = "selectionId",
       .help = "The list `zorv select` handed back. Good for an hour.",
       .in = ParamIn::kBody},
      {.name = "shotIds",
       .type = ParamType::kList,
       .help = "Name the shots yourself instead of using a selection.",
       .in = ParamIn::kBody},
      {.name = "projectId",
       .help = "Which movie to pull from. Defaults to the project you are standing in.",
       .in = ParamIn::kBody},
  };
}

routes::Param OutParam() {
  // The flag is placed kLocal and marked required. The table tests expect every download route to
  // end with this flag.
  return {.name = "out",
          .type = ParamType::kString,
          .required = true,
          .help = "The folder on your computer to write the files into.",
          .in = ParamIn::kLocal};
}

std::vector<routes::Param> SelectFilters(ParamIn in) {
  std::vector<routes::Param> f = {
      {.name = "projectId",
       .help = "Which movie to look in. Defaults to the project you are standing in."},
      {.name = "shotRange",
       .help = "Shots by number: \"50-55\", \"12,19,41\", \"last:4\", or \"60-\" for everything "
               "from 60 on."},
      {.name = "sceneRange", .help = "Scenes by number: \"5-9\"."},
      {.name = "actRange", .help = "Acts by number: \"2\", \"2A\"."},
      {.name = "sequence", .help = "A named sequence, like \"the chase\"."},
      {.name = "beat", .help = "A named story beat."},
      {.name = "timeOfDay",
       .enumValues = {"day", "night", "dusk", "dawn", "goldenHour"},
       .help = "When the scene happens."},
      {.name = "interiorExterior",
       .enumValues = {"interior", "exterior"},
       .help = "Inside or outside. Set on the scene; the shots inherit it."},
      {.name = "castIncludes",
       .type = ParamType::kList,
       .help = "Only shots where these characters are present."},
      {.name = "castExcludes",
       .type = ParamType::kList,
       .help = "Skip shots where these characters are present."},
      {.name = "primaryFocus", .help = "Only shots the given character is about."},
      {.name = "setId", .help = "Only shots that still use this set."},
      {.name = "renderState",
       .enumValues = {"unrendered", "rendered", "failed", "stale"},
       .help = "Where the shot stands with rendering."},
      {.name = "assetState",
       .enumValues = {"noFirstFrame", "hasFirstFrame", "noLora", "noMocap"},
       .help = "What the shot is still missing."},
      {.name = "approvalState",
       .enumValues = {"approved", "rejected", "unreviewed"},
       .help = "Where the shot stands with review."},
      {.name = "lockState",
       .enumValues = {"locked", "unlocked"},
       .help = "Whether the shot is locked against changes."},
      {.name = "tags", .type = ParamType::kList, .help = "Only shots carrying these tags."},
      {.name = "excludeTags", .type = ParamType::kList, .help = "Skip shots carrying these tags."},
      {.name = "renderStyle", .help = "Only shots with this render style."},
      {.name = "aspectRatio",
       .help = "Only shots at this shape, like \"9:16\" — useful for finding the ones that no "
               "longer match the movie."},
      {.name = "changedSince", .help = "Only what changed since this moment."},
      {.name = "timelineRangeMs",
       .type = ParamType::kList,
       .help = "Start and end on the timeline, in milliseconds: \"0,90000\" for the first 90 "
               "seconds."},
      {.name = "expand",
       .type = ParamType::kList,
       .enumValues = {"cast"},
       .help = "Inline extra detail on each row instead of just the ids."},
      {.name = "limit",
       .type = ParamType::kInt,
       .help = "How many expanded rows to return, up to 200. It never caps the id list."},
      {.name = "cursor", .help = "Continue an earlier page of rows."},
  };
  // The entries above leave in at kByMethod. This loop stamps the caller's placement on every one
  // of them, so the one list can serve as either query or body parameters.
  for (auto& p : f) p.in = in;
  return f;
}

}  // namespace zorv::routes
