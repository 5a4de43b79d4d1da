// The UPLOAD group: putting the user's files into the service. Only `asset upload` reads the
// local disk; every other entry attaches a file that is already up there, by asset id.
#include "routes/groups.h"
#include "routes/route.h"

namespace zorv::routes {

std::vector<Route> UploadGroup() {
  return {
      {.Noun = "asset",
       .Verb = "upload",
       .Method = "POST",
       .Path = "/v1/assets/uploads",
       .Args = {"path"},
       .Family = Family::Upload,
       .Summary = "Send a file from your computer into ZORV and get back an id you can attach "
                  "anywhere.",
       .Params =
           {
               {.Name = "kind",
                .Help = "What the file is for, like \"outfit\". Leave it off to send it as a "
                        "plain file.",
                .In = ParamIn::Body},
               {.Name = "projectId",
                .Help = "Which movie it belongs to. Defaults to the project you are standing in.",
                .In = ParamIn::Body},
               {.Name = "contentType",
                .Help = "The file's type, if you want to state it instead of letting it be read "
                        "off the file.",
                .In = ParamIn::Body},
           },
       .Example = "zorv asset upload ./outfits/red_coat.png --kind outfit",
       .Corpus = "all",
       .Note = "This is the only command that reads your disk. Everything else takes the id it "
               "hands back, so your folder names stay on your machine.",
       .LocalPath = true},
      {.Noun = "asset",
       .Verb = "finalize",
       .Method = "POST",
       .Path = "/v1/assets/{id}/finalize",
       .Args = {"assetId"},
       .Family = Family::Upload,
       .Summary = "Finish an upload so ZORV commits the file and reads its size and length.",
       .Params =
           {
               {.Name = "checksum",
                .Help = "The checksum of the bytes you sent, so we can prove they arrived whole.",
                .In = ParamIn::Body},
           },
       .Example = "zorv asset finalize asset_01H8N4 --checksum "
                  "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       .Corpus = "all"},
      {.Noun = "script",
       .Verb = "import",
       .Method = "POST",
       .Path = "/v1/scripts/import",
       .Family = Family::Upload,
       .Credits = Credits::Policy,
       .Summary = "Turn an uploaded script into scenes and characters.",
       .Params =
           {
               {.Name = "assetId",
                .Required = true,
                .Help = "The uploaded script file, from `zorv asset upload`.",
                .In = ParamIn::Body},
               {.Name = "format",
                .Enum = {"fdx", "pdf", "txt"},
                .Help = "The script's format, if you want to state it rather than let it be "
                        "detected.",
                .In = ParamIn::Body},
               {.Name = "mode",
                .Enum = {"seedNew", "merge"},
                .Help = "seedNew starts the movie from this script; merge folds it into the "
                        "scenes you already have.",
                .In = ParamIn::Body},
           },
       .Example = "zorv script import --asset-id asset_01H8N4 --format fdx --mode seedNew",
       .Corpus = "#212, #233",
       .Note = "Reading the script and breaking it into scenes is free. Asking us to expand the "
               "story from it is the part that costs credits."},
      {.Noun = "script",
       .Verb = "splice",
       .Method = "POST",
       .Path = "/v1/scripts/splice",
       .Family = Family::Upload,
       .Summary = "Drop a fragment of script into the movie at the scene you name and renumber "
                  "around it.",
       .Params =
           {
               {.Name = "assetId",
                .Required = true,
                .Help = "The uploaded fragment, from `zorv asset upload`.",
                .In = ParamIn::Body},
               {.Name = "afterScene",
                .Help = "The scene the fragment goes after, by id.",
                .In = ParamIn::Body},
               {.Name = "beforeScene",
                .Help = "The scene the fragment goes before, by id, if you would rather name "
                        "that one.",
                .In = ParamIn::Body},
           },
       .Example = "zorv script splice --asset-id asset_01H8N4 --after-scene scene_01H8N4",
       .Corpus = "#203",
       .Note = "Splicing renumbers the scenes and shots after the insert, so any numbers you "
               "wrote down beforehand no longer point where you think. The ids do not move."},
      {.Noun = "note",
       .Verb = "import",
       .Method = "POST",
       .Path = "/v1/notes/import",
       .Family = Family::Upload,
       .Summary = "Bring producer, continuity, or legal notes in as something you can act on.",
       .Params =
           {
               {.Name = "assetId",
                .Required = true,
                .Help = "The uploaded notes file, from `zorv asset upload`.",
                .In = ParamIn::Body},
               {.Name = "kind",
                .Enum = {"producer", "continuity", "legal"},
                .Help = "Whose notes these are: the producer's, continuity's, or legal's.",
                .In = ParamIn::Body},
           },
       .Example = "zorv note import --asset-id asset_01H8N4 --kind continuity",
       .Corpus = "#236, #210"},
      {.Noun = "shot",
       .Verb = "set-first-frame",
       .Method = "PUT",
       .Path = "/v1/shots/{id}/first-frame",
       .Args = {"shotId"},
       .Family = Family::Upload,
       .Summary = "Pin an image you supplied as a shot's first frame.",
       .Params =
           {
               {.Name = "assetId",
                .Required = true,
                .Help = "The uploaded image, from `zorv asset upload`.",
                .In = ParamIn::Body},
           },
       .Example = "zorv shot set-first-frame shot_01H8N4 --asset-id asset_01H8N4",
       .Corpus = "#245, #247",
       .Note = "Attaching an image you already have is free. It is only making one that costs "
               "credits."},
      {.Noun = "character",
       .Verb = "create",
       .Method = "POST",
       .Path = "/v1/characters",
       .Family = Family::Upload,
       .Summary = "Add a character to your movie.",
       .Params =
           {
               {.Name = "name",
                .Required = true,
                .Help = "The character's name, as the script spells it.",
                .In = ParamIn::Body},
               {.Name = "projectId",
                .Help = "Which movie they belong to. Defaults to the project you are standing "
                        "in.",
                .In = ParamIn::Body},
           },
       .Example = "zorv character create --name Jane",
       .Corpus = "#228"},
      {.Noun = "character",
       .Verb = "add-sheet",
       .Method = "POST",
       .Path = "/v1/characters/{id}/sheet",
       .Args = {"characterId"},
       .Family = Family::Upload,
       .Summary = "Give a character face references so we can learn their look.",
       .Params =
           {
               {.Name = "assetIds",
                .Type = ParamType::List,
                .Required = true,
                .Help = "The uploaded face images, in the order you want them kept.",
                .In = ParamIn::Body},
           },
       .Example = "zorv character add-sheet char_jane --asset-ids asset_01H8N4,asset_01H8N5",
       .Corpus = "#228",
       .Note = "The order you pass is the order we keep — nothing is sorted or de-duplicated, "
               "because \"use the third file\" only means something if the third file stays "
               "third."},
      {.Noun = "character",
       .Verb = "add-outfit",
       .Method = "POST",
       .Path = "/v1/characters/{id}/outfits",
       .Args = {"characterId"},
       .Family = Family::Upload,
       .Summary = "Turn an image of clothing into a named outfit the character can wear.",
       .Params =
           {
               {.Name = "assetId",
                .Required = true,
                .Help = "The uploaded image of the outfit, from `zorv asset upload`.",
                .In = ParamIn::Body},
               {.Name = "name",
                .Help = "What to call the outfit, like \"prom dress\".",
                .In = ParamIn::Body},
           },
       .Example = "zorv character add-outfit char_jane --asset-id asset_01H8N4 --name "
                  "\"prom dress\"",
       .Corpus = "#228, #246, #243",
       .Note = "The character does not have to be in the photo — a picture of the garment on "
               "its own is enough."},
      {.Noun = "set",
       .Verb = "add-reference",
       .Method = "POST",
       .Path = "/v1/sets/{id}/references",
       .Args = {"setId"},
       .Family = Family::Upload,
       .Summary = "Attach a plate, a look, or a mood-board image to a set.",
       .Params =
           {
               {.Name = "assetId",
                .Required = true,
                .Help = "The uploaded image, from `zorv asset upload`.",
                .In = ParamIn::Body},
               {.Name = "role",
                .Enum = {"plate", "look", "moodBoard"},
                .Help = "What the image is for: a background plate, a look to match, or mood.",
                .In = ParamIn::Body},
           },
       .Example = "zorv set add-reference set_01H8N4 --asset-id asset_01H8N4 --role plate",
       .Corpus = "#244"},
      {.Noun = "project",
       .Verb = "set-brand-kit",
       .Method = "POST",
       .Path = "/v1/projects/{id}/brand-kit",
       .Args = {"projectId"},
       .Family = Family::Upload,
       .Summary = "Give a movie its brand: logo, colors, type, and the rules that keep them "
                  "intact.",
       .Params =
           {
               {.Name = "assetIds",
                .Type = ParamType::List,
                .Help = "The uploaded logo and type files, in the order you want them kept.",
                .In = ParamIn::Body},
               {.Name = "palette",
                .Type = ParamType::Json,
                .Help = "The brand colors, as JSON or @file.json.",
                .In = ParamIn::Body},
               {.Name = "brandLock",
                .Type = ParamType::Json,
                .Help = "The rules that say what must not be altered.",
                .In = ParamIn::Body},
           },
       .Example = "zorv project set-brand-kit proj_01H8N4 --asset-ids asset_01H8N4,asset_01H8N5 "
                  "--palette '{\"primary\":\"#1B2A41\",\"accent\":\"#F2C14E\"}'",
       .Corpus = "#298"},
      {.Noun = "set",
       .Verb = "set-blend",
       .Method = "POST",
       .Path = "/v1/sets/{id}/blend",
       .Args = {"setId"},
       .Family = Family::Upload,
       .Summary = "Attach the Blender file that is this set.",
       .Params =
           {
               {.Name = "assetId",
                .Required = true,
                .Help = "The uploaded .blend file, from `zorv asset upload`.",
                .In = ParamIn::Body},
           },
       .Example = "zorv set set-blend set_01H8N4 --asset-id asset_01H8N4"},
      {.Noun = "mocap",
       .Verb = "add-source",
       .Method = "POST",
       .Path = "/v1/mocap/sources",
       .Family = Family::Upload,
       .Summary = "Bring in raw body, face, or phone video for motion capture later.",
       .Params =
           {
               {.Name = "assetId",
                .Required = true,
                .Help = "The uploaded video, from `zorv asset upload`.",
                .In = ParamIn::Body},
               {.Name = "kind",
                .Enum = {"body", "face"},
                .Help = "Whether this footage is for the body or the face.",
                .In = ParamIn::Body},
           },
       .Example = "zorv mocap add-source --asset-id asset_01H8N4 --kind body",
       .Corpus = "#287",
       .Note = "This only parks the footage. Pulling the motion out of it is a render and costs "
               "credits."},
      {.Noun = "broll",
       .Verb = "add",
       .Method = "POST",
       .Path = "/v1/broll",
       .Family = Family::Upload,
       .Summary = "Add video to your b-roll pool, unplaced until you say where it goes.",
       .Params =
           {
               {.Name = "assetId",
                .Required = true,
                .Help = "The uploaded video, from `zorv asset upload`.",
                .In = ParamIn::Body},
               {.Name = "projectId",
                .Help = "Which movie it belongs to. Defaults to the project you are standing in.",
                .In = ParamIn::Body},
           },
       .Example = "zorv broll add --asset-id asset_01H8N4",
       .Corpus = "#226"},
  };
}

}  // namespace zorv::routes
