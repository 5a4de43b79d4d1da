// The MANAGE group (context, projects, credits, orgs, analytics, publishing, capabilities) and
// the LOCAL group, whose commands are carried out on this machine rather than by a request.
#include "routes/groups.h"

namespace zorv::routes {

std::vector<Route> ManageGroup() {
  return {
      {.Noun = "context",
       .Verb = "get",
       .Method = "GET",
       .Path = "/v1/context",
       .Family = Family::Manage,
       .Credits = Credits::Free,
       .Summary = "Say which project and org you are in right now.",
       .Example = "zorv context get",
       .Corpus = "#202"},
      {.Noun = "context",
       .Verb = "set",
       .Method = "PUT",
       .Path = "/v1/context",
       .Family = Family::Manage,
       .Credits = Credits::Free,
       .Summary = "Move to another project and stay there.",
       .Params =
           {
               {.Name = "projectId", .Required = true, .Help = "The project to move to."},
           },
       .Example = "zorv context set --project-id proj_01H8N4"},
      {.Noun = "context",
       .Verb = "push",
       .Method = "POST",
       .Path = "/v1/context/push",
       .Family = Family::Manage,
       .Credits = Credits::Free,
       .Summary = "Step into another project, remembering where you were.",
       .Params =
           {
               {.Name = "projectId",
                .Required = true,
                .Help = "The project to step into. `zorv context pop` brings you back."},
           },
       .Example = "zorv context push --project-id proj_01H8N4",
       .Corpus = "#240",
       .Note = "\"Do it over in that other movie, then put me back where I was\" — push and pop "
               "exist so that putting you back is the server's job. With a bare set, \"put me "
               "back\" is your own bookkeeping across a call that might fail halfway, and the "
               "failure leaves you standing in the wrong movie."},
      {.Noun = "context",
       .Verb = "pop",
       .Method = "POST",
       .Path = "/v1/context/pop",
       .Family = Family::Manage,
       .Credits = Credits::Free,
       .Summary = "Go back to the project you were in before the last push.",
       .Example = "zorv context pop",
       .Corpus = "#240",
       .Note = "The other half of push. Where you were is held by the server, so getting back is "
               "one command that cannot lose your place."},
      {.Noun = "project",
       .Verb = "list",
       .Method = "GET",
       .Path = "/v1/projects",
       .Family = Family::Manage,
       .Credits = Credits::Free,
       .Summary = "List your projects.",
       .Example = "zorv project list"},
      {.Noun = "project",
       .Verb = "create",
       .Method = "POST",
       .Path = "/v1/projects",
       .Family = Family::Manage,
       .Credits = Credits::Free,
       .Summary = "Start a new movie.",
       .Params =
           {
               {.Name = "title", .Required = true, .Help = "What the new movie is called."},
               {.Name = "seed",
                .Help = "What to start from: empty for a blank movie, the id of a script you "
                        "uploaded, or a sentence of an idea."},
               {.Name = "kind",
                .Enum = {"movie", "series"},
                .Help = "Whether it is a single movie or a series."},
               {.Name = "aspectRatio",
                .Help = "The shape new shots default to, such as 16:9 or 9:16."},
           },
       .Example = "zorv project create --title \"Night Shift\" --kind movie --aspect-ratio 16:9",
       .Corpus = "#233"},
      {.Noun = "project",
       .Verb = "update",
       .Method = "PATCH",
       .Path = "/v1/projects/{id}",
       .Args = {"projectId"},
       .Family = Family::Manage,
       .Credits = Credits::Free,
       .Summary = "Change a project's title, kind, target length, style, or default shape.",
       .Params =
           {
               {.Name = "title", .Help = "The new title. Leave it off to keep the current one."},
               {.Name = "kind",
                .Enum = {"movie", "series"},
                .Help = "Whether it is a single movie or a series."},
               {.Name = "targetDurationMin",
                .Type = ParamType::Int,
                .Help = "How long the finished movie should run, in minutes."},
               {.Name = "renderStyle", .Help = "The render style the movie's shots are made in."},
               {.Name = "aspectRatio",
                .Help = "The shape NEW shots default to. It does not touch the shots you already "
                        "have — see the note."},
           },
       .Example = "zorv project update proj_01H8N4 --target-duration-min 90 --aspect-ratio 9:16",
       .Corpus = "#233, #234",
       .Note = "--aspect-ratio does NOT convert the movie. It sets the default for new shots and "
               "leaves every existing shot exactly as it was, so the answer comes back with a "
               "shots_not_converted warning and a count. Converting them is your next two "
               "commands: `zorv select` the mismatched shots, then `zorv batch create "
               "--operation reframe.generate`."},
      {.Noun = "project",
       .Verb = "duplicate",
       .Method = "POST",
       .Path = "/v1/projects/{id}/duplicate",
       .Args = {"projectId"},
       .Family = Family::Manage,
       .Credits = Credits::Free,
       .Summary = "Make a copy of a project.",
       .Params =
           {
               {.Name = "deep",
                .Type = ParamType::Bool,
                .Help = "Copy the rendered video and images too, not just the script, sets, and "
                        "characters."},
               {.Name = "newTitle", .Help = "What to call the copy."},
           },
       .Example = "zorv project duplicate proj_01H8N4 --new-title \"Night Shift, alt ending\" "
                  "--deep",
       .Corpus = "#297"},
      {.Noun = "credits",
       .Verb = "balance",
       .Method = "GET",
       .Path = "/v1/credits/balance",
       .Family = Family::Manage,
       .Credits = Credits::Free,
       .Summary = "Show your credit balance, rollover, this month's usage, and how fast you are "
                  "burning.",
       .Example = "zorv credits balance",
       .Corpus = "#208, #238",
       .Note = "Free, always. Asking what you have left never costs you any of it."},
      {.Noun = "credits",
       .Verb = "history",
       .Method = "GET",
       .Path = "/v1/credits/history",
       .Family = Family::Manage,
       .Credits = Credits::Free,
       .Summary = "Show where the credits went.",
       .Params =
           {
               {.Name = "since",
                .Help = "How far back to look, as a date: 2026-06-01.",
                .In = ParamIn::Query},
               {.Name = "groupBy",
                .Enum = {"day", "project", "scene", "model", "member", "job"},
                .Help = "What to add the spending up by.",
                .In = ParamIn::Query},
           },
       .Example = "zorv credits history --since 2026-06-01 --group-by project",
       .Corpus = "#238, #208"},
      {.Noun = "estimate",
       .Method = "POST",
       .Path = "/v1/estimates",
       .Family = Family::Manage,
       .Credits = Credits::Free,
       .Summary = "Price a piece of work before you run it.",
       .Params =
           {
               {.Name = "operation",
                .Required = true,
                .Help = "The work to price — the same operation name you would give `zorv batch "
                        "create`."},
               {.Name = "targetIds",
                .Type = ParamType::List,
                .Help = "The shots, scenes, or characters the work would run on."},
               {.Name = "params",
                .Type = ParamType::Json,
                .Help = "The exact settings you would run with. The price is for this exact "
                        "call, which is the only way the price and the work cannot drift apart."},
               {.Name = "compare",
                .Type = ParamType::Json,
                .Help = "Variations to price side by side: "
                        "'[{\"quality\":\"draft\"},{\"quality\":\"high\"}]'."},
           },
       .Example = "zorv estimate --operation shot.render --target-ids shot_01H8N4 --params "
                  "'{\"model\":\"veo3\"}' --compare "
                  "'[{\"quality\":\"draft\"},{\"quality\":\"high\"}]'",
       .Corpus = "#296, #255, #235",
       .Note = "--compare answers \"what is the cheapest way to get act 2 out at 9:16\" in one "
               "call: it returns the whole matrix at once, instead of you asking the same "
               "question once per option."},
      {.Noun = "org",
       .Verb = "list",
       .Method = "GET",
       .Path = "/v1/orgs",
       .Family = Family::Manage,
       .Credits = Credits::Free,
       .Summary = "List the orgs you belong to.",
       .Example = "zorv org list",
       .Corpus = "#284"},
      {.Noun = "org",
       .Verb = "current",
       .Method = "GET",
       .Path = "/v1/orgs/current",
       .Family = Family::Manage,
       .Credits = Credits::Free,
       .Summary = "Say which org you are working in.",
       .Example = "zorv org current",
       .Corpus = "#284"},
      {.Noun = "org",
       .Verb = "switch",
       .Method = "PUT",
       .Path = "/v1/orgs/current",
       .Family = Family::Manage,
       .Credits = Credits::Free,
       .Summary = "Work in a different org.",
       .Params =
           {
               {.Name = "orgId", .Required = true, .Help = "The org to work in from now on."},
           },
       .Example = "zorv org switch --org-id org_01H8N4"},
      {.Noun = "org",
       .Verb = "members",
       .Method = "GET",
       .Path = "/v1/orgs/{id}/members",
       .Args = {"orgId"},
       .Family = Family::Manage,
       .Credits = Credits::Free,
       .Summary = "List who is in the org, and their roles.",
       .Example = "zorv org members org_01H8N4",
       .Corpus = "#284"},
      {.Noun = "org",
       .Verb = "permissions",
       .Method = "GET",
       .Path = "/v1/orgs/{id}/members/{id}/permissions",
       .Args = {"orgId", "memberId"},
       .Family = Family::Manage,
       .Credits = Credits::Free,
       .Summary = "Say what one person is allowed to do — read, modify, run AI, use credits, "
                  "billing.",
       .Example = "zorv org permissions org_01H8N4 mem_01H8N4",
       .Corpus = "#284"},
      {.Noun = "analytics",
       .Verb = "screen-time",
       .Method = "GET",
       .Path = "/v1/analytics/screen-time",
       .Family = Family::Manage,
       .Credits = Credits::Free,
       .Summary = "Show how much screen time each character gets.",
       .Params =
           {
               {.Name = "groupBy",
                .Enum = {"character", "act"},
                .Help = "What to add the screen time up by.",
                .In = ParamIn::Query},
           },
       .Example = "zorv analytics screen-time --group-by act",
       .Corpus = "#288, #289"},
      {.Noun = "publish",
       .Method = "POST",
       .Path = "/v1/publish",
       .Family = Family::Manage,
       .Credits = Credits::Policy,
       .Summary = "Send the finished cut to a destination.",
       .Params =
           {
               {.Name = "destination",
                .Required = true,
                .Help = "Where it goes. Run `zorv capabilities --intent` first if you are not "
                        "sure a destination is supported."},
               {.Name = "triggerOnBatch",
                .Help = "Wait for this batch to finish, then publish — so \"push it when the last "
                        "shot lands\" works while you are asleep and nothing is watching."},
           },
       .Example = "zorv publish --destination youtube --trigger-on-batch batch_01H8N4",
       .Corpus = "#291"},
      {.Noun = "capabilities",
       .Method = "GET",
       .Path = "/v1/capabilities",
       .Family = Family::Manage,
       .Credits = Credits::Free,
       .Summary = "Ask whether ZORV can do a thing, and what to do instead if it cannot.",
       .Params =
           {
               {.Name = "intent",
                .Help = "What you want to do, in your own words. Leave it off to see what your "
                        "account can run today.",
                .In = ParamIn::Query},
           },
       .Example = "zorv capabilities --intent \"publish a 9:16 cut\"",
       .Corpus = "#279",
       .Note = "This is the decline boundary, and it asks the server every time. What ZORV can do "
               "changes month to month, so a \"no\" baked into this binary would become a lie the "
               "day the feature ships — told to every customer who has not downloaded a new copy. "
               "The server is the only thing that knows what is true today."},
  };
}

std::vector<Route> LocalGroup() {
  return {
      {.Noun = "login",
       .Family = Family::Local,
       .Credits = Credits::Free,
       .Summary = "Sign in. Opens your browser and hands the credential back to this machine.",
       .Params =
           {
               {.Name = "apiKey",
                .Help = "Paste a key instead of opening a browser — for a machine with no "
                        "browser to open."},
           },
       .Example = "zorv login",
       .Local = LocalCommand::Login},
      {.Noun = "logout",
       .Family = Family::Local,
       .Credits = Credits::Free,
       .Summary = "Sign out and erase the saved credential from this machine.",
       .Example = "zorv logout",
       .Local = LocalCommand::Logout},
      {.Noun = "status",
       .Family = Family::Local,
       .Credits = Credits::Free,
       .Summary = "Show which backend you are pointed at, where your settings live, whether you "
                  "are signed in, and whether ZORV is reachable.",
       .Example = "zorv status",
       .Local = LocalCommand::Status},
      {.Noun = "version",
       .Family = Family::Local,
       .Credits = Credits::Free,
       .Summary = "Print the version of this CLI.",
       .Example = "zorv version",
       .Local = LocalCommand::Version},
      {.Noun = "help",
       .Family = Family::Local,
       .Credits = Credits::Free,
       .Summary = "Show the commands, or explain one of them.",
       .Example = "zorv help",
       .Local = LocalCommand::Help},
  };
}

}  // namespace zorv::routes
