// UPLOAD and DOWNLOAD: asking for an upload link, finalizing an asset against its checksum,
// handing out download links for assets and for the files every export makes, and the commands
// that take an uploaded file in (script, notes, motion capture, b-roll).
#include <fmt/format.h>

#include <algorithm>

#include "base/json_text.h"
#include "sandbox/handlers/call.h"
#include "sandbox/handlers/groups.h"
#include "sandbox/handlers/inputs.h"
#include "sandbox/handlers/lookup.h"
#include "sandbox/helpers.h"
#include "sandbox/model/credits.h"
#include "sandbox/model/links.h"

namespace zorv::sandbox {

namespace {

// 64 << 30 bytes is 64 GiB. The check is a strict greater-than, so exactly 64 GiB is accepted.
constexpr int64_t kMaxUpload = int64_t{64} << 30;

// Accepts exactly the form sha256sum prints; upper-case hex is rejected.
bool IsLowerHex64(const std::string& s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Any state other than "ready" answers 409 and points at finalize.
Result<Asset*> ReadyAsset(State& st, const std::string& id) {
  auto it = st.assets.find(id);
  if (it == st.assets.end()) return NotFound(id);
  if (it->second.state != "ready") {
    return Fail(409, "asset_not_ready", fmt::format("{} isn't finished uploading.", id),
                fmt::format("Finish it with `zorv asset finalize {}`.", id));
  }
  return &it->second;
}

Result<Out> UploadRequest(Ctx& c) {
  const json& in = c.call.in;
  // sizeBytes is read as a signed 64-bit integer; only the upper bound is checked here.
  int64_t size = in["sizeBytes"].get<int64_t>();
  if (size > kMaxUpload) {
    return Fail(400, "file_too_large", "ZORV takes files up to 64 GiB.",
                "Split the file, or send a smaller version.", {{"sizeBytes", size}});
  }
  Asset a;
  a.id = c.st.NewId("asset");
  a.filename = Str(in, "filename");
  a.contentType =
      Str(in, "contentType").empty() ? "application/octet-stream" : Str(in, "contentType");
  a.kind = Str(in, "kind");
  // The asset stays awaiting_upload until bytes reach the upload link, and Finalize refuses it
  // until then.
  a.state = "awaiting_upload";
  a.sizeBytes = size;
  // The asset is stored before the link is made, so the upload token always refers to an existing
  // id.
  c.st.assets[a.id] = a;
  std::string token = c.links.NewUpload(a.id, size);
  Out out;
  out.summary = fmt::format("Send the bytes of {} to the upload link.", a.filename);
  out.data = {{"assetId", a.id},
              {"uploadUrl", fmt::format("{}/links/upload/{}", c.apiBase, token)},
              {"expiresIn", c.opt.linkTTL}};
  return out;
}

Result<Out> Finalize(Ctx& c) {
  const std::string& id = c.call.ids[0];
  auto it = c.st.assets.find(id);
  if (it == c.st.assets.end()) return NotFound(id);
  Asset& a = it->second;
  // Only the waiting state is refused. An asset that is already ready can be finalized again and
  // answers the same way.
  if (a.state == "awaiting_upload") {
    return Fail(409, "upload_incomplete", fmt::format("The bytes of {} haven't arrived.", id),
                "Send the file to the upload link first; `zorv asset upload` does both.");
  }
  // The checksum is optional. Without one, the asset becomes ready unverified.
  if (c.call.in.contains("checksum")) {
    std::string sum = Str(c.call.in, "checksum");
    if (!IsLowerHex64(sum)) {
      return Fail(400, "invalid_value", "checksum should be 64 lower-case hex digits.",
                  "It is the SHA-256 of the file, as `sha256sum` prints it.");
    }
    // The hash is computed once from the stored content and cached in sha256. Big assets are not
    // hashed here and compare against whatever sha256 already holds.
    if (a.sha256.empty() && !a.big) a.sha256 = SHA256Hex(a.content);
    if (sum != a.sha256) {
      return Fail(400, "checksum_mismatch", "The bytes that arrived don't match that checksum.",
                  "The file changed or broke on the way. Upload it again.",
                  {{"assetId", id}, {"checksum", sum}});
    }
  }
  a.state = "ready";
  Out out;
  out.summary = fmt::format("{} is in ZORV as {}.", a.filename, a.id);
  out.data = {{"assetId", a.id},
              {"sizeBytes", a.big ? c.st.knobs.largeFileBytes : a.sizeBytes},
              {"contentType", a.contentType},
              {"filename", a.filename},
              {"kind", a.kind},
              {"state", "ready"}};
  return out;
}

// Turns the files of an answer into download links: the "assets" member of the envelope.
void Attach(Ctx& c, Out& out, std::vector<DownloadItem> items) {
  json assets = json::array();
  for (auto& item : items) {
    // The entry reads the item's fields before the item is moved into the link table on the next
    // line; swapping the order would read moved-from strings.
    json entry = {{"assetId", item.assetId}, {"filename", item.filename}, {"kind", item.kind}};
    entry["url"] =
        fmt::format("{}/links/download/{}", c.apiBase, c.links.NewDownload(std::move(item)));
    assets.push_back(std::move(entry));
  }
  // Attach replaces any summary and data already in out, so callers set credits or warnings after
  // calling it.
  out.summary = assets.empty() ? "No files to hand out."
                               : fmt::format("{} ready to download.", Count(assets.size(), "file"));
  out.data = {{"files", assets.size()}, {"expiresIn", c.opt.linkTTL}};
  out.assets = std::move(assets);
}

Result<Out> AssetDownload(Ctx& c) {
  std::vector<DownloadItem> items;
  // Every asset must be ready. The first one that isn't aborts the call before any link is made.
  for (const auto& id : List(c.call.in, "assetIds")) {
    auto a = ReadyAsset(c.st, id);
    if (!a) return a.error();
    // The bytes field stays empty because the download is served from the stored asset.
    items.push_back({id, (*a)->filename, (*a)->contentType, (*a)->kind, ""});
  }
  Out out;
  Attach(c, out, std::move(items));
  return out;
}

DownloadItem Made(std::string filename, std::string type, std::string kind, std::string bytes) {
  // An empty assetId marks a generated file whose bytes travel inside the item itself.
  return {"", std::move(filename), std::move(type), std::move(kind), std::move(bytes)};
}

// The shots an export covers: the ones it names, else every shot of the project.
Result<std::vector<const json*>> ExportShots(Ctx& c) {
  auto ids = Targets(c);
  if (!ids) return ids.error();
  std::vector<const json*> out;
  auto project = ProjectOf(c);
  if (!project) return project.error();
  if (ids->empty()) {
    // With no targets and a project other than the main one, the list is empty, and the export
    // answers "No files to hand out."
    if (*project != kMainProject) return out;
    for (const auto& s : c.st.movie.shots) out.push_back(&s);
    return out;
  }
  for (const auto& id : *ids) {
    auto s = NeedShot(c.st, id);
    if (!s) return s.error();
    out.push_back(*s);
  }
  return out;
}

std::string Clock(int64_t ms, char sep) {
  // For example, 3723004 ms is 1 hour, 62 % 60 = 2 minutes, 3723 % 60 = 3 seconds and 4 ms, which
  // gives "01:02:03,004" with the SRT separator. Hours do not wrap.
  return fmt::format("{:02d}:{:02d}:{:02d}{}{:03d}", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                     sep, ms % 1000);
}

Result<std::vector<DownloadItem>> ShotFiles(Ctx& c, std::string_view what) {
  auto shots = ExportShots(c);
  if (!shots) return shots.error();
  std::vector<DownloadItem> items;
  json missing = json::array();
  // The skip flag is onlyRendered for videos and onlyExisting otherwise; it only matters for
  // videos and first frames.
  bool skip = c.call.in.value(what == "video" ? "onlyRendered" : "onlyExisting", false);
  // kind picks which prompt layer is exported and names the file. It defaults to the video prompt.
  std::string kind = Str(c.call.in, "kind").empty() ? "video" : Str(c.call.in, "kind");
  for (const json* s : *shots) {
    std::string id = (*s)["id"];
    if (what == "firstFrame" || what == "video") {
      bool have =
          what == "video" ? (*s)["renderState"] == "rendered" : (*s)["hasFirstFrame"].get<bool>();
      // Shots lacking the file are collected rather than failed one by one, so the error can list
      // every one of them.
      if (!have) {
        if (!skip) missing.push_back(id);
        continue;
      }
      items.push_back(what == "video" ? Made(id + ".mp4", "video/mp4", "video",
                                             fmt::format("ZORV sandbox render of {}\n", id))
                                      : Made(id + ".png", "image/png", "firstFrame", TinyPNG()));
    } else if (what == "prompt") {
      items.push_back(Made(fmt::format("{}.{}.txt", id, kind), "text/plain", "prompt",
                           (*s)["prompts"].value(kind, "") + "\n"));
    } else if (what == "storyboard") {
      items.push_back(Made(id + "-board.png", "image/png", "storyboard", TinyPNG()));
    } else {
      items.push_back(
          Made(id + ".yaml", "text/yaml", "artifact",
               fmt::format("id: {}\nnumber: {}\nscene: {}\naspectRatio: \"{}\"\n", id,
                           (*s)["number"].get<int64_t>(), (*s)["sceneId"].get<std::string>(),
                           (*s)["aspectRatio"].get<std::string>())));
    }
  }
  // Any missing shot fails the whole export: no partial set of links is handed out.
  if (!missing.empty()) {
    bool video = what == "video";
    return Fail(409, video ? "not_rendered" : "first_frame_missing",
                fmt::format("{} {}.", Count(missing.size(), "shot"),
                            video ? "haven't been rendered" : "have no first frame yet"),
                video ? "--only-rendered skips them."
                      : "--only-existing skips them; `zorv batch create --operation "
                        "firstFrame.generate` makes them.",
                {{"ids", missing}});
  }
  return items;
}

std::string ScriptText(const State& st, const std::vector<std::string>& only) {
  std::string out = "THE LONG NIGHT\n\n";
  for (const auto& sc : st.movie.scenes) {
    // An empty list means every scene. The output follows movie order, not the order of the list.
    if (!only.empty() &&
        std::find(only.begin(), only.end(), sc["id"].get_ref<const std::string&>()) == only.end())
      continue;
    out += fmt::format("{}. {}\n\n{}\n\n", sc["number"].get<int64_t>(),
                       sc["heading"].get<std::string>(), sc["text"].get<std::string>());
  }
  return out;
}

std::string Captions(const State& st, const std::string& format) {
  std::string out = format == "vtt" ? "WEBVTT\n\n" : "";
  int n = 0;
  for (const auto& v : st.ShotViews()) {
    std::string line = v["prompts"].value("dialogue", "");
    // Only shots with a dialogue prompt make cues, so cue numbers count those shots alone,
    // starting at 1.
    if (line.empty()) continue;
    // SRT separates milliseconds with a comma and VTT with a dot.
    char sep = format == "vtt" ? '.' : ',';
    out += fmt::format("{}\n{} --> {}\n{}\n\n", ++n, Clock(v["startMs"].get<int64_t>(), sep),
                       Clock(v["endMs"].get<int64_t>(), sep), line);
  }
  return out;
}

Result<std::vector<DownloadItem>> ProjectFiles(Ctx& c, std::string_view what) {
  const json& in = c.call.in;
  std::string format = Str(in, "format");
  std::vector<DownloadItem> items;
  if (what == "script") {
    // Every scene id is checked before anything is built, so one unknown id fails the export.
    for (const auto& id : List(in, "sceneIds")) {
      if (auto s = NeedScene(c.st, id); !s) return s.error();
    }
    if (format.empty()) format = "txt";
    items.push_back(Made("the-long-night." + format, "text/plain", "script",
                         ScriptText(c.st, List(in, "sceneIds"))));
  } else if (what == "captions") {
    if (format.empty()) format = "srt";
    auto langs = List(in, "langs");
    if (langs.empty()) langs = {"en"};
    for (const auto& lang : langs) {
      // Each language gets the same caption text; only the file name differs.
      items.push_back(Made(fmt::format("captions.{}.{}", lang, format), "text/plain", "captions",
                           Captions(c.st, format)));
    }
  } else if (what == "interchange") {
    static const std::map<std::string, std::string> kExt = {{"edl", "edl"},
                                                            {"premiereXml", "xml"},
                                                            {"shotList", "csv"},
                                                            {"callSheet", "txt"},
                                                            {"archive", "zip"}};
    std::string body;
    // Every interchange format gets the same body, one "number,id,durationMs" line per shot. The
    // format only picks the file extension.
    for (const auto& s : c.st.movie.shots) {
      body += fmt::format("{},{},{}\n", s["number"].get<int64_t>(), s["id"].get<std::string>(),
                          s["durationMs"].get<int64_t>());
    }
    items.push_back(Made("the-long-night." + kExt.at(format), "text/plain", format, body));
  } else if (what == "report") {
    if (format.empty()) format = "csv";
    std::string type = Str(in, "reportType");
    items.push_back(
        Made(fmt::format("{}.{}", type, format), "text/plain", "report",
             fmt::format("report,{}\nshots,{}\nscenes,{}\nbalance,{}\n", type,
                         c.st.movie.shots.size(), c.st.movie.scenes.size(), c.st.balance)));
  } else {  // the Blender package
    auto include = List(in, "include");
    // Defaults to the set and cameras parts of set_01H8N4, which must exist. Any part other than
    // set, cameras or mocap is written as characters.blend.
    if (include.empty()) include = {"set", "cameras"};
    std::string set = Str(in, "setId").empty() ? "set_01H8N4" : Str(in, "setId");
    if (auto s = NeedSet(c.st, set); !s) return s.error();
    for (const auto& part : include) {
      std::string name = part == "set"       ? set + ".blend"
                         : part == "cameras" ? "cameras.json"
                         : part == "mocap"   ? "mocap.bvh"
                                             : "characters.blend";
      items.push_back(Made(name, "application/octet-stream", part,
                           fmt::format("ZORV sandbox {} for {}\n", part, set)));
    }
  }
  return items;
}

Result<Out> ExportCut(Ctx& c) {
  const std::string& ratio = c.st.FindProject(c.st.project)->aspectRatio;
  int64_t remake = 0;
  // Each shot whose aspect ratio differs from the project's costs one reframe. For example, 3 such
  // shots cost three times the unit cost of reframe.generate.
  for (const auto& s : c.st.movie.shots) {
    if (s["aspectRatio"] != ratio) ++remake;
  }
  int64_t cost = remake * UnitCost("reframe.generate", json::object());
  // The balance is checked before anything is charged. A zero cost charges nothing but still
  // returns a credits block.
  if (Err e = CheckBalance(c.st, cost)) return e;
  int64_t before = c.st.balance;
  if (cost > 0) c.st.Charge(cost, "cut.assemble", "export cut");
  Out out;
  Attach(c, out,
         {Made("the-long-night-cut.mp4", "video/mp4", "cut",
               fmt::format("ZORV sandbox cut, scope {}\n", Str(c.call.in, "scope")))});
  out.credits = CreditsBlock(cost, cost, before, c.st.balance);
  return out;
}

template <class F>
Handler Exporter(F files) {
  // The files function is copied into the handler. Its errors pass through unchanged, and its
  // items go to Attach.
  return [files](Ctx& c) -> Result<Out> {
    auto items = files(c);
    if (!items) return items.error();
    Out out;
    Attach(c, out, std::move(*items));
    return out;
  };
}

Result<Out> TakeIn(Ctx& c, const char* prefix, std::string summary, json extra) {
  std::string asset = Str(c.call.in, "assetId");
  // The uploaded file must be finalized before it can be taken in.
  if (auto a = ReadyAsset(c.st, asset); !a) return a.error();
  std::string id = c.st.NewId(prefix);
  json thing = c.call.in;
  thing["id"] = id;
  // The extra fields are applied last, so they override same-named keys from the input.
  thing.update(extra);
  c.st.movie.things[id] = thing;
  Out out;
  // summary is a format string whose {} receives the new id, so it is formatted at runtime.
  out.summary = fmt::format(fmt::runtime(summary), id);
  out.data = thing;
  return out;
}

Result<Out> ScriptImport(Ctx& c) {
  if (auto a = ReadyAsset(c.st, Str(c.call.in, "assetId")); !a) return a.error();
  Out out;
  // Only seedNew mode costs credits, 50; every other mode, including none, is free.
  int64_t cost = Str(c.call.in, "mode") == "seedNew" ? 50 : 0;
  if (Err e = CheckBalance(c.st, cost)) return e;
  int64_t before = c.st.balance;
  if (cost > 0) c.st.Charge(cost, "script.expand", Str(c.call.in, "assetId"));
  out.credits = CreditsBlock(cost, cost, before, c.st.balance);
  out.summary = "Read the script: 5 scenes and 5 characters.";
  // The counts come from the movie as it stands; mode reads back as "merge" when none was given.
  out.data = {{"assetId", Str(c.call.in, "assetId")},
              {"scenesFound", c.st.movie.scenes.size()},
              {"charactersFound", c.st.movie.characters.size()},
              {"mode", Str(c.call.in, "mode").empty() ? "merge" : Str(c.call.in, "mode")}};
  return out;
}

}  // namespace

void AddFileHandlers(HandlerMap& m) {
  m["asset upload"] = UploadRequest;
  m["asset finalize"] = Finalize;
  m["asset download"] = AssetDownload;
  m["export first-frames"] = Exporter([](Ctx& c) { return ShotFiles(c, "firstFrame"); });
  m["export videos"] = Exporter([](Ctx& c) { return ShotFiles(c, "video"); });
  m["export prompts"] = Exporter([](Ctx& c) { return ShotFiles(c, "prompt"); });
  m["export storyboards"] = Exporter([](Ctx& c) { return ShotFiles(c, "storyboard"); });
  m["export artifacts"] = Exporter([](Ctx& c) -> Result<std::vector<DownloadItem>> {
    // diffAgainst only has to name a known version; the files exported are the same as without it.
    std::string against = Str(c.call.in, "diffAgainst");
    if (!against.empty() && std::none_of(c.st.versions.begin(), c.st.versions.end(),
                                         [&](const Version& v) { return v.id == against; })) {
      return NotFound(against);
    }
    return ShotFiles(c, "artifact");
  });
  m["export script"] = Exporter([](Ctx& c) { return ProjectFiles(c, "script"); });
  m["export captions"] = Exporter([](Ctx& c) { return ProjectFiles(c, "captions"); });
  m["export interchange"] = Exporter([](Ctx& c) { return ProjectFiles(c, "interchange"); });
  m["export reports"] = Exporter([](Ctx& c) { return ProjectFiles(c, "report"); });
  m["export blender-package"] = Exporter([](Ctx& c) { return ProjectFiles(c, "blender"); });
  m["export cut"] = ExportCut;
  m["script import"] = ScriptImport;
  m["note import"] = [](Ctx& c) {
    return TakeIn(c, "note", "The notes are in as {}: 3 items to act on.", {{"items", 3}});
  };
  m["mocap add-source"] = [](Ctx& c) {
    return TakeIn(c, "mocap", "The footage is parked as {}.", {{"state", "parked"}});
  };
  m["broll add"] = [](Ctx& c) {
    return TakeIn(c, "broll", "The clip is in the b-roll pool as {}.", {{"placed", false}});
  };
}

}  // namespace zorv::sandbox
