// RenderError of Writer: every failure of a run, printed once, in the form its kind asks for.
#include <algorithm>

#include "api/envelope.h"
#include "base/json_text.h"
#include "shared/auth/provider.h"
#include "ui/format.h"
#include "ui/syntax_error.h"
#include "ui/writer.h"

namespace zorv::ui {

namespace {

// With --json and a body present, the body is printed raw and nothing else is added. Otherwise the
// text is the message, the remedy wrapped at 74 columns with a two-space indent, details only when
// verbose and the details are a non-empty object, and the request id.
void renderServiceError(const Writer& w, const api::Error& se) {
  if (w.JSON && !se.Body.empty()) {
    w.Raw(se.Body);
    return;
  }
  std::string text = fmt::format("\n✗ {}\n", se.Message);
  if (!se.Remedy.empty()) text += fmt::format("\n  {}\n", wrap(se.Remedy, 74, "  "));
  if (w.Verbose && se.Details.is_object() && !se.Details.empty()) {
    text += "\n  details:\n";
    // nlohmann's object keeps its keys in ascending byte order already.
    for (const auto& [k, v] : se.Details.items()) {
      text += fmt::format("    {}: {}\n", k, DefaultForm(v));
    }
  }
  // The request id is shown for any status of 500 or more, and for other errors only when verbose.
  if (!se.RequestID.empty() && (se.Status >= 500 || w.Verbose)) {
    text += fmt::format("\n  request id: {}\n", se.RequestID);
  }
  text += "\n";
  Writer::Show(w.err, text);
}

}  // namespace

// Syntax errors render themselves and service errors get their own layout. The remaining kinds are
// matched against known error values in turn, and anything else falls back to just its message.
void Writer::RenderError(const Err& e) const {
  if (const auto* syn = As<SyntaxError>(e)) {
    syn->Render(*this);
    return;
  }
  if (const auto* se = As<api::Error>(e)) {
    renderServiceError(*this, *se);
    return;
  }
  if (Is(e, ErrCancelled)) {
    Errf("\n✗ Stopped.\n\n");
  } else if (Is(e, shared::auth::ErrNotAuthenticated)) {
    Errf("\n✗ You're not signed in to ZORV.\n\n  Run `zorv login`, or set ZORV_API_KEY.\n\n");
  } else if (Is(e, api::ErrDownload)) {
    Errf(
        "\n✗ {}\n\n  ZORV answered fine — it's the download link that didn't.\n  The link may "
        "have expired: run the command again to get a fresh one.\n\n",
        e.Message());
  } else if (Is(e, api::ErrUnreachable)) {
    Errf(
        "\n✗ {}\n\n  Check your connection, or --api-url if you meant to point somewhere "
        "else.\n\n",
        e.Message());
  } else {
    Errf("\n✗ {}\n\n", e.Message());
  }
}

}  // namespace zorv::ui
