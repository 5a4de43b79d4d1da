// Reply data on the terminal: any input through RenderData, and the document it reads through
// the one-value formatter and, as the data of a reply, through the writer in text and --json
// mode. Rendering never throws and the raw and the decoded entry points agree. On the way, the
// reply reader is held to the general JSON reader it stands in for: same document, same
// refusals, apart from the two differences it documents (NUL bytes and nesting depth).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/envelope.h"
#include "base/json_read.h"
#include "check.h"
#include "terminal/writer.h"
#include "ui/format.h"

using namespace zorv;
using nlohmann::json;

namespace {

// Same value and the same number kinds all the way down (== alone equates 1 and 1.0).
bool Identical(const json& a, const json& b) {
  std::vector<std::pair<const json*, const json*>> todo{{&a, &b}};
  while (!todo.empty()) {
    auto [x, y] = todo.back();
    todo.pop_back();
    if (x->type() != y->type() || x->size() != y->size()) return false;
    if (x->is_object()) {
      for (auto ix = x->begin(), iy = y->begin(); ix != x->end(); ++ix, ++iy) {
        if (ix.key() != iy.key()) return false;
        todo.emplace_back(&*ix, &*iy);
      }
    } else if (x->is_array()) {
      for (size_t i = 0; i < x->size(); ++i) todo.emplace_back(&(*x)[i], &(*y)[i]);
    } else if (*x != *y) {
      return false;
    }
  }
  return true;
}

size_t Depth(const json& root) {
  size_t deepest = 0;
  std::vector<std::pair<const json*, size_t>> todo{{&root, 0}};
  while (!todo.empty()) {
    auto [v, d] = todo.back();
    todo.pop_back();
    if (!v->is_structured()) continue;
    deepest = std::max(deepest, d + 1);
    for (const auto& child : *v) todo.emplace_back(&child, d + 1);
  }
  return deepest;
}

void CheckReaderAgrees(std::string_view raw, const json& got) {
  // The general reader stops at a NUL byte as if the text ended there.
  if (raw.find('\0') != std::string_view::npos) return;
  const json want = json::parse(raw, nullptr, /*allow_exceptions=*/false);
  if (want.is_discarded()) {
    ZORV_FUZZ_CHECK(got.is_discarded());
  } else if (Depth(want) > kMaxJSONDepth) {
    ZORV_FUZZ_CHECK(got.is_discarded());
  } else {
    ZORV_FUZZ_CHECK(!got.is_discarded());
    ZORV_FUZZ_CHECK(Identical(got, want));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  fuzz::NoThrow("rendering", [&] {
    const std::string text = ui::RenderData(raw);
    const json v = ReadJSON(raw);
    CheckReaderAgrees(raw, v);
    if (v.is_discarded()) {
      ZORV_FUZZ_CHECK(text.empty());
      return;
    }
    ZORV_FUZZ_CHECK(text == ui::RenderDecoded(v));
    (void)ui::Scalar(v);
    if (v.is_object()) {
      (void)ui::FirstString(v, {"title", "name", "label", "id"});
      for (const auto& [key, value] : v.items()) {
        (void)ui::Humanize(key);
        (void)ui::Scalar(value);
      }
    }

    api::Response resp{.status = 200, .body = std::string(raw), .envelope = {}};
    resp.envelope.data = v;
    if (v.is_object()) {
      resp.envelope.summary = ui::FirstString(v, {"summary"});
      resp.envelope.links = v;
      resp.envelope.next = v;
    }
    for (bool jsonMode : {false, true}) {
      const terminal::Writer w{.out = nullptr, .err = nullptr, .jsonMode = jsonMode};
      w.Render(resp);
    }
  });
  return 0;
}
