/*
 * Answers the MCP resource requests: it reads back downloaded files, reads a shot or a scene by
 * id, and completes shot and scene ids. The constructor looks up once which tools the Caller's
 * catalogue can reach, and those pointers and the files_ flag decide what Templates lists, what
 * Read accepts and what Complete offers. Read dispatches on the uri's prefix. Shot and scene uris
 * go to ReadThrough, which calls a get tool through the Caller and turns its tool result into
 * resource contents. File uris go to ReadFile, which opens the file through the Fences of the
 * download root it lies under. Every refusal made here is returned as a ResourceAnswer with a
 * nonzero code.
 */
#include "mcp/resources.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "base/base64.h"
#include "base/json_text.h"
#include "base/read_file.h"
#include "mcp/bounded.h"
#include "mcp/jsonrpc.h"
#include "mcp/names.h"
#include "mcp/roots.h"
#include "mcp/route_traits.h"
#include "routes/route.h"
#include "transfer/media_type.h"

namespace zorv::mcp {

namespace {

// The templates are listed by Templates and also compared verbatim with ref.uri in Complete, so a
// client must send them back unchanged to get completions.
constexpr std::string_view kShotTemplate = "zorv://shot/{shotId}";
constexpr std::string_view kSceneTemplate = "zorv://scene/{sceneId}";
constexpr std::string_view kShotPrefix = "zorv://shot/";
constexpr std::string_view kScenePrefix = "zorv://scene/";
// The service's longest page: one list call is what completion costs.
constexpr int64_t kCompletionPage = 200;

// A code of 0 marks success, so the caller answers with result rather than an error.
ResourceAnswer Ok(json result) { return {std::move(result), 0, "", nullptr}; }

// Failed leaves result null; data defaults to null, so only NotFound and the internal error in
// ReadThrough attach a uri.
ResourceAnswer Failed(int code, std::string message, json data = nullptr) {
  return {nullptr, code, std::move(message), std::move(data)};
}

// Both the reason and the uri pass through Shown with a bound of 1024, so a long uri cannot swell
// the error.
ResourceAnswer NotFound(const std::string& uri, std::string_view why) {
  return Failed(kResourceNotFound, "Resource not found: " + Shown(why, 1024),
                {{"uri", Shown(uri, 1024)}});
}

ResourceAnswer BadParams(std::string_view why) {
  return Failed(kInvalidParams, "Invalid params: " + std::string(why));
}

// Media types whose bytes are text a client can show as it is, when they are valid UTF-8.
bool TextType(std::string_view type) {
  // Matching is by prefix, so parameters pass: text/plain; charset=utf-8 matches here, and
  // application/json; charset=utf-8 matches below.
  if (type.substr(0, 5) == "text/") return true;
  for (std::string_view t : {"application/json", "application/xml", "application/x-subrip",
                             "application/yaml", "image/svg+xml"}) {
    if (type.substr(0, t.size()) == t) return true;
  }
  return false;
}

// The ids in a list's envelope, in order: every "id" that is a string, found without
// recursion and bounded, so a hostile reply costs no more than its size.
std::vector<std::string> IdsIn(const json& v, std::string_view prefix) {
  std::vector<std::string> out;
  // An explicit stack replaces recursion, so deeply nested JSON cannot exhaust the call stack.
  std::vector<const json*> todo = {&v};
  // Collection ends once 10000 ids are found, even if nodes are left on the stack.
  while (!todo.empty() && out.size() < 10000) {
    const json* cur = todo.back();
    todo.pop_back();
    if (cur->is_array()) {
      // Items are pushed last to first so they pop first to last, which keeps ids from an array in
      // document order.
      for (auto it = cur->rbegin(); it != cur->rend(); ++it) todo.push_back(&*it);
    } else if (cur->is_object()) {
      if (auto id = cur->find("id"); id != cur->end() && id->is_string()) {
        const auto& s = id->get_ref<const std::string&>();
        // Only ids starting with the prefix count; with prefix shot_, shot_01H8N4 is kept and
        // scene_01H8N4 is dropped, and an empty prefix keeps every string id.
        if (s.compare(0, prefix.size(), prefix) == 0) out.push_back(s);
      }
      for (auto it = cur->begin(); it != cur->end(); ++it) {
        // Only arrays and objects are pushed, since scalars hold no nested ids; an object's
        // children are pushed in order and so are visited last to first.
        if (it.value().is_structured()) todo.push_back(&it.value());
      }
    }
  }
  return out;
}

// Whether the list's envelope says a next page is left: {"next": {"cursor": …}}.
bool MoreLeft(const json& envelope) {
  // A non-object envelope, or a next whose cursor is missing or not a string, means no more pages.
  if (!envelope.is_object()) return false;
  auto next = envelope.find("next");
  return next != envelope.end() && next->is_object() && next->contains("cursor") &&
         (*next)["cursor"].is_string();
}

// Every template says text/plain because ReadThrough answers with the get tool's text under that
// type.
json Template(std::string_view uri, std::string name, std::string title, std::string description) {
  return {{"uriTemplate", std::string(uri)},
          {"name", std::move(name)},
          {"title", std::move(title)},
          {"description", std::move(description)},
          {"mimeType", "text/plain"}};
}

}  // namespace

// The catalogue is consulted only here; the stored pointers serve every later request, so what is
// offered is fixed at construction.
Resources::Resources(Caller& caller) : caller_(caller) {
  const Catalogue& cat = caller_.Tools();
  for (const auto& r : routes::All()) {
    if (WritesFiles(r) && cat.Reachable(ToolName(r)) != nullptr) files_ = true;
  }
  shots_ = cat.Reachable("shot_get");
  scenes_ = cat.Reachable("scene_get");
  shotList_ = cat.Reachable("shot_list");
  sceneList_ = cat.Reachable("scene_list");
}

// Always empty: downloaded files are reached through the resource_link blocks that tool results
// carry.
json Resources::List() const { return {{"resources", json::array()}}; }

json Resources::Templates() const {
  json out = json::array();
  if (shots_ != nullptr) {
    out.push_back(Template(kShotTemplate, "shot", "A shot",
                           "One shot by its id, like shot_01H8N4, as shot_get answers."));
  }
  if (scenes_ != nullptr) {
    out.push_back(Template(kSceneTemplate, "scene", "A scene",
                           "One scene by its id, like scene_01H8N4, as scene_get answers."));
  }
  return {{"resourceTemplates", std::move(out)}};
}

ResourceAnswer Resources::Read(Context& ctx, const json& params) {
  auto u = params.find("uri");
  // A missing or non-string uri is a bad request, not a missing resource.
  if (u == params.end() || !u->is_string()) return BadParams("resources/read needs a uri");
  const std::string uri = u->get<std::string>();
  const std::string_view v = uri;
  if (v.substr(0, kShotPrefix.size()) == kShotPrefix && shots_ != nullptr) {
    return ReadThrough(ctx, uri, *shots_, "shotId", uri.substr(kShotPrefix.size()));
  }
  if (v.substr(0, kScenePrefix.size()) == kScenePrefix && scenes_ != nullptr) {
    return ReadThrough(ctx, uri, *scenes_, "sceneId", uri.substr(kScenePrefix.size()));
  }
  if (v.substr(0, 7) == "file://" && files_) return ReadFile(uri);
  return NotFound(uri,
                  "this server reads only the files it downloaded and, where offered, "
                  "zorv://shot/{shotId} and zorv://scene/{sceneId}.");
}

ResourceAnswer Resources::ReadFile(const std::string& uri) const {
  const std::string path = PathOfFileURI(uri);
  // An empty path means PathOfFileURI did not accept the uri.
  if (path.empty()) return NotFound(uri, "that is not a file uri of this computer.");
  // The root the path lies in decides; outside all of them, the current root's refusal says why.
  const auto used = caller_.FencesUsed();
  const Fences* in = used.front().get();
  // The first fence whose download root contains the path is used; when none does, the first of
  // FencesUsed stays, so its OpenDownloaded refusal explains why.
  for (const auto& f : used) {
    if (Inside(f->downloadRoot, path)) {
      in = f.get();
      break;
    }
  }
  auto opened = in->OpenDownloaded(path);
  if (!opened) return NotFound(uri, opened.error().Message());
  const int fd = opened->fd.get();
  struct stat st;
  // The size is taken from the open descriptor, the same file that is then read.
  if (::fstat(fd, &st) != 0) return NotFound(uri, std::strerror(errno));
  // A file over the limit is refused whole, never truncated; for example a 7 MiB file is refused
  // with its size and the 6 MiB cap.
  if (st.st_size > kMaxResourceBytes) {
    return NotFound(uri, fmt::format("the file is {} bytes, more than the {} MiB a read gives.",
                                     st.st_size, kMaxResourceBytes >> 20));
  }
  auto read = ReadOpenFile(fd, opened->path, kMaxResourceBytes);
  if (!read) return NotFound(uri, read.error().Message());
  std::string bytes = std::move(*read);
  // The media type comes from the opened path, not from the uri.
  const std::string type = transfer::ContentType(opened->path);
  json content = {{"uri", uri}, {"mimeType", type}};
  // Text whose escapes in JSON would make it longer than the largest base64 goes as base64.
  int64_t escaped = 0;
  // Counts the JSON-escaped length: newline, tab, return, quote and backslash take two bytes,
  // other control bytes six, everything else one; for example a, newline, 0x01 gives 1 + 2 + 6 =
  // 9.
  for (unsigned char c : bytes) {
    const bool shortEscape = c == '\n' || c == '\t' || c == '\r' || c == '"' || c == '\\';
    escaped += shortEscape ? 2 : c < 0x20 ? 6 : 1;
  }
  // Text is sent only when the type is textual, its escaped length fits within the base64 length
  // of the largest file (6 MiB / 3 * 4 = 8 MiB), and it is valid UTF-8; otherwise the bytes go as
  // base64 in blob.
  if (TextType(type) && escaped <= kMaxResourceBytes / 3 * 4 && IsUTF8(bytes)) {
    content["text"] = std::move(bytes);
  } else {
    content["blob"] = Base64(bytes);
  }
  return Ok({{"contents", json::array({std::move(content)})}});
}

ResourceAnswer Resources::ReadThrough(Context& ctx, const std::string& uri, const Tool& tool,
                                      const std::string& arg, const std::string& id) {
  // The get tool is called through the Caller with the one id argument, so a read costs what that
  // tool call costs.
  json result = caller_.Call(ctx, tool, {{arg, id}}, nullptr);
  std::string text;
  // Only the first content block's text is used; a missing or empty content leaves the text empty.
  if (auto c = result.find("content"); c != result.end() && c->is_array() && !c->empty()) {
    text = (*c)[0].value("text", "");
  }
  if (result.value("isError", false)) {
    const json& err = result["structuredContent"]["error"];
    // A missing or non-object error gives an empty kind, which falls to the internal-error answer.
    const std::string kind = err.is_object() ? err.value("kind", "") : "";
    // An id the service refuses (unknown, malformed) is not found; the rest (signed out,
    // unreachable) is said as it is, in the tool's words.
    if (kind == "refused" || kind == "usage") return NotFound(uri, text);
    return Failed(kInternalError, Shown(text, 2048), {{"uri", uri}});
  }
  return Ok(
      {{"contents", json::array({{{"uri", uri}, {"mimeType", "text/plain"}, {"text", text}}})}});
}

ResourceAnswer Resources::Complete(Context& ctx, const json& params) {
  auto ref = params.find("ref");
  auto arg = params.find("argument");
  // Both ref and argument must be objects; anything else is invalid params.
  if (ref == params.end() || !ref->is_object() || arg == params.end() || !arg->is_object()) {
    return BadParams("completion/complete needs a ref and an argument");
  }
  const json name = arg->value("name", json());
  const json value = arg->value("value", json());
  if (!name.is_string() || !value.is_string()) {
    return BadParams("the argument needs a name and a value, both text");
  }
  const std::string type = ref->value("type", "");
  const std::string uri = ref->value("uri", "");
  const Tool* list = nullptr;
  std::string_view prefix;
  // A template is completed only when ref.uri equals it exactly, the argument name matches its
  // variable and its get tool is reachable; the list tool is then used as found.
  if (type == "ref/resource" && uri == kShotTemplate && name == "shotId" && shots_ != nullptr) {
    list = shotList_;
    prefix = "shot_";
  } else if (type == "ref/resource" && uri == kSceneTemplate && name == "sceneId" &&
             scenes_ != nullptr) {
    list = sceneList_;
    prefix = "scene_";
  } else if (type != "ref/resource" && type != "ref/prompt") {
    return BadParams("ref.type is ref/resource or ref/prompt");
  }
  json completion = {{"values", json::array()}, {"total", 0}, {"hasMore", false}};
  if (list == nullptr) return Ok({{"completion", std::move(completion)}});
  // One page of at most kCompletionPage ids is fetched; completion never asks for a further page.
  json listed = caller_.Call(ctx, *list, {{"limit", kCompletionPage}}, nullptr);
  if (listed.value("isError", false)) {
    std::string text = listed["content"][0].value("text", "");
    return Failed(kInternalError, Shown(text, 2048));
  }
  // A result without structuredContent gives an empty object, and so no ids.
  const json envelope = listed.value("structuredContent", json::object());
  const std::string& typed = value.get_ref<const std::string&>();
  size_t total = 0;
  for (const auto& id : IdsIn(envelope, prefix)) {
    // Matching is by case-sensitive prefix of what was typed; an empty value matches every id.
    if (id.compare(0, typed.size(), typed) != 0) continue;
    ++total;
    // All matches are counted, but only the first kMaxCompletions are offered, each bounded by
    // Shown at 256.
    if (completion["values"].size() < kMaxCompletions)
      completion["values"].push_back(Shown(id, 256));
  }
  completion["total"] = total;
  // hasMore is true when matches were dropped or the service has another page; for example 150
  // matches give 100 values, total 150 and hasMore true.
  completion["hasMore"] = total > kMaxCompletions || MoreLeft(envelope);
  return Ok({{"completion", std::move(completion)}});
}

}  // namespace zorv::mcp
