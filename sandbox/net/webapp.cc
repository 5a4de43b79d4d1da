/*
 * Runs the browser half of the sandbox sign-in on two routes. GET /oauth/cli/authorize vets the
 * client, the redirect URI and the PKCE fields. It then either mints a code at once under
 * auto-approve, or stores the request in pending_ under a random id and serves a page whose form
 * posts that id back. POST takes the stored request out by id, once only, and redirects the
 * browser to its loopback URI with a code from Tokens::MintCode or error=access_denied, echoing
 * any state.
 */
#include "sandbox/net/webapp.h"

#include <fmt/format.h>
#include <httplib.h>

#include <cctype>

#include "sandbox/helpers.h"

namespace zorv::sandbox {

namespace {

// Long enough to read the page and decide; a forgotten tab's request is dropped after it.
constexpr std::chrono::minutes kPendingLife{10};
// Caps pending_ so sign-in links opened and never answered can't grow it without bound; Remember
// enforces it.
constexpr std::size_t kMaxPending = 256;

// Percent-encodes everything but letters, digits and -_.~, and writes a space as '+': "a b/"
// becomes "a+b%2F".
std::string FormEscape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// The page carries the sign-in's secrets in its URL and asks for a decision: it is never
// cached, never framed by another site, and never leaks its address onwards.
void SendPage(httplib::Response& res, int status, std::string_view title, std::string_view body) {
  res.status = status;
  res.set_header("cache-control", "no-store");
  res.set_header("referrer-policy", "no-referrer");
  res.set_header("x-frame-options", "DENY");
  res.set_header("content-security-policy", "frame-ancestors 'none'");
  res.set_content(Page(title, body), "text/html; charset=utf-8");
}

// The program that asked for the sign-in, as the request names it. It is display text that
// anyone can put in a link, so only the two known names are shown; anything else is no name.
std::string_view AskingProgram(const httplib::Request& req) {
  const std::string program = req.get_param_value("program");
  for (std::string_view known : {"zorv", "zorv-mcp"}) {
    if (program == known) return known;
  }
  return "";
}

// The command that starts a sign-in, for the page to name: the one that asked, or either.
std::string LoginCommand(std::string_view program) {
  if (program.empty()) return "<code>zorv login</code> or <code>zorv-mcp login</code>";
  return fmt::format("<code>{} login</code>", EscapeHTML(program));
}

void RefusePage(httplib::Response& res, std::string_view why, std::string_view program = "") {
  SendPage(res, 400, "Sign-in failed",
           fmt::format("<p>{}</p>\n<p>Run {} again.</p>", EscapeHTML(why), LoginCommand(program)));
}

// Sends no body; the browser follows Location. no-store and no-referrer keep the URL, which
// carries the code or error, out of caches and Referer headers.
void Redirect(httplib::Response& res, int status, const std::string& to) {
  res.status = status;
  res.set_header("Location", to);
  res.set_header("cache-control", "no-store");
  res.set_header("referrer-policy", "no-referrer");
}

// An S256 challenge is the unpadded base64url of a 32-byte SHA-256, which is 43 characters from
// the base64url alphabet; anything else is refused before a code is bound to it.
bool ValidChallenge(std::string_view c) {
  if (c.size() != 43) return false;
  for (unsigned char ch : c) {
    if (!std::isalnum(ch) && ch != '-' && ch != '_') return false;
  }
  return true;
}

}  // namespace

bool LoopbackRedirect(std::string_view uri) {
  constexpr std::string_view kScheme = "http://";
  if (uri.substr(0, kScheme.size()) != kScheme) return false;
  std::string_view rest = uri.substr(kScheme.size());
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos || rest.substr(slash) != "/callback") return false;
  std::string_view authority = rest.substr(0, slash);
  const auto colon = authority.rfind(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view host = authority.substr(0, colon), port = authority.substr(colon + 1);
  if (host != "127.0.0.1" && host != "localhost" && host != "[::1]") return false;
  if (port.empty() || port.size() > 5 || port.front() == '0') return false;
  int n = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return n <= 65535;
}

// Appends with '?', relying on redirectUri having no query; every URI passed here has passed
// LoopbackRedirect. Fields come out in name order, so {state: "x y", code: "c"} gives
// ?code=c&state=x+y.
std::string RedirectWith(std::string_view redirectUri,
                         const std::map<std::string, std::string>& fields) {
  std::string out(redirectUri);
  char sep = '?';
  for (const auto& [name, value] : fields) {
    out += sep + FormEscape(name) + "=" + FormEscape(value);
    sep = '&';
  }
  return out;
}

WebApp::WebApp(Tokens& tokens, bool autoApprove) : tokens_(tokens), autoApprove_(autoApprove) {}

// Expired entries are pruned on each insert. If the map is still full, the entry with the lowest
// id in key order is dropped, which need not be the oldest.
std::string WebApp::Remember(Pending p) {
  std::string id = RandomHex(16);
  std::lock_guard lock(mu_);
  const auto now = std::chrono::steady_clock::now();
  std::erase_if(pending_, [now](const auto& kv) { return kv.second.expires <= now; });
  if (pending_.size() >= kMaxPending) pending_.erase(pending_.begin());
  p.expires = now + kPendingLife;
  pending_[id] = std::move(p);
  return id;
}

// The entry is removed even when it has expired, so an id answers at most once; an expired one
// yields false.
bool WebApp::Take(const std::string& id, Pending& out) {
  std::lock_guard lock(mu_);
  auto it = pending_.find(id);
  if (it == pending_.end()) return false;
  out = std::move(it->second);
  pending_.erase(it);
  return out.expires > std::chrono::steady_clock::now();
}

void WebApp::Mount(httplib::Server& app) {
  app.Get("/oauth/cli/authorize", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string redirectUri = req.get_param_value("redirect_uri");
    const std::string_view program = AskingProgram(req);
    // Until the client and its redirect URI check out, nothing may be sent to that URI.
    if (req.get_param_value("client_id") != kClientID) {
      return RefusePage(res, "This sign-in link is for an app the sandbox doesn't know.", program);
    }
    if (!LoopbackRedirect(redirectUri)) {
      return RefusePage(res,
                        "This sign-in link would send you somewhere other than zorv on "
                        "this machine.",
                        program);
    }
    // From here on the client's state is echoed on every redirect, errors included.
    const std::string state = req.get_param_value("state");
    std::map<std::string, std::string> back;
    if (!state.empty()) back["state"] = state;
    const std::string challenge = req.get_param_value("code_challenge");
    // These errors go back to the redirect URI rather than to a page, since that URI has already
    // been checked.
    if (req.get_param_value("response_type") != "code") {
      back["error"] = "unsupported_response_type";
      return Redirect(res, 302, RedirectWith(redirectUri, back));
    }
    if (req.get_param_value("code_challenge_method") != "S256" || !ValidChallenge(challenge)) {
      back["error"] = "invalid_request";
      return Redirect(res, 302, RedirectWith(redirectUri, back));
    }
    if (autoApprove_) {
      back["code"] = tokens_.MintCode(challenge, redirectUri);
      return Redirect(res, 302, RedirectWith(redirectUri, back));
    }
    // expires is left empty here; Remember sets it.
    const std::string id = Remember({challenge, redirectUri, state, {}});
    SendPage(res, 200, "Sign in to ZORV",
             fmt::format("<p><strong>zorv-mcp</strong> (used by <code>zorv</code> and "
                         "<code>zorv-mcp</code>) wants to act for <strong>{}</strong>.</p>\n"
                         "<p>Approve only if you just ran {} on this machine. You'll be sent "
                         "back to <code>{}</code>.</p>\n"
                         "<form method=\"post\" action=\"/oauth/cli/authorize\">\n"
                         "<input type=\"hidden\" name=\"request\" value=\"{}\">\n"
                         "<button type=\"submit\" id=\"approve\" name=\"decision\" "
                         "value=\"approve\">Approve</button>\n"
                         "<button type=\"submit\" id=\"decline\" name=\"decision\" "
                         "value=\"decline\">Decline</button>\n</form>",
                         EscapeHTML(kAccount), LoginCommand(program), EscapeHTML(redirectUri), id));
  });
  app.Post("/oauth/cli/authorize", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string decision = req.get_param_value("decision");
    // Checked before Take, so a bad decision value leaves the pending request still answerable.
    if (decision != "approve" && decision != "decline") {
      return RefusePage(res, "Choose Approve or Decline.");
    }
    Pending p;
    if (!Take(req.get_param_value("request"), p)) {
      return RefusePage(res, "This sign-in request has expired or was already answered.");
    }
    std::map<std::string, std::string> back;
    if (!p.state.empty()) back["state"] = p.state;
    if (decision == "approve") {
      back["code"] = tokens_.MintCode(p.challenge, p.redirectUri);
    } else {
      back["error"] = "access_denied";
    }
    // 303 makes the browser follow with a GET to the callback instead of repeating the POST.
    Redirect(res, 303, RedirectWith(p.redirectUri, back));
  });
}

}  // namespace zorv::sandbox
