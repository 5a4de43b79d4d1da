#include "routes/route.h"

#include "routes/groups.h"

namespace zorv::routes {

std::string Kebab(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 4);
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') {
      if (i > 0) out.push_back('-');
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string Param::Flag() const {
  std::string_view src = Dotted.empty() ? Name : Dotted;
  std::string k = Kebab(src);
  for (char& c : k) {
    if (c == '.') c = '-';
  }
  return "--" + k;
}

std::string_view Name(ParamType t) {
  switch (t) {
    case ParamType::String:
      return "string";
    case ParamType::Int:
      return "int";
    case ParamType::Bool:
      return "bool";
    case ParamType::Json:
      return "json";
    case ParamType::List:
      return "list";
  }
  return "";
}

std::string_view Name(ParamIn in) {
  switch (in) {
    case ParamIn::ByMethod:
      return "";
    case ParamIn::Body:
      return "body";
    case ParamIn::Query:
      return "query";
    case ParamIn::Local:
      return "local";
  }
  return "";
}

std::string_view Name(Family f) {
  switch (f) {
    case Family::None:
      return "";
    case Family::Select:
      return "SELECT";
    case Family::Upload:
      return "UPLOAD";
    case Family::Download:
      return "DOWNLOAD";
    case Family::Change:
      return "CHANGE";
    case Family::Generate:
      return "GENERATE";
    case Family::Manage:
      return "MANAGE";
    case Family::Local:
      return "LOCAL";
  }
  return "";
}

std::string_view Name(Credits c) {
  switch (c) {
    case Credits::Free:
      return "Free";
    case Credits::Policy:
      return "Policy";
    case Credits::Spends:
      return "Spends";
  }
  return "";
}

std::span<const Family> Families() {
  static constexpr Family kAll[] = {Family::Select, Family::Upload,   Family::Download,
                                    Family::Change, Family::Generate, Family::Manage,
                                    Family::Local};
  return kAll;
}

std::string_view Description(Family f) {
  switch (f) {
    case Family::None:
      return "";
    case Family::Select:
      return "find things — free";
    case Family::Upload:
      return "put your files into ZORV";
    case Family::Download:
      return "get files onto your disk";
    case Family::Change:
      return "edit your movie — free";
    case Family::Generate:
      return "make pixels and sound — spends credits";
    case Family::Manage:
      return "projects, credits, your team, jobs";
    case Family::Local:
      return "signing in, and checking this tool";
  }
  return "";
}

ParamIn Param::Where(std::string_view method) const {
  if (In != ParamIn::ByMethod) return In;
  if (method == "GET" || method == "DELETE") return ParamIn::Query;
  return ParamIn::Body;
}

std::string Route::Command() const {
  std::string c(Noun);
  if (!Verb.empty()) {
    c += ' ';
    c += Verb;
  }
  return c;
}

std::string Route::Endpoint() const {
  std::string e(Method);
  e += ' ';
  e += Path;
  return e;
}

const routes::Param* Route::ByFlag(std::string_view flag) const {
  for (const auto& p : Params) {
    if (p.Flag() == flag) return &p;
  }
  return nullptr;
}

const routes::Param* Route::Param(std::string_view name) const {
  for (const auto& p : Params) {
    if (p.Name == name) return &p;
  }
  return nullptr;
}

namespace {

std::vector<Route> assemble() {
  std::vector<Route> all;
  all.reserve(154);
  for (auto group :
       {SelectGroup, UploadGroup, DownloadGroup, ChangePerformanceGroup, ChangeCameraGroup,
        ChangeHistoryGroup, GenerateGroup, ManageGroup, LocalGroup}) {
    for (auto& r : group()) all.push_back(std::move(r));
  }
  return all;
}

}  // namespace

const std::vector<Route>& All() {
  static const std::vector<Route> table = assemble();
  return table;
}

const Route* Lookup(std::string_view noun, std::string_view verb) {
  for (const auto& r : All()) {
    if (r.Noun == noun && r.Verb == verb) return &r;
  }
  return nullptr;
}

std::vector<std::string_view> Nouns() {
  std::vector<std::string_view> nouns;
  for (const auto& r : All()) {
    bool seen = false;
    for (auto n : nouns) {
      if (n == r.Noun) {
        seen = true;
        break;
      }
    }
    if (!seen) nouns.push_back(r.Noun);
  }
  return nouns;
}

std::vector<const Route*> VerbsFor(std::string_view noun) {
  std::vector<const Route*> out;
  for (const auto& r : All()) {
    if (r.Noun == noun) out.push_back(&r);
  }
  return out;
}

std::vector<routes::Param> ExportTargets() {
  return {
      {.Name = "selectionId",
       .Help = "The list `zorv select` handed back. Good for an hour.",
       .In = ParamIn::Body},
      {.Name = "shotIds",
       .Type = ParamType::List,
       .Help = "Name the shots yourself instead of using a selection.",
       .In = ParamIn::Body},
      {.Name = "projectId",
       .Help = "Which movie to pull from. Defaults to the project you are standing in.",
       .In = ParamIn::Body},
  };
}

routes::Param OutParam() {
  return {.Name = "out",
          .Type = ParamType::String,
          .Required = true,
          .Help = "The folder on your computer to write the files into.",
          .In = ParamIn::Local};
}

std::vector<routes::Param> SelectFilters(ParamIn in) {
  std::vector<routes::Param> f = {
      {.Name = "projectId",
       .Help = "Which movie to look in. Defaults to the project you are standing in."},
      {.Name = "shotRange",
       .Help = "Shots by number: \"50-55\", \"12,19,41\", \"last:4\", or \"60-\" for everything "
               "from 60 on."},
      {.Name = "sceneRange", .Help = "Scenes by number: \"5-9\"."},
      {.Name = "actRange", .Help = "Acts by number: \"2\", \"2A\"."},
      {.Name = "sequence", .Help = "A named sequence, like \"the chase\"."},
      {.Name = "beat", .Help = "A named story beat."},
      {.Name = "timeOfDay",
       .Enum = {"day", "night", "dusk", "dawn", "goldenHour"},
       .Help = "When the scene happens."},
      {.Name = "interiorExterior",
       .Enum = {"interior", "exterior"},
       .Help = "Inside or outside. Set on the scene; the shots inherit it."},
      {.Name = "castIncludes",
       .Type = ParamType::List,
       .Help = "Only shots where these characters are present."},
      {.Name = "castExcludes",
       .Type = ParamType::List,
       .Help = "Skip shots where these characters are present."},
      {.Name = "primaryFocus", .Help = "Only shots the given character is about."},
      {.Name = "setId", .Help = "Only shots that still use this set."},
      {.Name = "renderState",
       .Enum = {"unrendered", "rendered", "failed", "stale"},
       .Help = "Where the shot stands with rendering."},
      {.Name = "assetState",
       .Enum = {"noFirstFrame", "hasFirstFrame", "noLora", "noMocap"},
       .Help = "What the shot is still missing."},
      {.Name = "approvalState",
       .Enum = {"approved", "rejected", "unreviewed"},
       .Help = "Where the shot stands with review."},
      {.Name = "lockState",
       .Enum = {"locked", "unlocked"},
       .Help = "Whether the shot is locked against changes."},
      {.Name = "tags", .Type = ParamType::List, .Help = "Only shots carrying these tags."},
      {.Name = "excludeTags", .Type = ParamType::List, .Help = "Skip shots carrying these tags."},
      {.Name = "renderStyle", .Help = "Only shots with this render style."},
      {.Name = "aspectRatio",
       .Help = "Only shots at this shape, like \"9:16\" — useful for finding the ones that no "
               "longer match the movie."},
      {.Name = "changedSince", .Help = "Only what changed since this moment."},
      {.Name = "timelineRangeMs",
       .Type = ParamType::List,
       .Help = "Start and end on the timeline, in milliseconds: \"0,90000\" for the first 90 "
               "seconds."},
      {.Name = "expand",
       .Type = ParamType::List,
       .Enum = {"cast"},
       .Help = "Inline extra detail on each row instead of just the ids."},
      {.Name = "limit",
       .Type = ParamType::Int,
       .Help = "How many expanded rows to return, up to 200. It never caps the id list."},
      {.Name = "cursor", .Help = "Continue an earlier page of rows."},
  };
  for (auto& p : f) p.In = in;
  return f;
}

}  // namespace zorv::routes
