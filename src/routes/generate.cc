// The GENERATE group: batches, plans, jobs, audits, and the planning and advice commands.
#include "routes/groups.h"

namespace zorv::routes {

// Builds and returns the 19 GENERATE routes as a new vector on each call. Entries use C++20
// designated initializers, so within a Route, Param or hints block the fields must appear in the
// order the struct declares them. Any field may be skipped, but writing fields out of order does
// not compile. For example, .args always sits between .path and .family. Paths containing {id}
// give that slot a name through a single entry in .args.
std::vector<Route> GenerateGroup() {
  // In the perTarget shape, each key must match ^[a-z][a-z0-9]*_[A-Za-z0-9]+$. So shot_01H8N4
  // passes: "shot", then "_", then "01H8N4". A key with no underscore or with an uppercase first
  // letter fails. The mode fallback is JSON text, so its quotes are part of the value:
  // R"("execute")" is the string "execute", not a bare word. Params with .dotted carry a nested
  // path such as budget.maxCredits, and the batch create example spells that as
  // --budget-max-credits.
  return {
      {.noun = "batch",
       .verb = "create",
       .method = "POST",
       .path = "/v1/batches",
       .family = Family::kGenerate,
       .credits = Credits::kPolicy,
       .summary = "Run one operation across many shots, with a spending cap.",
       .params =
           {
               {.name = "operation",
                .required = true,
                .help = "What to do to every target — shot.render, firstFrame.generate, "
                        "scene.segmentIntoShots, speech.generate, cut.assemble, or any "
                        "shot.set*/scene.set* edit. Run `zorv capabilities` for the list your "
                        "account can actually run today."},
               {.name = "targetIds",
                .type = ParamType::kList,
                .help = "The shots, scenes, or characters to work on, in the order you want them "
                        "worked. Up to 5,000. Order matters: `zorv batch resume` counts along "
                        "this list."},
               {.name = "selectionId",
                .help = "Instead of listing ids, pass the id list a prior `zorv select` froze for "
                        "you. Good for one hour."},
               {.name = "params",
                .type = ParamType::kJson,
                .help = "Settings applied identically to every target: "
                        "'{\"quality\":\"draft\",\"model\":\"veo3\",\"resolution\":\"720p\"}'. "
                        "Quality (draft, standard, high) and resolution (720p, 1080p, 4k) are "
                        "separate settings and cost separately.",
                .shape = R"({"type":"object"})"},
               {.name = "perTarget",
                .type = ParamType::kJson,
                .help = "Per-shot overrides on top of --params, keyed by target id: "
                        "'{\"shot_01H8N4\":{\"outfit\":\"red_dress\"}}'. This is how one "
                        "operation gives each shot something different — the map `zorv plan "
                        "outfit-rotation` hands back goes straight in here.",
                .shape = R"({"type":"object","propertyNames":{"pattern":)"
                         R"("^[a-z][a-z0-9]*_[A-Za-z0-9]+$"},"additionalProperties":)"
                         R"({"type":"object"}})"},
               {.name = "mode",
                .enumValues = {"plan", "execute"},
                .help = "plan prices the work and shows you what it would touch, changing and "
                        "charging nothing; execute does it. Default is execute.",
                .fallback = R"("execute")"},
               {.name = "maxCredits",
                .type = ParamType::kInt,
                .help = "A hard ceiling on what this batch may spend.",
                .dotted = "budget.maxCredits"},
               {.name = "onExceed",
                .enumValues = {"stop", "ask"},
                .help = "What to do when the work would cost more than the cap: stop pauses the "
                        "batch; ask holds it for your answer.",
                .dotted = "budget.onExceed"},
               {.name = "concurrency",
                .type = ParamType::kInt,
                .help = "How many items to work at once. A request, not a promise — your plan's "
                        "limit wins, and the backend knows that limit."},
               {.name = "onComplete",
                .type = ParamType::kBool,
                .help = "Send you a notice when the batch is done. Leave it off to check on it "
                        "yourself with `zorv batch get`.",
                .dotted = "notify.onComplete"},
               {.name = "idempotencyKey",
                .help = "A key you invent, sent as a request header, so that retrying a command "
                        "whose answer got lost returns the original batch instead of charging "
                        "you a second time."},
           },
       .example = "zorv batch create --operation shot.render --target-ids shot_01H8N4 --params "
                  "'{\"quality\":\"draft\",\"model\":\"veo3\",\"resolution\":\"720p\"}' --mode "
                  "plan --budget-max-credits 200 --budget-on-exceed stop",
       .corpus = "#212, #213, #262",
       .note = "There is no --where, ever. Choosing the targets is `zorv select`, which mints a "
               "frozen list of ids; --selection-id passes that list. The server never re-runs a "
               "search behind your back, so what you saw is what gets rendered and charged.",
       .hints = {.destructive = true, .title = "Start a batch"}},
      {.noun = "batch",
       .verb = "list",
       .method = "GET",
       .path = "/v1/batches",
       .family = Family::kGenerate,
       .credits = Credits::kFree,
       .summary = "Show what is running right now.",
       .params =
           {
               {.name = "state",
                .enumValues = {"running", "paused"},
                .help = "Show only batches in this state.",
                .in = ParamIn::kQuery},
           },
       .example = "zorv batch list --state running",
       .corpus = "#256, #214",
       .hints = {.readOnly = true, .idempotent = true, .title = "List running batches"}},
      {.noun = "batch",
       .verb = "get",
       .method = "GET",
       .path = "/v1/batches/{id}",
       .args = {"batchId"},
       .family = Family::kGenerate,
       .credits = Credits::kFree,
       .summary = "Show a batch: how far it got, what failed, and what it spent.",
       .params =
           {
               {.name = "watch",
                .type = ParamType::kBool,
                .help = "Stay attached and draw a live counter on the side channel, refreshing "
                        "until the batch reaches its end. Safe to interrupt: stopping the watch "
                        "does not stop the batch.",
                .in = ParamIn::kLocal},
           },
       .example = "zorv batch get batch_01H8N4 --watch",
       .corpus = "#256",
       .note = "A batch that ends as completed_with_failures exits 0, because it succeeded: a "
               "3,000-shot render that lost one shot to a hiccup is a 3,000-shot render, not a "
               "failure. Pick the stragglers back up with `zorv batch retry batch_01H8N4 --only "
               "failed`.",
       .hints = {.readOnly = true, .idempotent = true, .title = "Show a batch"}},
      {.noun = "batch",
       .verb = "pause",
       .method = "POST",
       .path = "/v1/batches/{id}/pause",
       .args = {"batchId"},
       .family = Family::kGenerate,
       .credits = Credits::kFree,
       .summary = "Stop starting new work on this batch; keep the place.",
       .example = "zorv batch pause batch_01H8N4",
       .corpus = "#300",
       .hints = {.idempotent = true, .title = "Pause a batch"}},
      {.noun = "batch",
       .verb = "resume",
       .method = "POST",
       .path = "/v1/batches/{id}/resume",
       .args = {"batchId"},
       .family = Family::kGenerate,
       .credits = Credits::kPolicy,
       .summary = "Pick up where it left off.",
       .params =
           {
               {.name = "only",
                .enumValues = {"remaining", "failed", "all"},
                .help = "remaining carries on from the last finished item; failed re-runs just "
                        "the ones that broke; all starts the whole list over and charges for it "
                        "again."},
           },
       .example = "zorv batch resume batch_01H8N4 --only remaining",
       .corpus = "#214",
       .note = "Resume is exact, not approximate. \"You stopped at shot 90\" means the server "
               "remembers 90: it does not re-render shot 90 and it does not re-charge you for "
               "shots 1 through 89. The count runs along the --target-ids order you gave, which "
               "is why that order is kept.",
       .hints = {.destructive = true, .title = "Resume a batch"}},
      {.noun = "batch",
       .verb = "cancel",
       .method = "POST",
       .path = "/v1/batches/{id}/cancel",
       .args = {"batchId"},
       .family = Family::kGenerate,
       .credits = Credits::kFree,
       .summary = "Stop this batch for good.",
       .params =
           {
               {.name = "reclaimCredits",
                .type = ParamType::kBool,
                .help = "Give back the credits held for work that had not started yet."},
           },
       .example = "zorv batch cancel batch_01H8N4 --reclaim-credits",
       .corpus = "#300",
       .note = "--reclaim-credits refunds the items still waiting. Items already being worked "
               "are gone — the engine time was really spent — so the refund is smaller than the "
               "estimate, and the response tells you exactly what came back.",
       .hints = {.destructive = true, .idempotent = true, .title = "Cancel a batch"}},
      {.noun = "batch",
       .verb = "retry",
       .method = "POST",
       .path = "/v1/batches/{id}/retry",
       .args = {"batchId"},
       .family = Family::kGenerate,
       .credits = Credits::kPolicy,
       .summary = "Re-run the items that failed.",
       .params =
           {
               {.name = "only",
                .enumValues = {"failed"},
                .help = "The failed items, which are the only ones worth re-running here."},
           },
       .example = "zorv batch retry batch_01H8N4 --only failed",
       .hints = {.destructive = true, .title = "Retry a batch's failed items"}},
      {.noun = "plan",
       .verb = "execute",
       .method = "POST",
       .path = "/v1/plans/{id}/execute",
       .args = {"planId"},
       .family = Family::kGenerate,
       .credits = Credits::kPolicy,
       .summary = "Say yes to a plan you have read, and start the work.",
       .params =
           {
               {.name = "confirmToken",
                .required = true,
                .help = "The token the plan handed you. It is proof that this exact plan, at this "
                        "exact price, is the one you approved."},
           },
       .example = "zorv plan execute plan_01H8N4 --confirm-token tok_01H8N4",
       .corpus = "#254",
       .note = "The token is what makes \"ask me before you render more than ten\" enforceable "
               "rather than a promise. It is minted by the plan and spent here, so there is no "
               "road from a sentence to a charge that skips a plan you saw. Plans go stale after "
               "an hour, because a stale plan prices stale work.",
       .hints = {.destructive = true, .title = "Run a plan you approved"}},
      {.noun = "job",
       .verb = "get",
       .method = "GET",
       .path = "/v1/jobs/{id}",
       .args = {"jobId"},
       .family = Family::kGenerate,
       .credits = Credits::kFree,
       .summary = "Show one unit of work: which engine ran it, the seed, and the timings.",
       .example = "zorv job get job_01H8N4",
       .corpus = "#275",
       .hints = {.readOnly = true, .idempotent = true, .title = "Show a job"}},
      {.noun = "audit",
       .verb = "continuity",
       .method = "POST",
       .path = "/v1/audits/continuity",
       .family = Family::kGenerate,
       .credits = Credits::kSpends,
       .summary = "Read the shots and report continuity errors. Changes nothing.",
       .params =
           {
               {.name = "dimensions",
                .type = ParamType::kList,
                .enumValues = {"wardrobe", "props", "injury", "weather", "daylight", "hair"},
                .help = "Which kinds of error to look for. Leave it off to look for all of "
                        "them."},
               {.name = "targetIds",
                .type = ParamType::kList,
                .help = "The shots to check — from `zorv select`."},
           },
       .example = "zorv audit continuity --dimensions wardrobe,props --target-ids shot_01H8N4",
       .corpus = "#258, #211",
       .hints = {.readOnly = true, .title = "Check the movie's continuity"}},
      {.noun = "audit",
       .verb = "consistency",
       .method = "POST",
       .path = "/v1/audits/consistency",
       .family = Family::kGenerate,
       .credits = Credits::kSpends,
       .summary = "Check that a character's face and voice stay the same across the movie.",
       .params =
           {
               {.name = "characterId",
                .required = true,
                .help = "The character whose face and voice you want checked."},
               {.name = "expectedChangeAt",
                .type = ParamType::kList,
                .help = "Points in the movie where he is supposed to look different — the act "
                        "break where he ages ten years. Changes here are the story, not drift, "
                        "and are not reported."},
           },
       .example = "zorv audit consistency --character-id char_jane --expected-change-at "
                  "scene_01H8N4",
       .corpus = "#250",
       .hints = {.readOnly = true, .title = "Check a character's consistency"}},
      {.noun = "audit",
       .verb = "diagnose",
       .method = "POST",
       .path = "/v1/audits/diagnose",
       .family = Family::kGenerate,
       .credits = Credits::kSpends,
       .summary = "Say why a shot came out wrong, and what would fix it.",
       .params =
           {
               {.name = "shotId", .required = true, .help = "The shot that came out wrong."},
               {.name = "symptom",
                .required = true,
                .help = "What you are seeing, in your words: \"her hands are melting\", \"the "
                        "light jumps\"."},
           },
       .example = "zorv audit diagnose --shot-id shot_01H8N4 --symptom \"her hands are melting\"",
       .corpus = "#275, #237",
       .hints = {.readOnly = true, .title = "Diagnose a shot"}},
      {.noun = "audit",
       .verb = "apply-fixes",
       .method = "POST",
       .path = "/v1/audits/{id}/apply-fixes",
       .args = {"auditId"},
       .family = Family::kGenerate,
       .credits = Credits::kSpends,
       .summary = "Apply the fixes you picked from an audit's findings.",
       .params =
           {
               {.name = "findingIds",
                .type = ParamType::kList,
                .required = true,
                .help = "The findings you want fixed. You choose them; an audit never chooses for "
                        "you."},
           },
       .example = "zorv audit apply-fixes audit_01H8N4 --finding-ids finding_01H8N4,finding_01H8N5",
       .corpus = "#237",
       .note = "Find and fix are two commands on purpose. There is no --autofix and there never "
               "will be: one flag would put \"check my movie for continuity errors\" one typo "
               "away from a spend nobody asked for.",
       .hints = {.destructive = true, .title = "Apply fixes from an audit"}},
      {.noun = "plan",
       .verb = "outfit-rotation",
       .method = "POST",
       .path = "/v1/plans/outfit-rotation",
       .family = Family::kGenerate,
       .credits = Credits::kSpends,
       .summary = "Work out who wears what on which day, and hand back the map.",
       .params =
           {
               {.name = "constraint",
                .enumValues = {"uniquePerDay"},
                .help = "uniquePerDay gives everybody an outfit they have not worn before each "
                        "time the story moves to a new day."},
               {.name = "targetIds",
                .type = ParamType::kList,
                .help = "The shots the rotation covers — usually the whole movie."},
           },
       .example = "zorv plan outfit-rotation --constraint uniquePerDay --target-ids "
                  "shot_01H8N4,shot_01H8N5",
       .corpus = "#209",
       .note = "The answer is a per-shot map you hand straight to `zorv batch create "
               "--per-target`. Nothing is applied here.",
       .hints = {.readOnly = true, .title = "Plan who wears what"}},
      {.noun = "look",
       .verb = "from-exemplar",
       .method = "POST",
       .path = "/v1/look/from-exemplar",
       .family = Family::kGenerate,
       .credits = Credits::kSpends,
       .summary = "Turn a look described by a famous cinematographer's work into concrete grade, "
                  "lens, and lighting settings you can read.",
       .params =
           {
               {.name = "exemplar",
                .required = true,
                .help = "The look you are after, named by the cinematographer whose work it "
                        "recalls."},
               {.name = "targetIds",
                .type = ParamType::kList,
                .help = "The shots you want the settings worked out for."},
           },
       .example = "zorv look from-exemplar --exemplar \"cold, hard-lit night exteriors\" "
                  "--target-ids shot_01H8N4,shot_01H8N5",
       .corpus = "#261, #263",
       .note = "This advises and never applies. A look named after someone else's work is "
               "composition, so you get proposed settings to read, change, and then apply "
               "yourself with `zorv batch create`.",
       .hints = {.readOnly = true, .title = "Propose a look from a cinematographer's work"}},
      {.noun = "blend",
       .verb = "inspect",
       .method = "POST",
       .path = "/v1/blend/inspect",
       .family = Family::kGenerate,
       .credits = Credits::kFree,
       .summary = "Read the real dimensions out of a .blend file — room size, doorways, where "
                  "things stand.",
       .params =
           {
               {.name = "assetId",
                .required = true,
                .help = "The .blend you uploaded with `zorv asset upload`."},
           },
       .example = "zorv blend inspect --asset-id asset_01H8N4",
       .corpus = "#274",
       .note = "This hands back measurements, not a file. To get the .blend itself onto your "
               "disk, use `zorv export blender-package`.",
       .hints = {.readOnly = true, .idempotent = true, .title = "Measure a Blender file"}},
      {.noun = "camera-plan",
       .verb = "derive",
       .method = "POST",
       .path = "/v1/camera-plans/derive",
       .family = Family::kGenerate,
       .credits = Credits::kSpends,
       .summary = "Work out camera positions from the real geometry of a set.",
       .params =
           {
               {.name = "setId",
                .required = true,
                .help = "The set whose geometry the cameras are worked out from."},
               {.name = "shotIds",
                .type = ParamType::kList,
                .help = "The shots on that set you want cameras for."},
               {.name = "syncBack",
                .type = ParamType::kBool,
                .help = "Write the derived cameras onto the shots, instead of only showing "
                        "them."},
           },
       .example = "zorv camera-plan derive --set-id set_01H8N4 --shot-ids shot_01H8N4,shot_01H8N5 "
                  "--sync-back",
       .corpus = "#274",
       .hints = {.destructive = true, .title = "Work out camera positions for a set"}},
      {.noun = "broll",
       .verb = "match",
       .method = "POST",
       .path = "/v1/broll/match",
       .family = Family::kGenerate,
       .credits = Credits::kSpends,
       .summary = "Suggest which b-roll fits where.",
       .params =
           {
               {.name = "sceneId", .required = true, .help = "The scene to find b-roll for."},
           },
       .example = "zorv broll match --scene-id scene_01H8N4",
       .corpus = "#227",
       .note = "This advises: it returns proposals and places nothing. Read them, then place "
               "the ones you want with `zorv broll place`.",
       .hints = {.readOnly = true, .title = "Suggest where b-roll fits"}},
      {.noun = "reframe",
       .verb = "check",
       .method = "POST",
       .path = "/v1/reframe/check",
       .family = Family::kGenerate,
       .credits = Credits::kFree,
       .summary = "Ask, for free, whether a new aspect ratio can be cropped or needs a re-render.",
       .params =
           {
               {.name = "aspectRatio",
                .required = true,
                .help = "The shape you want, such as 9:16."},
               {.name = "shotIds", .type = ParamType::kList, .help = "The shots to check."},
           },
       .example = "zorv reframe check --aspect-ratio 9:16 --shot-ids shot_01H8N4,shot_01H8N5",
       .corpus = "#235",
       .note = "Free, and the honest way to find out what a 9:16 cut costs before you ask for "
               "one: shots that crop are free, shots that must be re-rendered are not, and this "
               "says which is which.",
       .hints = {.readOnly = true,
                 .idempotent = true,
                 .title = "Check whether a new aspect ratio needs a re-render"}},
  };
}

}  // namespace zorv::routes
