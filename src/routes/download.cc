// The DOWNLOAD group: files coming out of the service into the folder named by --out. Every
// entry's last flag is that folder.
#include <utility>

#include "routes/groups.h"
#include "routes/route.h"

namespace zorv::routes {

std::vector<Route> DownloadGroup() {
  // The range-based exports share one way of naming their targets, then add their own flags.
  auto exportParams = [](std::vector<Param> own) {
    std::vector<Param> f = ExportTargets();
    for (auto& p : own) f.push_back(std::move(p));
    f.push_back(OutParam());
    return f;
  };

  return {
      {.Noun = "asset",
       .Verb = "download",
       .Method = "POST",
       .Path = "/v1/assets/downloads",
       .Family = Family::Download,
       .Summary = "Pull files out of ZORV onto your computer.",
       .Params =
           {
               {.Name = "assetIds",
                .Type = ParamType::List,
                .Required = true,
                .Help = "The files you want, by asset id.",
                .In = ParamIn::Body},
               OutParam(),
           },
       .Example = "zorv asset download --asset-ids asset_01H8N4,asset_01H8N5 --out ./assets/",
       .Corpus = "#207, #222",
       .Note = "Ask for every file in one command rather than one at a time — that is what "
               "turns hundreds of calls into one."},
      {.Noun = "export",
       .Verb = "first-frames",
       .Method = "POST",
       .Path = "/v1/exports/first-frames",
       .Family = Family::Download,
       .Summary = "Write the first frame of every shot in a range to a folder.",
       .Params = exportParams({
           {.Name = "onlyExisting",
            .Type = ParamType::Bool,
            .Help = "Skip shots that have no first frame yet instead of failing on them.",
            .In = ParamIn::Body},
       }),
       .Example = "zorv export first-frames --selection-id sel_01H8N4 --only-existing --out "
                  "./frames/",
       .Corpus = "#207"},
      {.Noun = "export",
       .Verb = "videos",
       .Method = "POST",
       .Path = "/v1/exports/videos",
       .Family = Family::Download,
       .Summary = "Write the rendered video of every shot in a range to a folder.",
       .Params = exportParams({
           {.Name = "onlyRendered",
            .Type = ParamType::Bool,
            .Help = "Skip shots that have not been rendered yet instead of failing on them.",
            .In = ParamIn::Body},
       }),
       .Example = "zorv export videos --shot-ids shot_01H8N4,shot_01H8N5 --only-rendered --out "
                  "./videos/",
       .Corpus = "#225",
       .Note = "--only-rendered is decided on the server, so the shots that were never rendered "
               "are never sent and never counted against you."},
      {.Noun = "export",
       .Verb = "prompts",
       .Method = "POST",
       .Path = "/v1/exports/prompts",
       .Family = Family::Download,
       .Summary = "Write each shot's prompt text out as its own .txt file.",
       .Params = exportParams({
           {.Name = "kind",
            .Enum = {"video", "firstFrame", "dialogue", "mega"},
            .Help = "Which prompt to write out.",
            .In = ParamIn::Body},
       }),
       .Example = "zorv export prompts --selection-id sel_01H8N4 --kind video --out ./prompts/",
       .Corpus = "#222"},
      {.Noun = "export",
       .Verb = "storyboards",
       .Method = "POST",
       .Path = "/v1/exports/storyboards",
       .Family = Family::Download,
       .Summary = "Write your storyboards to a folder.",
       .Params = exportParams({}),
       .Example = "zorv export storyboards --selection-id sel_01H8N4 --out ./storyboards/",
       .Corpus = "#232"},
      {.Noun = "export",
       .Verb = "script",
       .Method = "POST",
       .Path = "/v1/exports/script",
       .Family = Family::Download,
       .Summary = "Write the script out — the whole thing, or just the scenes you name.",
       .Params =
           {
               {.Name = "format",
                .Enum = {"fdx", "pdf", "txt"},
                .Help = "The file format to write the script in.",
                .In = ParamIn::Body},
               {.Name = "sceneIds",
                .Type = ParamType::List,
                .Help = "Only these scenes. Leave it off for the whole script.",
                .In = ParamIn::Body},
               {.Name = "projectId",
                .Help = "Which movie to pull from. Defaults to the project you are standing in.",
                .In = ParamIn::Body},
               OutParam(),
           },
       .Example = "zorv export script --format pdf --scene-ids scene_01H8N4,scene_01H8N5 --out "
                  "./script/"},
      {.Noun = "export",
       .Verb = "artifacts",
       .Method = "POST",
       .Path = "/v1/exports/artifacts",
       .Family = Family::Download,
       .Summary = "Write out ZORV's own working files: shot yaml, room.yaml, character and "
                  "render profiles.",
       .Params = exportParams({
           {.Name = "diffAgainst",
            .Help = "Compare against an earlier version and write out what changed.",
            .In = ParamIn::Body},
       }),
       .Example = "zorv export artifacts --shot-ids shot_01H8N4 --diff-against ver_01H8N4 --out "
                  "./artifacts/",
       .Corpus = "#273"},
      {.Noun = "export",
       .Verb = "captions",
       .Method = "POST",
       .Path = "/v1/exports/captions",
       .Family = Family::Download,
       .Summary = "Write caption files, one per language.",
       .Params = exportParams({
           {.Name = "format",
            .Enum = {"srt", "vtt"},
            .Help = "What kind of caption file to write.",
            .In = ParamIn::Body},
           {.Name = "langs",
            .Type = ParamType::List,
            .Help = "The languages you want, like \"en,es\".",
            .In = ParamIn::Body},
       }),
       .Example = "zorv export captions --selection-id sel_01H8N4 --format srt --langs en,es "
                  "--out ./captions/",
       .Corpus = "#290",
       .Note = "This writes captions that already exist. Making them in a new language is a "
               "generate step and costs credits."},
      {.Noun = "export",
       .Verb = "interchange",
       .Method = "POST",
       .Path = "/v1/exports/interchange",
       .Family = Family::Download,
       .Summary = "Write the files another tool needs: an EDL, a Premiere timeline, a shot list, "
                  "a call sheet, or an archive.",
       .Params =
           {
               {.Name = "format",
                .Enum = {"edl", "premiereXml", "shotList", "callSheet", "archive"},
                .Required = true,
                .Help = "Which file the other tool needs.",
                .In = ParamIn::Body},
               {.Name = "projectId",
                .Help = "Which movie to pull from. Defaults to the project you are standing in.",
                .In = ParamIn::Body},
               OutParam(),
           },
       .Example = "zorv export interchange --format edl --out ./interchange/",
       .Corpus = "#271"},
      {.Noun = "export",
       .Verb = "reports",
       .Method = "POST",
       .Path = "/v1/exports/reports",
       .Family = Family::Download,
       .Summary = "Write a report on your movie — what it costs, what is missing, who is on "
                  "screen.",
       .Params =
           {
               {.Name = "reportType",
                .Enum = {"continuity", "cost", "missingAssets", "casting", "screenTime",
                         "approvalStatus", "runtimeVsTarget"},
                .Required = true,
                .Help = "Which report you want.",
                .In = ParamIn::Body},
               {.Name = "format",
                .Enum = {"csv", "txt"},
                .Help = "csv to open in a spreadsheet, txt to read as it is.",
                .In = ParamIn::Body},
               {.Name = "projectId",
                .Help = "Which movie to report on. Defaults to the project you are standing in.",
                .In = ParamIn::Body},
               OutParam(),
           },
       .Example = "zorv export reports --report-type cost --format csv --out ./reports/",
       .Corpus = "#288, #257, #299"},
      {.Noun = "export",
       .Verb = "cut",
       .Method = "POST",
       .Path = "/v1/exports/cut",
       .Family = Family::Download,
       .Credits = Credits::Policy,
       .Summary = "Write the assembled cut of your movie to a folder.",
       .Params =
           {
               {.Name = "scope",
                .Help = "How much of the movie to assemble — the whole thing, an act, a "
                        "sequence.",
                .In = ParamIn::Body},
               {.Name = "confirm",
                .Type = ParamType::Bool,
                .Help = "Say yes to spending credits if any shot has to be re-rendered to make "
                        "this cut.",
                .In = ParamIn::Local},
               OutParam(),
           },
       .Example = "zorv export cut --scope act2 --confirm --out ./cut/",
       .Corpus = "#270, #271",
       .Note = "Stitching the cut together is cheap, but a shot that has to be re-rendered to "
               "fit is not — so this refuses to spend without --confirm. Run `zorv reframe "
               "check` or `zorv estimate` first to find out which side of that line you are on."},
      {.Noun = "export",
       .Verb = "blender-package",
       .Method = "POST",
       .Path = "/v1/exports/blender-package",
       .Family = Family::Download,
       .Summary = "Write a Blender package of your set, characters, cameras, and motion capture.",
       .Params =
           {
               {.Name = "include",
                .Type = ParamType::List,
                .Enum = {"set", "characters", "cameras", "mocap"},
                .Help = "Which parts to put in the package.",
                .In = ParamIn::Body},
               {.Name = "setId", .Help = "The set to package, by id.", .In = ParamIn::Body},
               {.Name = "projectId",
                .Help = "Which movie to pull from. Defaults to the project you are standing in.",
                .In = ParamIn::Body},
               OutParam(),
           },
       .Example = "zorv export blender-package --set-id set_01H8N4 --include set,cameras --out "
                  "./blender/",
       .Corpus = "#274"},
  };
}

}  // namespace zorv::routes
