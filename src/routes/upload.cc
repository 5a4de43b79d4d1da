// The UPLOAD group: putting the user's files into the service. Only `asset upload` reads the
// local disk; every other entry attaches a file that is already up there, by asset id.
#include "routes/groups.h"
#include "routes/route.h"

namespace zorv::routes {

// Returns a new vector on each call. All() calls it once and moves these entries into the table
// after those of SelectGroup and before those of DownloadGroup, so their order here is their order
// in the table.
std::vector<Route> UploadGroup() {
  // Each entry is a Route built with designated initializers, which C++ requires in the order
  // Route declares its members; members left out keep their defaults. Only the first entry sets
  // localPath and takes a local path as its argument. Each entry whose path has an {id} lists
  // exactly one positional argument. The only kJson flags here are palette and brandLock of
  // project set-brand-kit, and shapes_test expects brandLock to accept an object or a list.
  return {
      {.noun = "asset",
       .verb = "upload",
       .method = "POST",
       .path = "/v1/assets/uploads",
       .args = {"path"},
       .family = Family::kUpload,
       .summary = "Send a file from your computer into ZORV and get back an id you can attach "
                  "anywhere.",
       .params =
           {
               {.name = "kind",
                .help = "What the file is for, like \"outfit\". Leave it off to send it as a "
                        "plain file.",
                .in = ParamIn::kBody},
               {.name = "projectId",
                .help = "Which movie it belongs to. Defaults to the project you are standing in.",
                .in = ParamIn::kBody},
               {.name = "contentType",
                .help = "The file's type, if you want to state it instead of letting it be read "
                        "off the file.",
                .in = ParamIn::kBody},
           },
       .example = "zorv asset upload ./outfits/red_coat.png --kind outfit",
       .corpus = "all",
       .note = "This is the only command that reads your disk. Everything else takes the id it "
               "hands back, so your folder names stay on your machine.",
       .localPath = true},
      {.noun = "asset",
       .verb = "finalize",
       .method = "POST",
       .path = "/v1/assets/{id}/finalize",
       .args = {"assetId"},
       .family = Family::kUpload,
       .summary = "Finish an upload so ZORV commits the file and reads its size and length.",
       .params =
           {
               {.name = "checksum",
                .help = "The checksum of the bytes you sent, so we can prove they arrived whole.",
                .in = ParamIn::kBody},
           },
       .example = "zorv asset finalize asset_01H8N4 --checksum "
                  "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       .corpus = "all"},
      {.noun = "script",
       .verb = "import",
       .method = "POST",
       .path = "/v1/scripts/import",
       .family = Family::kUpload,
       .credits = Credits::kPolicy,
       .summary = "Turn an uploaded script into scenes and characters.",
       .params =
           {
               {.name = "assetId",
                .required = true,
                .help = "The uploaded script file, from `zorv asset upload`.",
                .in = ParamIn::kBody},
               {.name = "format",
                .enumValues = {"fdx", "pdf", "txt"},
                .help = "The script's format, if you want to state it rather than let it be "
                        "detected.",
                .in = ParamIn::kBody},
               {.name = "mode",
                .enumValues = {"seedNew", "merge"},
                .help = "seedNew starts the movie from this script; merge folds it into the "
                        "scenes you already have.",
                .in = ParamIn::kBody},
           },
       .example = "zorv script import --asset-id asset_01H8N4 --format fdx --mode seedNew",
       .corpus = "#212, #233",
       .note = "Reading the script and breaking it into scenes is free. Asking us to expand the "
               "story from it is the part that costs credits."},
      {.noun = "script",
       .verb = "splice",
       .method = "POST",
       .path = "/v1/scripts/splice",
       .family = Family::kUpload,
       .summary = "Drop a fragment of script into the movie at the scene you name and renumber "
                  "around it.",
       .params =
           {
               {.name = "assetId",
                .required = true,
                .help = "The uploaded fragment, from `zorv asset upload`.",
                .in = ParamIn::kBody},
               {.name = "afterScene",
                .help = "The scene the fragment goes after, by id.",
                .in = ParamIn::kBody},
               {.name = "beforeScene",
                .help = "The scene the fragment goes before, by id, if you would rather name "
                        "that one.",
                .in = ParamIn::kBody},
           },
       .example = "zorv script splice --asset-id asset_01H8N4 --after-scene scene_01H8N4",
       .corpus = "#203",
       .note = "Splicing renumbers the scenes and shots after the insert, so any numbers you "
               "wrote down beforehand no longer point where you think. The ids do not move."},
      {.noun = "note",
       .verb = "import",
       .method = "POST",
       .path = "/v1/notes/import",
       .family = Family::kUpload,
       .summary = "Bring producer, continuity, or legal notes in as something you can act on.",
       .params =
           {
               {.name = "assetId",
                .required = true,
                .help = "The uploaded notes file, from `zorv asset upload`.",
                .in = ParamIn::kBody},
               {.name = "kind",
                .enumValues = {"producer", "continuity", "legal"},
                .help = "Whose notes these are: the producer's, continuity's, or legal's.",
                .in = ParamIn::kBody},
           },
       .example = "zorv note import --asset-id asset_01H8N4 --kind continuity",
       .corpus = "#236, #210"},
      {.noun = "shot",
       .verb = "set-first-frame",
       .method = "PUT",
       .path = "/v1/shots/{id}/first-frame",
       .args = {"shotId"},
       .family = Family::kUpload,
       .summary = "Pin an image you supplied as a shot's first frame.",
       .params =
           {
               {.name = "assetId",
                .required = true,
                .help = "The uploaded image, from `zorv asset upload`.",
                .in = ParamIn::kBody},
           },
       .example = "zorv shot set-first-frame shot_01H8N4 --asset-id asset_01H8N4",
       .corpus = "#245, #247",
       .note = "Attaching an image you already have is free. It is only making one that costs "
               "credits."},
      {.noun = "character",
       .verb = "create",
       .method = "POST",
       .path = "/v1/characters",
       .family = Family::kUpload,
       .summary = "Add a character to your movie.",
       .params =
           {
               {.name = "name",
                .required = true,
                .help = "The character's name, as the script spells it.",
                .in = ParamIn::kBody},
               {.name = "projectId",
                .help = "Which movie they belong to. Defaults to the project you are standing "
                        "in.",
                .in = ParamIn::kBody},
           },
       .example = "zorv character create --name Jane",
       .corpus = "#228"},
      {.noun = "character",
       .verb = "add-sheet",
       .method = "POST",
       .path = "/v1/characters/{id}/sheet",
       .args = {"characterId"},
       .family = Family::kUpload,
       .summary = "Give a character face references so we can learn their look.",
       .params =
           {
               {.name = "assetIds",
                .type = ParamType::kList,
                .required = true,
                .help = "The uploaded face images, in the order you want them kept.",
                .in = ParamIn::kBody},
           },
       .example = "zorv character add-sheet char_jane --asset-ids asset_01H8N4,asset_01H8N5",
       .corpus = "#228",
       .note = "The order you pass is the order we keep — nothing is sorted or de-duplicated, "
               "because \"use the third file\" only means something if the third file stays "
               "third."},
      {.noun = "character",
       .verb = "add-outfit",
       .method = "POST",
       .path = "/v1/characters/{id}/outfits",
       .args = {"characterId"},
       .family = Family::kUpload,
       .summary = "Turn an image of clothing into a named outfit the character can wear.",
       .params =
           {
               {.name = "assetId",
                .required = true,
                .help = "The uploaded image of the outfit, from `zorv asset upload`.",
                .in = ParamIn::kBody},
               {.name = "name",
                .help = "What to call the outfit, like \"prom dress\".",
                .in = ParamIn::kBody},
           },
       .example = "zorv character add-outfit char_jane --asset-id asset_01H8N4 --name "
                  "\"prom dress\"",
       .corpus = "#228, #246, #243",
       .note = "The character does not have to be in the photo — a picture of the garment on "
               "its own is enough."},
      {.noun = "set",
       .verb = "add-reference",
       .method = "POST",
       .path = "/v1/sets/{id}/references",
       .args = {"setId"},
       .family = Family::kUpload,
       .summary = "Attach a plate, a look, or a mood-board image to a set.",
       .params =
           {
               {.name = "assetId",
                .required = true,
                .help = "The uploaded image, from `zorv asset upload`.",
                .in = ParamIn::kBody},
               {.name = "role",
                .enumValues = {"plate", "look", "moodBoard"},
                .help = "What the image is for: a background plate, a look to match, or mood.",
                .in = ParamIn::kBody},
           },
       .example = "zorv set add-reference set_01H8N4 --asset-id asset_01H8N4 --role plate",
       .corpus = "#244"},
      {.noun = "project",
       .verb = "set-brand-kit",
       .method = "POST",
       .path = "/v1/projects/{id}/brand-kit",
       .args = {"projectId"},
       .family = Family::kUpload,
       .summary = "Give a movie its brand: logo, colors, type, and the rules that keep them "
                  "intact.",
       .params =
           {
               {.name = "assetIds",
                .type = ParamType::kList,
                .help = "The uploaded logo and type files, in the order you want them kept.",
                .in = ParamIn::kBody},
               {.name = "palette",
                .type = ParamType::kJson,
                .help = "The brand colors, as JSON or @file.json.",
                .in = ParamIn::kBody},
               {.name = "brandLock",
                .type = ParamType::kJson,
                .help = "The rules that say what must not be altered.",
                .in = ParamIn::kBody},
           },
       .example = "zorv project set-brand-kit proj_01H8N4 --asset-ids asset_01H8N4,asset_01H8N5 "
                  "--palette '{\"primary\":\"#1B2A41\",\"accent\":\"#F2C14E\"}'",
       .corpus = "#298"},
      {.noun = "set",
       .verb = "set-blend",
       .method = "POST",
       .path = "/v1/sets/{id}/blend",
       .args = {"setId"},
       .family = Family::kUpload,
       .summary = "Attach the Blender file that is this set.",
       .params =
           {
               {.name = "assetId",
                .required = true,
                .help = "The uploaded .blend file, from `zorv asset upload`.",
                .in = ParamIn::kBody},
           },
       .example = "zorv set set-blend set_01H8N4 --asset-id asset_01H8N4"},
      {.noun = "mocap",
       .verb = "add-source",
       .method = "POST",
       .path = "/v1/mocap/sources",
       .family = Family::kUpload,
       .summary = "Bring in raw body, face, or phone video for motion capture later.",
       .params =
           {
               {.name = "assetId",
                .required = true,
                .help = "The uploaded video, from `zorv asset upload`.",
                .in = ParamIn::kBody},
               {.name = "kind",
                .enumValues = {"body", "face"},
                .help = "Whether this footage is for the body or the face.",
                .in = ParamIn::kBody},
           },
       .example = "zorv mocap add-source --asset-id asset_01H8N4 --kind body",
       .corpus = "#287",
       .note = "This only parks the footage. Pulling the motion out of it is a render and costs "
               "credits."},
      {.noun = "broll",
       .verb = "add",
       .method = "POST",
       .path = "/v1/broll",
       .family = Family::kUpload,
       .summary = "Add video to your b-roll pool, unplaced until you say where it goes.",
       .params =
           {
               {.name = "assetId",
                .required = true,
                .help = "The uploaded video, from `zorv asset upload`.",
                .in = ParamIn::kBody},
               {.name = "projectId",
                .help = "Which movie it belongs to. Defaults to the project you are standing in.",
                .in = ParamIn::kBody},
           },
       .example = "zorv broll add --asset-id asset_01H8N4",
       .corpus = "#226"},
  };
}

}  // namespace zorv::routes
