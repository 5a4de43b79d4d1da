// The MANAGE group (context, projects, credits, orgs, analytics, publishing, capabilities) and
// the LOCAL group, whose commands are carried out on this machine rather than by a request.
#include "routes/groups.h"

namespace zorv::routes {

// Builds the managing routes fresh on every call, each from designated initializers in the order
// the fields are declared. Each path carries one {id} placeholder per entry of args, as in the
// member permissions route with its two. Routes without args have no placeholder. Every route here
// is free except publish, whose credits follow kPolicy. Query parameters appear only on the GET
// routes. project create and project update offer the same movie or series choice for kind.
std::vector<Route> ManageGroup() {
  // The hints table finds these routes by their command text, so the nouns and verbs must match
  // its rows. All GETs here are hinted read-only, as the hints test requires. estimate is
  // read-only despite its operation parameter, which keeps it out of the batch-runner rule.
  // publish is open-world because of its destination parameter. Renaming a noun or verb here
  // without changing its row leaves the route with no hints.
  return {
      {.noun = "context",
       .verb = "get",
       .method = "GET",
       .path = "/v1/context",
       .family = Family::kManage,
       .credits = Credits::kFree,
       .summary = "Say which project and org you are in right now.",
       .example = "zorv context get",
       .corpus = "#202"},
      {.noun = "context",
       .verb = "set",
       .method = "PUT",
       .path = "/v1/context",
       .family = Family::kManage,
       .credits = Credits::kFree,
       .summary = "Move to another project and stay there.",
       .params =
           {
               {.name = "projectId", .required = true, .help = "The project to move to."},
           },
       .example = "zorv context set --project-id proj_01H8N4"},
      {.noun = "context",
       .verb = "push",
       .method = "POST",
       .path = "/v1/context/push",
       .family = Family::kManage,
       .credits = Credits::kFree,
       .summary = "Step into another project, remembering where you were.",
       .params =
           {
               {.name = "projectId",
                .required = true,
                .help = "The project to step into. `zorv context pop` brings you back."},
           },
       .example = "zorv context push --project-id proj_01H8N4",
       .corpus = "#240",
       .note = "\"Do it over in that other movie, then put me back where I was\" — push and pop "
               "exist so that putting you back is the server's job. With a bare set, \"put me "
               "back\" is your own bookkeeping across a call that might fail halfway, and the "
               "failure leaves you standing in the wrong movie."},
      {.noun = "context",
       .verb = "pop",
       .method = "POST",
       .path = "/v1/context/pop",
       .family = Family::kManage,
       .credits = Credits::kFree,
       .summary = "Go back to the project you were in before the last push.",
       .example = "zorv context pop",
       .corpus = "#240",
       .note = "The other half of push. Where you were is held by the server, so getting back is "
               "one command that cannot lose your place."},
      {.noun = "project",
       .verb = "list",
       .method = "GET",
       .path = "/v1/projects",
       .family = Family::kManage,
       .credits = Credits::kFree,
       .summary = "List your projects.",
       .example = "zorv project list"},
      {.noun = "project",
       .verb = "create",
       .method = "POST",
       .path = "/v1/projects",
       .family = Family::kManage,
       .credits = Credits::kFree,
       .summary = "Start a new movie.",
       .params =
           {
               {.name = "title", .required = true, .help = "What the new movie is called."},
               {.name = "seed",
                .help = "What to start from: empty for a blank movie, the id of a script you "
                        "uploaded, or a sentence of an idea."},
               {.name = "kind",
                .enumValues = {"movie", "series"},
                .help = "Whether it is a single movie or a series."},
               {.name = "aspectRatio",
                .help = "The shape new shots default to, such as 16:9 or 9:16."},
           },
       .example = "zorv project create --title \"Night Shift\" --kind movie --aspect-ratio 16:9",
       .corpus = "#233"},
      {.noun = "project",
       .verb = "update",
       .method = "PATCH",
       .path = "/v1/projects/{id}",
       .args = {"projectId"},
       .family = Family::kManage,
       .credits = Credits::kFree,
       .summary = "Change a project's title, kind, target length, style, or default shape.",
       .params =
           {
               {.name = "title", .help = "The new title. Leave it off to keep the current one."},
               {.name = "kind",
                .enumValues = {"movie", "series"},
                .help = "Whether it is a single movie or a series."},
               {.name = "targetDurationMin",
                .type = ParamType::kInt,
                .help = "How long the finished movie should run, in minutes."},
               {.name = "renderStyle", .help = "The render style the movie's shots are made in."},
               {.name = "aspectRatio",
                .help = "The shape NEW shots default to. It does not touch the shots you already "
                        "have — see the note."},
           },
       .example = "zorv project update proj_01H8N4 --target-duration-min 90 --aspect-ratio 9:16",
       .corpus = "#233, #234",
       .note = "--aspect-ratio does NOT convert the movie. It sets the default for new shots and "
               "leaves every existing shot exactly as it was, so the answer comes back with a "
               "shots_not_converted warning and a count. Converting them is your next two "
               "commands: `zorv select` the mismatched shots, then `zorv batch create "
               "--operation reframe.generate`."},
      {.noun = "project",
       .verb = "duplicate",
       .method = "POST",
       .path = "/v1/projects/{id}/duplicate",
       .args = {"projectId"},
       .family = Family::kManage,
       .credits = Credits::kFree,
       .summary = "Make a copy of a project.",
       .params =
           {
               {.name = "deep",
                .type = ParamType::kBool,
                .help = "Copy the rendered video and images too, not just the script, sets, and "
                        "characters."},
               {.name = "newTitle", .help = "What to call the copy."},
           },
       .example = "zorv project duplicate proj_01H8N4 --new-title \"Night Shift, alt ending\" "
                  "--deep",
       .corpus = "#297"},
      {.noun = "credits",
       .verb = "balance",
       .method = "GET",
       .path = "/v1/credits/balance",
       .family = Family::kManage,
       .credits = Credits::kFree,
       .summary = "Show your credit balance, rollover, this month's usage, and how fast you are "
                  "burning.",
       .example = "zorv credits balance",
       .corpus = "#208, #238",
       .note = "Free, always. Asking what you have left never costs you any of it."},
      {.noun = "credits",
       .verb = "history",
       .method = "GET",
       .path = "/v1/credits/history",
       .family = Family::kManage,
       .credits = Credits::kFree,
       .summary = "Show where the credits went.",
       .params =
           {
               {.name = "since",
                .help = "How far back to look, as a date: 2026-06-01.",
                .in = ParamIn::kQuery},
               {.name = "groupBy",
                .enumValues = {"day", "project", "scene", "model", "member", "job"},
                .help = "What to add the spending up by.",
                .in = ParamIn::kQuery},
           },
       .example = "zorv credits history --since 2026-06-01 --group-by project",
       .corpus = "#238, #208"},
      {.noun = "estimate",
       .method = "POST",
       .path = "/v1/estimates",
       .family = Family::kManage,
       .credits = Credits::kFree,
       .summary = "Price a piece of work before you run it.",
       .params =
           {
               {.name = "operation",
                .required = true,
                .help = "The work to price — the same operation name you would give `zorv batch "
                        "create`."},
               {.name = "targetIds",
                .type = ParamType::kList,
                .help = "The shots, scenes, or characters the work would run on."},
               {.name = "params",
                .type = ParamType::kJson,
                .help = "The exact settings you would run with. The price is for this exact "
                        "call, which is the only way the price and the work cannot drift apart."},
               {.name = "compare",
                .type = ParamType::kJson,
                .help = "Variations to price side by side: "
                        "'[{\"quality\":\"draft\"},{\"quality\":\"high\"}]'."},
           },
       .example = "zorv estimate --operation shot.render --target-ids shot_01H8N4 --params "
                  "'{\"model\":\"veo3\"}' --compare "
                  "'[{\"quality\":\"draft\"},{\"quality\":\"high\"}]'",
       .corpus = "#296, #255, #235",
       .note = "--compare answers \"what is the cheapest way to get act 2 out at 9:16\" in one "
               "call: it returns the whole matrix at once, instead of you asking the same "
               "question once per option."},
      {.noun = "org",
       .verb = "list",
       .method = "GET",
       .path = "/v1/orgs",
       .family = Family::kManage,
       .credits = Credits::kFree,
       .summary = "List the orgs you belong to.",
       .example = "zorv org list",
       .corpus = "#284"},
      {.noun = "org",
       .verb = "current",
       .method = "GET",
       .path = "/v1/orgs/current",
       .family = Family::kManage,
       .credits = Credits::kFree,
       .summary = "Say which org you are working in.",
       .example = "zorv org current",
       .corpus = "#284"},
      {.noun = "org",
       .verb = "switch",
       .method = "PUT",
       .path = "/v1/orgs/current",
       .family = Family::kManage,
       .credits = Credits::kFree,
       .summary = "Work in a different org.",
       .params =
           {
               {.name = "orgId", .required = true, .help = "The org to work in from now on."},
           },
       .example = "zorv org switch --org-id org_01H8N4"},
      {.noun = "org",
       .verb = "members",
       .method = "GET",
       .path = "/v1/orgs/{id}/members",
       .args = {"orgId"},
       .family = Family::kManage,
       .credits = Credits::kFree,
       .summary = "List who is in the org, and their roles.",
       .example = "zorv org members org_01H8N4",
       .corpus = "#284"},
      {.noun = "org",
       .verb = "permissions",
       .method = "GET",
       .path = "/v1/orgs/{id}/members/{id}/permissions",
       .args = {"orgId", "memberId"},
       .family = Family::kManage,
       .credits = Credits::kFree,
       .summary = "Say what one person is allowed to do — read, modify, run AI, use credits, "
                  "billing.",
       .example = "zorv org permissions org_01H8N4 mem_01H8N4",
       .corpus = "#284"},
      {.noun = "analytics",
       .verb = "screen-time",
       .method = "GET",
       .path = "/v1/analytics/screen-time",
       .family = Family::kManage,
       .credits = Credits::kFree,
       .summary = "Show how much screen time each character gets.",
       .params =
           {
               {.name = "groupBy",
                .enumValues = {"character", "act"},
                .help = "What to add the screen time up by.",
                .in = ParamIn::kQuery},
           },
       .example = "zorv analytics screen-time --group-by act",
       .corpus = "#288, #289"},
      {.noun = "publish",
       .method = "POST",
       .path = "/v1/publish",
       .family = Family::kManage,
       .credits = Credits::kPolicy,
       .summary = "Send the finished cut to a destination.",
       .params =
           {
               {.name = "destination",
                .required = true,
                .help = "Where it goes. Run `zorv capabilities --intent` first if you are not "
                        "sure a destination is supported."},
               {.name = "triggerOnBatch",
                .help = "Wait for this batch to finish, then publish — so \"push it when the last "
                        "shot lands\" works while you are asleep and nothing is watching."},
           },
       .example = "zorv publish --destination youtube --trigger-on-batch batch_01H8N4",
       .corpus = "#291"},
      {.noun = "capabilities",
       .method = "GET",
       .path = "/v1/capabilities",
       .family = Family::kManage,
       .credits = Credits::kFree,
       .summary = "Ask whether ZORV can do a thing, and what to do instead if it cannot.",
       .params =
           {
               {.name = "intent",
                .help = "What you want to do, in your own words. Leave it off to see what your "
                        "account can run today.",
                .in = ParamIn::kQuery},
           },
       .example = "zorv capabilities --intent \"publish a 9:16 cut\"",
       .corpus = "#279",
       .note = "This is the decline boundary, and it asks the server every time. What ZORV can do "
               "changes month to month, so a \"no\" baked into this binary would become a lie the "
               "day the feature ships — told to every customer who has not downloaded a new copy. "
               "The server is the only thing that knows what is true today."},
  };
}

// Builds the commands carried out on this machine. None has a method or path, and the local field
// picks what is run. Each is free and belongs to the local family.
std::vector<Route> LocalGroup() {
  // No hints row names any of these bare nouns, so HintsFor gives nullptr for each. The hints test
  // also requires their own hint fields to stay empty and false.
  return {
      {.noun = "login",
       .family = Family::kLocal,
       .credits = Credits::kFree,
       .summary = "Sign in. Opens your browser and hands the credential back to this machine.",
       .params =
           {
               {.name = "apiKey",
                .help = "Paste a key instead of opening a browser — for a machine with no "
                        "browser to open."},
           },
       .example = "zorv login",
       .local = LocalCommand::kLogin},
      {.noun = "logout",
       .family = Family::kLocal,
       .credits = Credits::kFree,
       .summary = "Sign out and erase the saved credential from this machine.",
       .example = "zorv logout",
       .local = LocalCommand::kLogout},
      {.noun = "status",
       .family = Family::kLocal,
       .credits = Credits::kFree,
       .summary = "Show which backend you are pointed at, where your settings live, whether you "
                  "are signed in, and whether ZORV is reachable.",
       .example = "zorv status",
       .local = LocalCommand::kStatus},
      {.noun = "version",
       .family = Family::kLocal,
       .credits = Credits::kFree,
       .summary = "Print the version of this CLI.",
       .example = "zorv version",
       .local = LocalCommand::kVersion},
      {.noun = "help",
       .family = Family::kLocal,
       .credits = Credits::kFree,
       .summary = "Show the commands, or explain one of them.",
       .example = "zorv help",
       .local = LocalCommand::kHelp},
  };
}

}  // namespace zorv::routes
