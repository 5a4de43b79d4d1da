// The GENERATE group: batches, plans, jobs, audits, and the planning and advice commands.
#include "routes/groups.h"

namespace zorv::routes {

std::vector<Route> GenerateGroup() {
  return {
      {.Noun = "batch",
       .Verb = "create",
       .Method = "POST",
       .Path = "/v1/batches",
       .Family = Family::Generate,
       .Credits = Credits::Policy,
       .Summary = "Run one operation across many shots, with a spending cap.",
       .Params =
           {
               {.Name = "operation",
                .Required = true,
                .Help = "What to do to every target — shot.render, firstFrame.generate, "
                        "scene.segmentIntoShots, speech.generate, cut.assemble, or any "
                        "shot.set*/scene.set* edit. Run `zorv capabilities` for the list your "
                        "account can actually run today."},
               {.Name = "targetIds",
                .Type = ParamType::List,
                .Help = "The shots, scenes, or characters to work on, in the order you want them "
                        "worked. Up to 5,000. Order matters: `zorv batch resume` counts along "
                        "this list."},
               {.Name = "selectionId",
                .Help = "Instead of listing ids, pass the id list a prior `zorv select` froze for "
                        "you. Good for one hour."},
               {.Name = "params",
                .Type = ParamType::Json,
                .Help = "Settings applied identically to every target: "
                        "'{\"quality\":\"draft\",\"model\":\"veo3\",\"resolution\":\"720p\"}'. "
                        "Quality (draft, standard, high) and resolution (720p, 1080p, 4k) are "
                        "separate settings and cost separately."},
               {.Name = "perTarget",
                .Type = ParamType::Json,
                .Help = "Per-shot overrides on top of --params, keyed by target id: "
                        "'{\"shot_01H8N4\":{\"outfit\":\"red_dress\"}}'. This is how one "
                        "operation gives each shot something different — the map `zorv plan "
                        "outfit-rotation` hands back goes straight in here."},
               {.Name = "mode",
                .Enum = {"plan", "execute"},
                .Help = "plan prices the work and shows you what it would touch, changing and "
                        "charging nothing; execute does it. Default is execute."},
               {.Name = "maxCredits",
                .Type = ParamType::Int,
                .Help = "A hard ceiling on what this batch may spend.",
                .Dotted = "budget.maxCredits"},
               {.Name = "onExceed",
                .Enum = {"stop", "ask"},
                .Help = "What to do when the work would cost more than the cap: stop pauses the "
                        "batch; ask holds it for your answer.",
                .Dotted = "budget.onExceed"},
               {.Name = "concurrency",
                .Type = ParamType::Int,
                .Help = "How many items to work at once. A request, not a promise — your plan's "
                        "limit wins, and the backend knows that limit."},
               {.Name = "onComplete",
                .Type = ParamType::Bool,
                .Help = "Send you a notice when the batch is done. Leave it off to check on it "
                        "yourself with `zorv batch get`.",
                .Dotted = "notify.onComplete"},
               {.Name = "idempotencyKey",
                .Help = "A key you invent, sent as a request header, so that retrying a command "
                        "whose answer got lost returns the original batch instead of charging "
                        "you a second time."},
           },
       .Example = "zorv batch create --operation shot.render --target-ids shot_01H8N4 --params "
                  "'{\"quality\":\"draft\",\"model\":\"veo3\",\"resolution\":\"720p\"}' --mode "
                  "plan --budget-max-credits 200 --budget-on-exceed stop",
       .Corpus = "#212, #213, #262",
       .Note = "There is no --where, ever. Choosing the targets is `zorv select`, which mints a "
               "frozen list of ids; --selection-id passes that list. The server never re-runs a "
               "search behind your back, so what you saw is what gets rendered and charged."},
      {.Noun = "batch",
       .Verb = "list",
       .Method = "GET",
       .Path = "/v1/batches",
       .Family = Family::Generate,
       .Credits = Credits::Free,
       .Summary = "Show what is running right now.",
       .Params =
           {
               {.Name = "state",
                .Enum = {"running", "paused"},
                .Help = "Show only batches in this state.",
                .In = ParamIn::Query},
           },
       .Example = "zorv batch list --state running",
       .Corpus = "#256, #214"},
      {.Noun = "batch",
       .Verb = "get",
       .Method = "GET",
       .Path = "/v1/batches/{id}",
       .Args = {"batchId"},
       .Family = Family::Generate,
       .Credits = Credits::Free,
       .Summary = "Show a batch: how far it got, what failed, and what it spent.",
       .Params =
           {
               {.Name = "watch",
                .Type = ParamType::Bool,
                .Help = "Stay attached and draw a live counter on the side channel, refreshing "
                        "until the batch reaches its end. Safe to interrupt: stopping the watch "
                        "does not stop the batch.",
                .In = ParamIn::Local},
           },
       .Example = "zorv batch get batch_01H8N4 --watch",
       .Corpus = "#256",
       .Note = "A batch that ends as completed_with_failures exits 0, because it succeeded: a "
               "3,000-shot render that lost one shot to a hiccup is a 3,000-shot render, not a "
               "failure. Pick the stragglers back up with `zorv batch retry batch_01H8N4 --only "
               "failed`."},
      {.Noun = "batch",
       .Verb = "pause",
       .Method = "POST",
       .Path = "/v1/batches/{id}/pause",
       .Args = {"batchId"},
       .Family = Family::Generate,
       .Credits = Credits::Free,
       .Summary = "Stop starting new work on this batch; keep the place.",
       .Example = "zorv batch pause batch_01H8N4",
       .Corpus = "#300"},
      {.Noun = "batch",
       .Verb = "resume",
       .Method = "POST",
       .Path = "/v1/batches/{id}/resume",
       .Args = {"batchId"},
       .Family = Family::Generate,
       .Credits = Credits::Policy,
       .Summary = "Pick up where it left off.",
       .Params =
           {
               {.Name = "only",
                .Enum = {"remaining", "failed", "all"},
                .Help = "remaining carries on from the last finished item; failed re-runs just "
                        "the ones that broke; all starts the whole list over and charges for it "
                        "again."},
           },
       .Example = "zorv batch resume batch_01H8N4 --only remaining",
       .Corpus = "#214",
       .Note = "Resume is exact, not approximate. \"You stopped at shot 90\" means the server "
               "remembers 90: it does not re-render shot 90 and it does not re-charge you for "
               "shots 1 through 89. The count runs along the --target-ids order you gave, which "
               "is why that order is kept."},
      {.Noun = "batch",
       .Verb = "cancel",
       .Method = "POST",
       .Path = "/v1/batches/{id}/cancel",
       .Args = {"batchId"},
       .Family = Family::Generate,
       .Credits = Credits::Free,
       .Summary = "Stop this batch for good.",
       .Params =
           {
               {.Name = "reclaimCredits",
                .Type = ParamType::Bool,
                .Help = "Give back the credits held for work that had not started yet."},
           },
       .Example = "zorv batch cancel batch_01H8N4 --reclaim-credits",
       .Corpus = "#300",
       .Note = "--reclaim-credits refunds the items still waiting. Items already being worked "
               "are gone — the engine time was really spent — so the refund is smaller than the "
               "estimate, and the response tells you exactly what came back."},
      {.Noun = "batch",
       .Verb = "retry",
       .Method = "POST",
       .Path = "/v1/batches/{id}/retry",
       .Args = {"batchId"},
       .Family = Family::Generate,
       .Credits = Credits::Policy,
       .Summary = "Re-run the items that failed.",
       .Params =
           {
               {.Name = "only",
                .Enum = {"failed"},
                .Help = "The failed items, which are the only ones worth re-running here."},
           },
       .Example = "zorv batch retry batch_01H8N4 --only failed"},
      {.Noun = "plan",
       .Verb = "execute",
       .Method = "POST",
       .Path = "/v1/plans/{id}/execute",
       .Args = {"planId"},
       .Family = Family::Generate,
       .Credits = Credits::Policy,
       .Summary = "Say yes to a plan you have read, and start the work.",
       .Params =
           {
               {.Name = "confirmToken",
                .Required = true,
                .Help = "The token the plan handed you. It is proof that this exact plan, at this "
                        "exact price, is the one you approved."},
           },
       .Example = "zorv plan execute plan_01H8N4 --confirm-token tok_01H8N4",
       .Corpus = "#254",
       .Note = "The token is what makes \"ask me before you render more than ten\" enforceable "
               "rather than a promise. It is minted by the plan and spent here, so there is no "
               "road from a sentence to a charge that skips a plan you saw. Plans go stale after "
               "an hour, because a stale plan prices stale work."},
      {.Noun = "job",
       .Verb = "get",
       .Method = "GET",
       .Path = "/v1/jobs/{id}",
       .Args = {"jobId"},
       .Family = Family::Generate,
       .Credits = Credits::Free,
       .Summary = "Show one unit of work: which engine ran it, the seed, and the timings.",
       .Example = "zorv job get job_01H8N4",
       .Corpus = "#275"},
      {.Noun = "audit",
       .Verb = "continuity",
       .Method = "POST",
       .Path = "/v1/audits/continuity",
       .Family = Family::Generate,
       .Credits = Credits::Spends,
       .Summary = "Read the shots and report continuity errors. Changes nothing.",
       .Params =
           {
               {.Name = "dimensions",
                .Type = ParamType::List,
                .Enum = {"wardrobe", "props", "injury", "weather", "daylight", "hair"},
                .Help = "Which kinds of error to look for. Leave it off to look for all of "
                        "them."},
               {.Name = "targetIds",
                .Type = ParamType::List,
                .Help = "The shots to check — from `zorv select`."},
           },
       .Example = "zorv audit continuity --dimensions wardrobe,props --target-ids shot_01H8N4",
       .Corpus = "#258, #211"},
      {.Noun = "audit",
       .Verb = "consistency",
       .Method = "POST",
       .Path = "/v1/audits/consistency",
       .Family = Family::Generate,
       .Credits = Credits::Spends,
       .Summary = "Check that a character's face and voice stay the same across the movie.",
       .Params =
           {
               {.Name = "characterId",
                .Required = true,
                .Help = "The character whose face and voice you want checked."},
               {.Name = "expectedChangeAt",
                .Type = ParamType::List,
                .Help = "Points in the movie where he is supposed to look different — the act "
                        "break where he ages ten years. Changes here are the story, not drift, "
                        "and are not reported."},
           },
       .Example = "zorv audit consistency --character-id char_jane --expected-change-at "
                  "scene_01H8N4",
       .Corpus = "#250"},
      {.Noun = "audit",
       .Verb = "diagnose",
       .Method = "POST",
       .Path = "/v1/audits/diagnose",
       .Family = Family::Generate,
       .Credits = Credits::Spends,
       .Summary = "Say why a shot came out wrong, and what would fix it.",
       .Params =
           {
               {.Name = "shotId", .Required = true, .Help = "The shot that came out wrong."},
               {.Name = "symptom",
                .Required = true,
                .Help = "What you are seeing, in your words: \"her hands are melting\", \"the "
                        "light jumps\"."},
           },
       .Example = "zorv audit diagnose --shot-id shot_01H8N4 --symptom \"her hands are melting\"",
       .Corpus = "#275, #237"},
      {.Noun = "audit",
       .Verb = "apply-fixes",
       .Method = "POST",
       .Path = "/v1/audits/{id}/apply-fixes",
       .Args = {"auditId"},
       .Family = Family::Generate,
       .Credits = Credits::Spends,
       .Summary = "Apply the fixes you picked from an audit's findings.",
       .Params =
           {
               {.Name = "findingIds",
                .Type = ParamType::List,
                .Required = true,
                .Help = "The findings you want fixed. You choose them; an audit never chooses for "
                        "you."},
           },
       .Example = "zorv audit apply-fixes audit_01H8N4 --finding-ids finding_01H8N4,finding_01H8N5",
       .Corpus = "#237",
       .Note = "Find and fix are two commands on purpose. There is no --autofix and there never "
               "will be: one flag would put \"check my movie for continuity errors\" one typo "
               "away from a spend nobody asked for."},
      {.Noun = "plan",
       .Verb = "outfit-rotation",
       .Method = "POST",
       .Path = "/v1/plans/outfit-rotation",
       .Family = Family::Generate,
       .Credits = Credits::Spends,
       .Summary = "Work out who wears what on which day, and hand back the map.",
       .Params =
           {
               {.Name = "constraint",
                .Enum = {"uniquePerDay"},
                .Help = "uniquePerDay gives everybody an outfit they have not worn before each "
                        "time the story moves to a new day."},
               {.Name = "targetIds",
                .Type = ParamType::List,
                .Help = "The shots the rotation covers — usually the whole movie."},
           },
       .Example = "zorv plan outfit-rotation --constraint uniquePerDay --target-ids "
                  "shot_01H8N4,shot_01H8N5",
       .Corpus = "#209",
       .Note = "The answer is a per-shot map you hand straight to `zorv batch create "
               "--per-target`. Nothing is applied here."},
      {.Noun = "look",
       .Verb = "from-exemplar",
       .Method = "POST",
       .Path = "/v1/look/from-exemplar",
       .Family = Family::Generate,
       .Credits = Credits::Spends,
       .Summary = "Turn a look described by a famous cinematographer's work into concrete grade, "
                  "lens, and lighting settings you can read.",
       .Params =
           {
               {.Name = "exemplar",
                .Required = true,
                .Help = "The look you are after, named by the cinematographer whose work it "
                        "recalls."},
               {.Name = "targetIds",
                .Type = ParamType::List,
                .Help = "The shots you want the settings worked out for."},
           },
       .Example = "zorv look from-exemplar --exemplar \"cold, hard-lit night exteriors\" "
                  "--target-ids shot_01H8N4,shot_01H8N5",
       .Corpus = "#261, #263",
       .Note = "This advises and never applies. A look named after someone else's work is "
               "composition, so you get proposed settings to read, change, and then apply "
               "yourself with `zorv batch create`."},
      {.Noun = "blend",
       .Verb = "inspect",
       .Method = "POST",
       .Path = "/v1/blend/inspect",
       .Family = Family::Generate,
       .Credits = Credits::Free,
       .Summary = "Read the real dimensions out of a .blend file — room size, doorways, where "
                  "things stand.",
       .Params =
           {
               {.Name = "assetId",
                .Required = true,
                .Help = "The .blend you uploaded with `zorv asset upload`."},
           },
       .Example = "zorv blend inspect --asset-id asset_01H8N4",
       .Corpus = "#274",
       .Note = "This hands back measurements, not a file. To get the .blend itself onto your "
               "disk, use `zorv export blender-package`."},
      {.Noun = "camera-plan",
       .Verb = "derive",
       .Method = "POST",
       .Path = "/v1/camera-plans/derive",
       .Family = Family::Generate,
       .Credits = Credits::Spends,
       .Summary = "Work out camera positions from the real geometry of a set.",
       .Params =
           {
               {.Name = "setId",
                .Required = true,
                .Help = "The set whose geometry the cameras are worked out from."},
               {.Name = "shotIds",
                .Type = ParamType::List,
                .Help = "The shots on that set you want cameras for."},
               {.Name = "syncBack",
                .Type = ParamType::Bool,
                .Help = "Write the derived cameras onto the shots, instead of only showing "
                        "them."},
           },
       .Example = "zorv camera-plan derive --set-id set_01H8N4 --shot-ids shot_01H8N4,shot_01H8N5 "
                  "--sync-back",
       .Corpus = "#274"},
      {.Noun = "broll",
       .Verb = "match",
       .Method = "POST",
       .Path = "/v1/broll/match",
       .Family = Family::Generate,
       .Credits = Credits::Spends,
       .Summary = "Suggest which b-roll fits where.",
       .Params =
           {
               {.Name = "sceneId", .Required = true, .Help = "The scene to find b-roll for."},
           },
       .Example = "zorv broll match --scene-id scene_01H8N4",
       .Corpus = "#227",
       .Note = "This advises: it returns proposals and places nothing. Read them, then place "
               "the ones you want with `zorv broll place`."},
      {.Noun = "reframe",
       .Verb = "check",
       .Method = "POST",
       .Path = "/v1/reframe/check",
       .Family = Family::Generate,
       .Credits = Credits::Free,
       .Summary = "Ask, for free, whether a new aspect ratio can be cropped or needs a re-render.",
       .Params =
           {
               {.Name = "aspectRatio",
                .Required = true,
                .Help = "The shape you want, such as 9:16."},
               {.Name = "shotIds", .Type = ParamType::List, .Help = "The shots to check."},
           },
       .Example = "zorv reframe check --aspect-ratio 9:16 --shot-ids shot_01H8N4,shot_01H8N5",
       .Corpus = "#235",
       .Note = "Free, and the honest way to find out what a 9:16 cut costs before you ask for "
               "one: shots that crop are free, shots that must be re-rendered are not, and this "
               "says which is which."},
  };
}

}  // namespace zorv::routes
