/*
 * Renders a failure for the terminal by its kind, tested in a fixed order: usage error, service
 * error, cancellation, missing sign-in, failed download link, unreachable service, then the bare
 * message. FailureOutput picks the streams: under JSON a service error with a body passes that
 * body through on standard output, and everything else goes through ErrorText to standard error.
 */
#include "ui/error_text.h"

#include <fmt/format.h>

#include "api/envelope.h"
#include "base/json_text.h"
#include "shared/auth/provider.h"
#include "ui/format.h"
#include "ui/reply.h"

namespace zorv::ui {

namespace {

constexpr int kTextWidth = 74;

std::string ServiceErrorText(const api::Error& se, bool verbose) {
  std::string text = fmt::format("\n✗ {}\n", se.message);
  if (!se.remedy.empty()) text += fmt::format("\n  {}\n", Wrap(se.remedy, kTextWidth, "  "));
  if (verbose && se.details.is_object() && !se.details.empty()) {
    text += "\n  details:\n";
    // nlohmann's object keeps its keys in ascending byte order already.
    for (const auto& [k, v] : se.details.items()) {
      text += fmt::format("    {}: {}\n", k, DefaultForm(v));
    }
  }
  // The request id shows for server-side failures (status 500 and up) even without verbose, so a
  // 404 carrying an id prints it only when verbose is set.
  if (!se.requestId.empty() && (se.status >= 500 || verbose)) {
    text += fmt::format("\n  request id: {}\n", se.requestId);
  }
  return text + "\n";
}

}  // namespace

std::string SyntaxErrorText(const SyntaxError& e) {
  std::string text = fmt::format("✗ {}\n", e.wrong);
  if (!e.suggest.empty()) text += fmt::format("\n  Did you mean {}?\n", e.suggest);
  if (!e.expected.empty()) text += fmt::format("\n  {}\n", Wrap(e.expected, kTextWidth, "  "));
  if (!e.fix.empty()) text += fmt::format("\n{}\n", Indent(e.fix, "      "));
  return text + "\n";
}

std::string ErrorText(const Err& e, bool verbose) {
  // Order decides which text wins: an error that is both a usage error and a service error renders
  // as usage, and one that is both a download failure and unreachable gets the download text.
  if (const auto* syn = As<SyntaxError>(e)) return SyntaxErrorText(*syn);
  if (const auto* se = As<api::Error>(e)) return ServiceErrorText(*se, verbose);
  if (Is(e, kErrCancelled)) return "\n✗ Stopped.\n\n";
  if (Is(e, shared::auth::kErrNotAuthenticated)) {
    return "\n✗ You're not signed in to ZORV.\n\n  Run `zorv login`, or set ZORV_API_KEY.\n\n";
  }
  if (Is(e, api::kErrDownload)) {
    return fmt::format(
        "\n✗ {}\n\n  ZORV answered fine — it's the download link that didn't.\n  The link may "
        "have expired: run the command again to get a fresh one.\n\n",
        e.Message());
  }
  if (Is(e, api::kErrUnreachable)) {
    return fmt::format(
        "\n✗ {}\n\n  Check your connection, or --api-url if you meant to point somewhere "
        "else.\n\n",
        e.Message());
  }
  return fmt::format("\n✗ {}\n\n", e.Message());
}

Streams FailureOutput(const Err& e, bool json, bool verbose) {
  // A usage error is never a service reply, even when one sits beneath it.
  if (const auto* se = As<api::Error>(e);
      json && se != nullptr && !se->body.empty() && As<SyntaxError>(e) == nullptr) {
    return {.out = std::string(TrimmedBody(se->body)) + "\n", .err = ""};
  }
  return {.out = "", .err = ErrorText(e, verbose)};
}

}  // namespace zorv::ui
