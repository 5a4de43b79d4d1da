// The command line: the input is split into arguments at NUL or newline and goes through the
// parser, the route lookup of dispatch, positional binding and flag binding over the real
// route table, as far as a run gets before it signs in or sends anything. Every refusal must
// be a usage error (exit 2) that renders; nothing may crash or throw.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_text.h"
#include "base/syntax_error.h"
#include "check.h"
#include "cli/dispatch.h"
#include "command/bind_args.h"
#include "command/bind_flags.h"
#include "command/kind.h"
#include "command/parse.h"
#include "command/refusals.h"
#include "routes/route.h"
#include "ui/error_text.h"
#include "ui/help.h"

namespace {

using namespace zorv;

std::vector<std::string> SplitArgs(std::string_view in) {
  std::vector<std::string> args;
  size_t start = 0;
  for (size_t i = 0; i <= in.size(); ++i) {
    if (i == in.size() || in[i] == '\0' || in[i] == '\n') {
      args.emplace_back(in.substr(start, i - start));
      start = i + 1;
    }
  }
  return args;
}

// A JSON flag given as @path reads that file. Only plain names in the working folder are let
// through, so the fuzzer cannot make it read /dev/zero or a large file of the machine.
bool ReadsOutsideScratch(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    auto at = a.find('@');
    if (at != std::string::npos && a.find('/', at) != std::string::npos) return true;
  }
  return false;
}

// The words after the command, the route's refusal or binding, as `run` does it for a route
// of the service.
Err BindRoute(const command::Parsed& p, const routes::Route& r, size_t commandWords) {
  if (!r.blocked.empty()) return command::ErrBlocked(r);
  if (r.family == routes::Family::kLocal)
    return {};  // login, logout, status: they act on this machine
  std::vector<std::string> rest(p.words.begin() + static_cast<std::ptrdiff_t>(commandWords),
                                p.words.end());
  auto args = command::BindArgs(rest, r);
  if (!args) return args.error();
  ZORV_FUZZ_CHECK(*args == rest);
  auto b = command::BindFlags(p.flags, p.repeated, r, *args);
  if (!b) return b.error();
  ZORV_FUZZ_CHECK(b->body.is_object());
  ZORV_FUZZ_CHECK(b->local.is_object());
  // What execute makes of the bound values before it sends them.
  (void)CompactJSON(b->body);
  for (const auto& [name, values] : b->query) ZORV_FUZZ_CHECK(!values.empty());
  return {};
}

// Dispatch of Main, from the Parsed words to a help screen, a refusal or a bound route.
Err Dispatch(const command::Parsed& p) {
  const auto& words = p.words;
  if (words.empty()) return {};
  if (words[0] == "version" || words[0] == "help" || words[0] == "routes") return {};
  const auto nounRoutes = routes::VerbsFor(words[0]);
  if (nounRoutes.empty()) {
    ZORV_FUZZ_CHECK(command::RouteFor(p) == nullptr);
    return ErrUnknownCommand(words[0], routes::Commands(), routes::Nouns());
  }
  const routes::Route* r = nullptr;
  size_t commandWords = 1;
  if (nounRoutes.size() == 1 && nounRoutes[0]->verb.empty()) {
    r = nounRoutes[0];
  } else if (words.size() == 1) {
    (void)ui::NounHelpText(words[0], nounRoutes);
    return {};
  } else {
    r = routes::Lookup(words[0], words[1]);
    commandWords = 2;
    if (r == nullptr) {
      ZORV_FUZZ_CHECK(command::RouteFor(p) == nullptr);
      return ErrUnknownCommand(words[0] + " " + words[1], routes::Commands(), routes::Nouns());
    }
  }
  // The global-flag export asks the same question of the parse.
  ZORV_FUZZ_CHECK(command::RouteFor(p) == r);
  if (p.help) {
    (void)ui::HelpText(*r);
    return {};
  }
  return BindRoute(p, *r, commandWords);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> args =
      SplitArgs(std::string_view(reinterpret_cast<const char*>(data), size));
  if (ReadsOutsideScratch(args)) return 0;
  fuzz::NoThrow("parse and bind", [&] {
    Err e;
    if (auto p = command::Parse(args)) {
      (void)cli::Wants(args, "--json");
      (void)command::ClaimedByRoute(*p, "--mode");
      e = Dispatch(*p);
    } else {
      e = p.error();
    }
    if (!e) return;
    // A refusal of the command line is a usage error, told and classified like one.
    ZORV_FUZZ_CHECK(As<SyntaxError>(e) != nullptr);
    ZORV_FUZZ_CHECK(command::ExitCodeOf(e) == 2);
    (void)ui::ErrorText(e, /*verbose=*/false);
  });
  return 0;
}
