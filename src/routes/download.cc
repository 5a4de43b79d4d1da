// The DOWNLOAD group: files coming out of the service into the folder named by --out. Every
// entry's last flag is that folder.
#include <utility>

#include "routes/groups.h"
#include "routes/route.h"

namespace zorv::routes {

// Returns the route entries of the download family, built anew on each call. Each entry is a POST
// to the service, and the files it returns are written into the folder given by the out argument.
// Every entry's last parameter is OutParam(), whether exportParams appends it or the entry lists
// it by hand, and every example ends with --out to match. Only asset download's assetIds,
// interchange's format and reports' reportType are marked required.
std::vector<Route> DownloadGroup() {
  // The range-based exports share one way of naming their targets, then add their own flags.
  auto exportParams = [](std::vector<Param> own) {
    // The shared target parameters come first, so every range-based export takes the same
    // arguments in the same order before its own. The examples pick targets by --selection-id or
    // --shot-ids.
    std::vector<Param> f = ExportTargets();
    // own is taken by value, so each of its parameters is moved into the list rather than copied.
    // An empty own, as for storyboards, leaves just the targets and the folder.
    for (auto& p : own) f.push_back(std::move(p));
    // Appended after the route's own parameters, so the folder stays the final flag however many
    // parameters an export adds.
    f.push_back(OutParam());
    return f;
  };

  // Every entry shares family kDownload and an openWorld hint with a title. Only export cut sets
  // credits, to Credits::kPolicy, and only it takes a confirm parameter placed in kLocal rather
  // than the body. Its note names other commands in backticks, which InModelWords turns into tool
  // calls for a model. Each example is a command line that ExampleArguments reads as the tool's
  // arguments, with list values comma-separated, as in --asset-ids asset_01H8N4,asset_01H8N5. A
  // flag in a note, such as --only-rendered, likewise becomes its argument name.
  return {
      {.noun = "asset",
       .verb = "download",
       .method = "POST",
       .path = "/v1/assets/downloads",
       .family = Family::kDownload,
       .summary = "Pull files out of ZORV onto your computer.",
       .params =
           {
               {.name = "assetIds",
                .type = ParamType::kList,
                .required = true,
                .help = "The files you want, by asset id.",
                .in = ParamIn::kBody},
               OutParam(),
           },
       .example = "zorv asset download --asset-ids asset_01H8N4,asset_01H8N5 --out ./assets/",
       .corpus = "#207, #222",
       .note = "Ask for every file in one command rather than one at a time — that is what "
               "turns hundreds of calls into one.",
       .hints = {.openWorld = true, .title = "Download files"}},
      {.noun = "export",
       .verb = "first-frames",
       .method = "POST",
       .path = "/v1/exports/first-frames",
       .family = Family::kDownload,
       .summary = "Write the first frame of every shot in a range to a folder.",
       .params = exportParams({
           {.name = "onlyExisting",
            .type = ParamType::kBool,
            .help = "Skip shots that have no first frame yet instead of failing on them.",
            .in = ParamIn::kBody},
       }),
       .example = "zorv export first-frames --selection-id sel_01H8N4 --only-existing --out "
                  "./frames/",
       .corpus = "#207",
       .hints = {.openWorld = true, .title = "Export first frames"}},
      {.noun = "export",
       .verb = "videos",
       .method = "POST",
       .path = "/v1/exports/videos",
       .family = Family::kDownload,
       .summary = "Write the rendered video of every shot in a range to a folder.",
       .params = exportParams({
           {.name = "onlyRendered",
            .type = ParamType::kBool,
            .help = "Skip shots that have not been rendered yet instead of failing on them.",
            .in = ParamIn::kBody},
       }),
       .example = "zorv export videos --shot-ids shot_01H8N4,shot_01H8N5 --only-rendered --out "
                  "./videos/",
       .corpus = "#225",
       .note = "--only-rendered is decided on the server, so the shots that were never rendered "
               "are never sent and never counted against you.",
       .hints = {.openWorld = true, .title = "Export rendered videos"}},
      {.noun = "export",
       .verb = "prompts",
       .method = "POST",
       .path = "/v1/exports/prompts",
       .family = Family::kDownload,
       .summary = "Write each shot's prompt text out as its own .txt file.",
       .params = exportParams({
           {.name = "kind",
            .enumValues = {"video", "firstFrame", "dialogue", "mega"},
            .help = "Which prompt to write out.",
            .in = ParamIn::kBody},
       }),
       .example = "zorv export prompts --selection-id sel_01H8N4 --kind video --out ./prompts/",
       .corpus = "#222",
       .hints = {.openWorld = true, .title = "Export prompts as text files"}},
      {.noun = "export",
       .verb = "storyboards",
       .method = "POST",
       .path = "/v1/exports/storyboards",
       .family = Family::kDownload,
       .summary = "Write your storyboards to a folder.",
       .params = exportParams({}),
       .example = "zorv export storyboards --selection-id sel_01H8N4 --out ./storyboards/",
       .corpus = "#232",
       .hints = {.openWorld = true, .title = "Export storyboards"}},
      {.noun = "export",
       .verb = "script",
       .method = "POST",
       .path = "/v1/exports/script",
       .family = Family::kDownload,
       .summary = "Write the script out — the whole thing, or just the scenes you name.",
       .params =
           {
               {.name = "format",
                .enumValues = {"fdx", "pdf", "txt"},
                .help = "The file format to write the script in.",
                .in = ParamIn::kBody},
               {.name = "sceneIds",
                .type = ParamType::kList,
                .help = "Only these scenes. Leave it off for the whole script.",
                .in = ParamIn::kBody},
               {.name = "projectId",
                .help = "Which movie to pull from. Defaults to the project you are standing in.",
                .in = ParamIn::kBody},
               OutParam(),
           },
       .example = "zorv export script --format pdf --scene-ids scene_01H8N4,scene_01H8N5 --out "
                  "./script/",
       .hints = {.openWorld = true, .title = "Export the script"}},
      {.noun = "export",
       .verb = "artifacts",
       .method = "POST",
       .path = "/v1/exports/artifacts",
       .family = Family::kDownload,
       .summary = "Write out ZORV's own working files: shot yaml, room.yaml, character and "
                  "render profiles.",
       .params = exportParams({
           {.name = "diffAgainst",
            .help = "Compare against an earlier version and write out what changed.",
            .in = ParamIn::kBody},
       }),
       .example = "zorv export artifacts --shot-ids shot_01H8N4 --diff-against ver_01H8N4 --out "
                  "./artifacts/",
       .corpus = "#273",
       .hints = {.openWorld = true, .title = "Export ZORV's working files"}},
      {.noun = "export",
       .verb = "captions",
       .method = "POST",
       .path = "/v1/exports/captions",
       .family = Family::kDownload,
       .summary = "Write caption files, one per language.",
       .params = exportParams({
           {.name = "format",
            .enumValues = {"srt", "vtt"},
            .help = "What kind of caption file to write.",
            .in = ParamIn::kBody},
           {.name = "langs",
            .type = ParamType::kList,
            .help = "The languages you want, like \"en,es\".",
            .in = ParamIn::kBody},
       }),
       .example = "zorv export captions --selection-id sel_01H8N4 --format srt --langs en,es "
                  "--out ./captions/",
       .corpus = "#290",
       .note = "This writes captions that already exist. Making them in a new language is a "
               "generate step and costs credits.",
       .hints = {.openWorld = true, .title = "Export caption files"}},
      {.noun = "export",
       .verb = "interchange",
       .method = "POST",
       .path = "/v1/exports/interchange",
       .family = Family::kDownload,
       .summary = "Write the files another tool needs: an EDL, a Premiere timeline, a shot list, "
                  "a call sheet, or an archive.",
       .params =
           {
               {.name = "format",
                .enumValues = {"edl", "premiereXml", "shotList", "callSheet", "archive"},
                .required = true,
                .help = "Which file the other tool needs.",
                .in = ParamIn::kBody},
               {.name = "projectId",
                .help = "Which movie to pull from. Defaults to the project you are standing in.",
                .in = ParamIn::kBody},
               OutParam(),
           },
       .example = "zorv export interchange --format edl --out ./interchange/",
       .corpus = "#271",
       .hints = {.openWorld = true, .title = "Export files for other tools"}},
      {.noun = "export",
       .verb = "reports",
       .method = "POST",
       .path = "/v1/exports/reports",
       .family = Family::kDownload,
       .summary = "Write a report on your movie — what it costs, what is missing, who is on "
                  "screen.",
       .params =
           {
               {.name = "reportType",
                .enumValues = {"continuity", "cost", "missingAssets", "casting", "screenTime",
                               "approvalStatus", "runtimeVsTarget"},
                .required = true,
                .help = "Which report you want.",
                .in = ParamIn::kBody},
               {.name = "format",
                .enumValues = {"csv", "txt"},
                .help = "csv to open in a spreadsheet, txt to read as it is.",
                .in = ParamIn::kBody},
               {.name = "projectId",
                .help = "Which movie to report on. Defaults to the project you are standing in.",
                .in = ParamIn::kBody},
               OutParam(),
           },
       .example = "zorv export reports --report-type cost --format csv --out ./reports/",
       .corpus = "#288, #257, #299",
       .hints = {.openWorld = true, .title = "Export a report on the movie"}},
      {.noun = "export",
       .verb = "cut",
       .method = "POST",
       .path = "/v1/exports/cut",
       .family = Family::kDownload,
       .credits = Credits::kPolicy,
       .summary = "Write the assembled cut of your movie to a folder.",
       .params =
           {
               {.name = "scope",
                .help = "How much of the movie to assemble — the whole thing, an act, a "
                        "sequence.",
                .in = ParamIn::kBody},
               {.name = "confirm",
                .type = ParamType::kBool,
                .help = "Say yes to spending credits if any shot has to be re-rendered to make "
                        "this cut.",
                .in = ParamIn::kLocal},
               OutParam(),
           },
       .example = "zorv export cut --scope act2 --confirm --out ./cut/",
       .corpus = "#270, #271",
       .note = "Stitching the cut together is cheap, but a shot that has to be re-rendered to "
               "fit is not — so this refuses to spend without --confirm. Run `zorv reframe "
               "check` or `zorv estimate` first to find out which side of that line you are on.",
       .hints = {.openWorld = true, .title = "Export the assembled cut"}},
      {.noun = "export",
       .verb = "blender-package",
       .method = "POST",
       .path = "/v1/exports/blender-package",
       .family = Family::kDownload,
       .summary = "Write a Blender package of your set, characters, cameras, and motion capture.",
       .params =
           {
               {.name = "include",
                .type = ParamType::kList,
                .enumValues = {"set", "characters", "cameras", "mocap"},
                .help = "Which parts to put in the package.",
                .in = ParamIn::kBody},
               {.name = "setId", .help = "The set to package, by id.", .in = ParamIn::kBody},
               {.name = "projectId",
                .help = "Which movie to pull from. Defaults to the project you are standing in.",
                .in = ParamIn::kBody},
               OutParam(),
           },
       .example = "zorv export blender-package --set-id set_01H8N4 --include set,cameras --out "
                  "./blender/",
       .corpus = "#274",
       .hints = {.openWorld = true, .title = "Export a Blender package"}},
  };
}

}  // namespace zorv::routes
