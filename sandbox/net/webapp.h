// The sandbox web app's authorize page for the browser sign-in: checks the request, shows
// Approve and Decline, and sends the browser back to the tool's loopback redirect URI with a
// code or error=access_denied; with auto-approve at once, for scripts. Thread-safe.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "sandbox/net/tokens.h"

namespace httplib {
class Server;
}

namespace zorv::sandbox {

class WebApp {
 public:
  WebApp(Tokens& tokens, bool autoApprove);
  /// Registers GET and POST /oauth/cli/authorize, whose code is minted for the request's PKCE
  /// challenge; call before any catch-all route.
  void Mount(httplib::Server& app);

  /// A request the page was shown for, waiting for the user's answer.
  struct Pending {
    std::string challenge, redirectUri, state;
    std::chrono::steady_clock::time_point expires;
  };

 private:
  std::string Remember(Pending p);
  bool Take(const std::string& id, Pending& out);

  Tokens& tokens_;
  bool autoApprove_;
  std::mutex mu_;
  std::map<std::string, Pending> pending_;  // guarded by mu_
};

/// Whether `uri` is a place the authorize page may send a browser: plain http to a loopback
/// host with a port, at the path /callback, without a query or fragment.
bool LoopbackRedirect(std::string_view uri);

/// `redirectUri` with the fields appended as its query, form-encoded in name order.
std::string RedirectWith(std::string_view redirectUri,
                         const std::map<std::string, std::string>& fields);

}  // namespace zorv::sandbox
