#include "base/http.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>
#include <mutex>

#include "base/ascii.h"
#include "base/curl_loader.h"
#include "base/url.h"

namespace zorv::http {

const Err kErrInvalidRequest = NewErr("invalid HTTP request");
const Err kErrNoResponse = NewErr("no HTTP response");
const Err kErrBodyBroke = NewErr("the HTTP reply broke off");
const Err kErrReplyTooLarge = NewErr("the HTTP reply is too large");
const Err kErrLibrary = NewErr("libcurl is not usable");
const Err kErrBodyReadOnce = NewErr("the request body can be read only once");
const Err kErrRedirectRefused = NewErr("a redirect that is not followed");
const Err kErrTimedOut = NewErr("the HTTP request ran out of time");

BrokenBody::BrokenBody(std::string message, int httpStatus, bool timedOut)
    : ErrNode(std::move(message), timedOut ? std::vector<Err>{kErrBodyBroke, kErrTimedOut}
                                           : std::vector<Err>{kErrBodyBroke}),
      status(httpStatus) {}

namespace {

// How long an idle transfer goes between looking at the context and running what its waits
// carry along.
constexpr int kPollMillis = static_cast<int>(kWaitSlice.count());

// Headers that prove who the caller is; they never travel to another origin.
constexpr std::string_view kCredentialHeaders[] = {"authorization", "x-api-key", "cookie"};

// Start-up time matters, so libcurl is set up by the first request, never before.
void EnsureGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool IsToken(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  });
}

const std::string* FindHeader(const Headers& headers, std::string_view name) {
  for (const auto& [n, v] : headers) {
    if (EqualFoldASCII(n, name)) return &v;
  }
  return nullptr;
}

void EraseHeader(Headers& headers, std::string_view name) {
  std::erase_if(headers, [&](const auto& h) { return EqualFoldASCII(h.first, name); });
}

struct URLDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using URLHandle = std::unique_ptr<CURLU, URLDeleter>;

std::string UrlPart(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* out = nullptr;
  if (curl_url_get(u, part, &out, flags) != CURLUE_OK || out == nullptr) return "";
  std::string s(out);
  curl_free(out);
  return s;
}

Result<URLHandle> ParseUrl(std::string_view text) {
  EnsureGlobalInit();
  URLHandle u(curl_url());
  if (!u) return NewErr("out of memory");
  const std::string s(text);
  if (const CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, s.c_str(), 0); rc != CURLUE_OK) {
    return NewErr(fmt::format("invalid URL \"{}\": {}", url::Redact(text), curl_url_strerror(rc)));
  }
  return u;
}

bool WebScheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

Err CheckUrl(std::string_view text) {
  auto u = url::Parse(text);
  if (!u) {
    return NewErr(fmt::format("invalid URL \"{}\": {}", url::Redact(text), u.error().Message()));
  }
  if (!WebScheme(u->scheme)) {
    return NewErr(
        fmt::format("unsupported protocol scheme \"{}\" in \"{}\"", u->scheme, url::Redact(text)));
  }
  return {};
}

// One leg of a request: what is sent now, changed by each redirect.
struct Hop {
  std::string method;
  std::string url;
  Headers headers;
  const Body* body;
};

std::string Failure(const Hop& hop, std::string_view what) {
  return fmt::format("{} \"{}\": {}", hop.method, url::Redact(hop.url), what);
}

// A redirect that is not followed: no usable reply either.
Err Refused(std::string message) {
  return WrapAll({kErrRedirectRefused, kErrNoResponse}, std::move(message));
}

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What one transfer shares with libcurl's callbacks.
struct Transfer {
  Transfer(const Context& c, const Sink* s) : ctx(c), sink(s) {}
  const Context& ctx;
  const Sink* sink;  // null: the body is kept in memory
  const StreamBody* stream = nullptr;
  int64_t streamLeft = 0;
  Err sourceErr;
  int status = 0;
  bool headersDone = false;  // the final header block has ended, so the status is known
  Headers headers;
  std::string body;
  int64_t maxBody = kMaxBodyBytes;
  std::function<void(int64_t)> onBodyLength;
  Err callbackErr;       // why a callback stopped the transfer: the body's cap, or an exception
  bool decided = false;  // whether the sink wants this body has been settled
  bool keep = true;
  bool dropped = false;
  int64_t drained = 0;  // bytes of a dropped body read and thrown away
  Err sinkErr;
};

int ParseStatus(std::string_view statusLine) {
  const auto space = statusLine.find(' ');
  if (space == std::string_view::npos) return 0;
  int code = 0;
  for (char c : statusLine.substr(space + 1, 3)) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
    code = code * 10 + (c - '0');
  }
  return code;
}

// No exception may cross back into libcurl's C frames: each callback catches at its edge, keeps
// the failure in the transfer and returns the code that stops it.
Err Thrown() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return NewErr("out of memory while reading the reply");
  } catch (const std::exception& e) {
    return NewErr(e.what());
  } catch (...) {
    return NewErr("an unexpected failure inside the transfer");
  }
}

size_t ReadHeader(Transfer& t, char* data, size_t n) {
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // Each interim (1xx) reply starts a header block of its own; only the last one counts.
    t.headers.clear();
    t.headersDone = false;
    t.status = ParseStatus(line);
  } else if (line.empty()) {
    if (t.status >= 200) t.headersDone = true;
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos && !t.headersDone) {
    t.headers.emplace_back(std::string(Trim(line.substr(0, colon))),
                           std::string(Trim(line.substr(colon + 1))));
  }
  return n;
}

size_t OnHeader(char* data, size_t size, size_t count, void* userdata) {
  auto& t = *static_cast<Transfer*>(userdata);
  try {
    return ReadHeader(t, data, size * count);
  } catch (...) {
    t.callbackErr = Thrown();
    return 0;
  }
}

// Redirect replies are followed, so their bodies never reach the sink.
void Decide(Transfer& t) {
  t.decided = true;
  if (IsRedirect(t.status) && FindHeader(t.headers, "location") != nullptr) {
    t.keep = false;
    return;
  }
  t.keep = !t.sink->onStatus || t.sink->onStatus(t.status);
  t.dropped = !t.keep;
}

// Sizes the in-memory body from the reply's content-length, so a large reply is received
// without being copied as it grows. A length past the cap is not trusted up front.
void ReserveBody(Transfer& t) {
  constexpr uint64_t kCap = 64ull << 20;
  const std::string* length = FindHeader(t.headers, "content-length");
  if (length == nullptr) return;
  uint64_t n = 0;
  const auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), n);
  if (ec != std::errc() || end != length->data() + length->size() ||
      n > std::min<uint64_t>(kCap, static_cast<uint64_t>(t.maxBody))) {
    return;
  }
  if (t.onBodyLength) t.onBodyLength(static_cast<int64_t>(n));
  t.body.reserve(n);
}

size_t WriteBody(Transfer& t, char* data, size_t n) {
  if (t.sink == nullptr) {
    if (static_cast<uint64_t>(t.body.size()) + n > static_cast<uint64_t>(t.maxBody)) {
      t.callbackErr =
          Wrap(kErrReplyTooLarge, fmt::format("the reply is larger than {} MiB", t.maxBody >> 20));
      return CURL_WRITEFUNC_ERROR;
    }
    if (t.body.empty()) ReserveBody(t);
    t.body.append(data, n);
    return n;
  }
  if (!t.decided) Decide(t);
  if (t.dropped) {
    // Nobody wants it. A short body is read to its end so that the connection stays usable
    // for the next request; a long one is not worth the wait: stop reading it.
    constexpr int64_t kDrainLimit = 64 << 10;
    t.drained += static_cast<int64_t>(n);
    return t.drained <= kDrainLimit ? n : CURL_WRITEFUNC_ERROR;
  }
  if (!t.keep) return n;
  if (Err e = t.sink->write(std::string_view(data, n))) {
    t.sinkErr = std::move(e);
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

size_t OnWrite(char* data, size_t size, size_t count, void* userdata) {
  auto& t = *static_cast<Transfer*>(userdata);
  try {
    return WriteBody(t, data, size * count);
  } catch (...) {
    t.callbackErr = Thrown();
    return CURL_WRITEFUNC_ERROR;
  }
}

size_t ReadBody(Transfer& t, char* buf, size_t size, size_t count) {
  if (t.streamLeft <= 0) return 0;
  const size_t room = std::min(size * count, static_cast<size_t>(t.streamLeft));
  auto got = t.stream->read(buf, room);
  if (!got) {
    t.sourceErr = got.error();
    return CURL_READFUNC_ABORT;
  }
  if (*got == 0 || *got > room) {
    t.sourceErr = NewErr(fmt::format("the request body ended after {} of {} bytes",
                                     t.stream->length - t.streamLeft, t.stream->length));
    return CURL_READFUNC_ABORT;
  }
  t.streamLeft -= static_cast<int64_t>(*got);
  return *got;
}

size_t OnRead(char* buf, size_t size, size_t count, void* userdata) {
  auto& t = *static_cast<Transfer*>(userdata);
  try {
    return ReadBody(t, buf, size, count);
  } catch (...) {
    t.sourceErr = Thrown();
    return CURL_READFUNC_ABORT;
  }
}

int OnProgress(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(userdata);
  try {
    return t.ctx.Done() ? 1 : 0;
  } catch (...) {
    t.callbackErr = Thrown();
    return 1;
  }
}

// An easy handle and a multi handle, which holds the connection cache. Used by one request at a
// time; between requests it rests in the pool with its connections still open.
struct Handles {
  CURL* easy = curl_easy_init();
  CURLM* multi = curl_multi_init();
  Handles() = default;
  Handles(const Handles&) = delete;
  Handles& operator=(const Handles&) = delete;
  ~Handles() {
    if (multi != nullptr) curl_multi_cleanup(multi);
    if (easy != nullptr) curl_easy_cleanup(easy);
  }
};

// What every request of the process shares, whichever handles it runs on: TLS sessions and
// name lookups, so that a second connection to an origin resumes its TLS session instead of
// a full handshake. Connections themselves stay with their handles: libcurl cannot share a
// connection cache between threads.
class Shared {
 public:
  Shared() : share_(curl_share_init()) {
    if (share_ == nullptr) return;
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, Lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, Unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }
  CURLSH* get() const { return share_; }

 private:
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Shared*>(self)->mu_[Slot(data)].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Shared*>(self)->mu_[Slot(data)].unlock();
  }
  static size_t Slot(curl_lock_data data) {
    return std::min(static_cast<size_t>(data), static_cast<size_t>(CURL_LOCK_DATA_LAST));
  }

  CURLSH* share_;
  std::mutex mu_[CURL_LOCK_DATA_LAST + 1];
};

// The process's handles at rest. A request takes the one that rested last, so the requests of
// one command, in whichever thread, find the connections the ones before them opened: one
// connection (and one TLS handshake) per origin. Requests that run at once, or one sent from
// inside another's callback, get handles of their own, which join the pool when they are done.
class Pool {
 public:
  std::unique_ptr<Handles> Take() {
    {
      std::lock_guard lock(mu_);
      if (!idle_.empty()) {
        auto h = std::move(idle_.back());
        idle_.pop_back();
        return h;
      }
    }
    return std::make_unique<Handles>();
  }
  void Give(std::unique_ptr<Handles> h) {
    std::lock_guard lock(mu_);
    idle_.push_back(std::move(h));
  }
  const Shared& Share() const { return shared_; }

 private:
  std::mutex mu_;
  std::vector<std::unique_ptr<Handles>> idle_;
  Shared shared_;
};

// Never destroyed: closing every connection politely at exit would only delay the exit, and
// a thread still sending then must not find its handles gone.
Pool& GlobalPool() {
  static Pool* const kPool = new Pool;
  return *kPool;
}

// Handles taken from the pool for one request and given back after it.
class Lease {
 public:
  Lease() : h_(GlobalPool().Take()) {}
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  ~Lease() { GlobalPool().Give(std::move(h_)); }
  Handles* operator->() const { return h_.get(); }
  Handles& get() const { return *h_; }

 private:
  std::unique_ptr<Handles> h_;
};

class HeaderList {
 public:
  HeaderList() = default;
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  ~HeaderList() { curl_slist_free_all(list_); }
  void Add(const std::string& line) {
    if (curl_slist* grown = curl_slist_append(list_, line.c_str())) list_ = grown;
  }
  curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

bool SendsPostFields(const Hop& hop) {
  if (std::holds_alternative<std::string>(*hop.body)) return true;
  return std::holds_alternative<std::monostate>(*hop.body) &&
         (hop.method == "POST" || hop.method == "PUT" || hop.method == "PATCH");
}

void FillHeaders(HeaderList& list, const Hop& hop) {
  for (const auto& [name, value] : hop.headers) {
    // libcurl drops a header written "Name:"; "Name;" is its way to send an empty value.
    list.Add(value.empty() ? name + ";" : name + ": " + value);
  }
  // Left alone, libcurl would label every body as a form and hold large ones back waiting
  // for a "100 Continue" that many servers never send.
  if (SendsPostFields(hop) && FindHeader(hop.headers, "content-type") == nullptr) {
    list.Add("Content-Type:");
  }
  if (FindHeader(hop.headers, "expect") == nullptr) list.Add("Expect:");
}

// Sets the options of one request and keeps the first one libcurl refuses: a refused option
// (one an older libcurl lacks, say) stops the request instead of being ignored.
class OptionSetter {
 public:
  explicit OptionSetter(CURL* e) : e_(e) {}
  template <class T>
  void Set(CURLoption opt, const char* name, T value) {
    if (rc_ != CURLE_OK) return;
    rc_ = curl_easy_setopt(e_, opt, value);
    if (rc_ != CURLE_OK) failed_ = name;
  }
  Err Error() const {
    if (rc_ == CURLE_OK) return {};
    return Wrap(kErrLibrary,
                fmt::format("libcurl refused the option {} ({}); zorv needs libcurl {} or newer",
                            failed_, curl_easy_strerror(rc_), kMinCurlVersion));
  }

 private:
  CURL* e_;
  CURLcode rc_ = CURLE_OK;
  const char* failed_ = "";
};

#define ZORV_SET(o, opt, value) (o).Set(opt, #opt, value)

void SetMethodAndBody(OptionSetter& o, const Hop& hop, Transfer& t) {
  const std::string& m = hop.method;
  if (const auto* text = std::get_if<std::string>(hop.body)) {
    ZORV_SET(o, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(text->size()));
    ZORV_SET(o, CURLOPT_POSTFIELDS, text->data());
    if (m != "POST") ZORV_SET(o, CURLOPT_CUSTOMREQUEST, m.c_str());
  } else if (const auto* stream = std::get_if<StreamBody>(hop.body)) {
    t.stream = stream;
    t.streamLeft = stream->length;
    ZORV_SET(o, CURLOPT_UPLOAD, 1L);
    ZORV_SET(o, CURLOPT_READFUNCTION, OnRead);
    ZORV_SET(o, CURLOPT_READDATA, &t);
    ZORV_SET(o, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(stream->length));
    // Large reads mean fewer hand-offs to whoever consumes the bytes beside the transfer.
    ZORV_SET(o, CURLOPT_UPLOAD_BUFFERSIZE, 1L << 20);
    // A streamed body cannot be sent twice, so it never goes out on a connection that has
    // sat idle long enough for the server to be closing it as the request arrives; libcurl
    // opens a fresh one instead. (A connection the server has already closed is never reused,
    // and a body held in memory is sent again on a fresh connection when a reused one turns
    // out dead.)
    ZORV_SET(o, CURLOPT_MAXAGE_CONN, 0L);
    if (m != "PUT") ZORV_SET(o, CURLOPT_CUSTOMREQUEST, m.c_str());
  } else if (m == "HEAD") {
    ZORV_SET(o, CURLOPT_NOBODY, 1L);
  } else if (SendsPostFields(hop)) {
    // An empty body still says "Content-Length: 0", which some servers insist on.
    ZORV_SET(o, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    ZORV_SET(o, CURLOPT_POSTFIELDS, "");
    if (m != "POST") ZORV_SET(o, CURLOPT_CUSTOMREQUEST, m.c_str());
  } else {
    ZORV_SET(o, CURLOPT_HTTPGET, 1L);
    if (m != "GET") ZORV_SET(o, CURLOPT_CUSTOMREQUEST, m.c_str());
  }
}

// Whether `hop` must be sent straight to its host, whatever proxy the environment names: a
// loopback host is this machine (a proxy elsewhere would carry it off it, in clear text over
// plain http), and credentials over plain http never travel through a proxy.
bool BypassProxy(const Hop& hop) {
  const auto u = url::Parse(hop.url);
  if (!u || url::IsLoopbackHost(u->host)) return true;
  if (u->scheme != "http") return false;
  return std::any_of(std::begin(kCredentialHeaders), std::end(kCredentialHeaders),
                     [&](std::string_view name) { return FindHeader(hop.headers, name); });
}

Err Configure(CURL* e, const Hop& hop, Transfer& t, std::chrono::milliseconds left,
              const Options& opts, const HeaderList& headers, char* errbuf) {
  curl_easy_reset(e);
  OptionSetter o(e);
  ZORV_SET(o, CURLOPT_URL, hop.url.c_str());
  ZORV_SET(o, CURLOPT_PROTOCOLS_STR, "http,https");
  // An empty proxy turns off every proxy, the environment's too.
  if (BypassProxy(hop)) ZORV_SET(o, CURLOPT_PROXY, "");
  ZORV_SET(o, CURLOPT_NOSIGNAL, 1L);
  if (CURLSH* shared = GlobalPool().Share().get()) ZORV_SET(o, CURLOPT_SHARE, shared);
  ZORV_SET(o, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<int64_t>(1, left.count())));
  ZORV_SET(o, CURLOPT_ERRORBUFFER, errbuf);
  ZORV_SET(o, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  ZORV_SET(o, CURLOPT_HEADERFUNCTION, OnHeader);
  ZORV_SET(o, CURLOPT_HEADERDATA, &t);
  ZORV_SET(o, CURLOPT_WRITEFUNCTION, OnWrite);
  ZORV_SET(o, CURLOPT_WRITEDATA, &t);
  ZORV_SET(o, CURLOPT_NOPROGRESS, 0L);
  ZORV_SET(o, CURLOPT_XFERINFOFUNCTION, OnProgress);
  ZORV_SET(o, CURLOPT_XFERINFODATA, &t);
  if (opts.stallLimit) {
    // libcurl's floor is a rate kept up over the whole window.
    const int64_t window = std::max<int64_t>(1, opts.stallLimit->count());
    ZORV_SET(o, CURLOPT_LOW_SPEED_LIMIT,
             static_cast<long>(std::max<int64_t>(1, opts.stallBytes / window)));
    ZORV_SET(o, CURLOPT_LOW_SPEED_TIME, static_cast<long>(window));
  }
  if (!opts.caFile.empty()) ZORV_SET(o, CURLOPT_CAINFO, opts.caFile.c_str());
  if (!opts.caDir.empty()) ZORV_SET(o, CURLOPT_CAPATH, opts.caDir.c_str());
  // A streamed reply (a file) is read in large pieces: fewer calls into the sink, fewer writes.
  if (t.sink != nullptr) ZORV_SET(o, CURLOPT_BUFFERSIZE, 512L << 10);
  SetMethodAndBody(o, hop, t);
  ZORV_SET(o, CURLOPT_HTTPHEADER, headers.get());
  return o.Error();
}

#undef ZORV_SET

struct Outcome {
  CURLcode code = CURLE_OK;
  bool cancelled = false;
  std::string multiError;
};

// Drives the transfer in short polls so that a cancelled context is noticed even while
// nothing arrives; the progress callback catches it while data flows.
Outcome Run(const Handles& h, const Context& ctx) {
  Outcome o;
  if (const CURLMcode mc = curl_multi_add_handle(h.multi, h.easy); mc != CURLM_OK) {
    o.multiError = curl_multi_strerror(mc);
    return o;
  }
  for (;;) {
    int running = 0;
    CURLMcode mc = curl_multi_perform(h.multi, &running);
    if (mc == CURLM_OK && running == 0) {
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(h.multi, &queued)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == h.easy) o.code = msg->data.result;
      }
      break;
    }
    if (mc == CURLM_OK && ctx.Done()) {
      o.cancelled = true;
      break;
    }
    if (mc == CURLM_OK) {
      // The context's descriptor turns readable on cancellation, which ends the poll at once.
      curl_waitfd wake{.fd = ctx.WakeFd(), .events = CURL_WAIT_POLLIN, .revents = 0};
      mc = curl_multi_poll(h.multi, &wake, wake.fd >= 0 ? 1 : 0, kPollMillis, nullptr);
    }
    ctx.Waiting();
    if (mc != CURLM_OK) {
      o.multiError = curl_multi_strerror(mc);
      break;
    }
  }
  curl_multi_remove_handle(h.multi, h.easy);
  return o;
}

// Sends one hop and reads its reply into `t`.
Err Send(const Handles& h, Transfer& t, const Hop& hop, std::chrono::milliseconds left,
         const Options& opts) {
  char errbuf[CURL_ERROR_SIZE] = {};
  HeaderList headers;
  FillHeaders(headers, hop);
  // The handle outlives this call; it must not keep pointing at its buffers.
  struct ResetAfter {
    CURL* easy;
    ~ResetAfter() { curl_easy_reset(easy); }
  } resetAfter{h.easy};
  if (Err e = Configure(h.easy, hop, t, left, opts, headers, errbuf)) return e;
  const Outcome o = Run(h, t.ctx);
  if (o.cancelled || (o.code != CURLE_OK && t.ctx.Done())) return kErrCancelled;
  if (t.callbackErr) return Wrap(t.callbackErr, Failure(hop, t.callbackErr.Message()));
  if (t.sourceErr) return t.sourceErr;
  if (t.sinkErr) return t.sinkErr;
  if (!o.multiError.empty()) return Wrap(kErrNoResponse, Failure(hop, o.multiError));
  if (o.code == CURLE_OK && !t.headersDone) {
    // libcurl takes a connection closed inside the head for the head's end; it is not one.
    return Wrap(kErrNoResponse, Failure(hop, "the reply ended inside its header"));
  }
  if (o.code == CURLE_OK || (t.dropped && o.code == CURLE_WRITE_ERROR)) return {};
  const std::string text = errbuf[0] != '\0' ? errbuf : curl_easy_strerror(o.code);
  const bool timedOut = o.code == CURLE_OPERATION_TIMEDOUT;
  if (t.headersDone) {
    return Err::Make<BrokenBody>(Failure(hop, "the reply broke off: " + text), t.status, timedOut);
  }
  if (timedOut) return WrapAll({kErrNoResponse, kErrTimedOut}, Failure(hop, text));
  return Wrap(kErrNoResponse, Failure(hop, text));
}

// Points `hop` at the redirect's target, changing the method, body and headers the way
// browsers do.
Err Follow(Hop& hop, int status, const std::string& location, bool sameOriginOnly) {
  static const Body kNone;
  auto next = ResolveLocation(hop.url, location);
  if (!next) return Refused(Failure(hop, next.error().Message()));
  if (Err e = CheckRedirect(hop.url, *next)) return e;
  if (!url::SameOrigin(hop.url, *next)) {
    if (sameOriginOnly) {
      return Refused(Failure(hop, fmt::format("refusing to follow a redirect to another origin "
                                              "(\"{}\"): the request carries a secret",
                                              url::Redact(*next))));
    }
    for (auto name : kCredentialHeaders) EraseHeader(hop.headers, name);
  }
  const bool toGet = (status == 303 && hop.method != "HEAD") ||
                     ((status == 301 || status == 302) && hop.method == "POST");
  if (toGet) {
    hop.method = "GET";
    hop.body = &kNone;
    EraseHeader(hop.headers, "content-type");
    EraseHeader(hop.headers, "content-length");
  } else if (const auto* stream = std::get_if<StreamBody>(hop.body)) {
    // The same bytes go out again from the first one, whatever part of them the previous hop
    // had sent when the redirect came.
    if (!stream->rewind) {
      return WrapAll({kErrBodyReadOnce, kErrNoResponse},
                     Failure(hop, fmt::format("cannot follow the redirect to \"{}\": the request "
                                              "body comes from a stream that can be read only "
                                              "once, so it cannot be sent again",
                                              url::Redact(*next))));
    }
    if (Err e = stream->rewind()) return e;
  }
  hop.url = std::move(*next);
  return {};
}

Result<Reply> Perform(const Context& ctx, const Request& req, const Sink* sink,
                      const Options& opts) {
  if (Err e = Check(req)) return e;
  if (ctx.Done()) return kErrCancelled;
  if (const std::string& problem = CurlProblem(); !problem.empty()) {
    return Wrap(kErrLibrary, problem);
  }
  EnsureGlobalInit();
  Lease lease;
  if (lease->easy == nullptr || lease->multi == nullptr) {
    return Wrap(kErrNoResponse, "could not start libcurl");
  }
  auto deadline = std::chrono::steady_clock::now() + opts.timeLimit.value_or(req.timeout);
  if (opts.deadline) deadline = std::min(deadline, *opts.deadline);
  Hop hop{req.method, req.url, req.headers, &req.body};
  for (int followed = 0;; ++followed) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return WrapAll(
          {kErrNoResponse, kErrTimedOut},
          Failure(hop, followed == 0 ? "the time limit had already passed"
                                     : "the time limit passed while following redirects"));
    }
    Transfer t(ctx, sink);
    t.maxBody = req.maxBodyBytes;
    t.onBodyLength = req.onBodyLength;
    if (Err e = Send(lease.get(), t, hop, left, opts)) return e;
    const std::string* location = FindHeader(t.headers, "location");
    if (!IsRedirect(t.status) || location == nullptr) {
      if (sink != nullptr && !t.decided && sink->onStatus) sink->onStatus(t.status);
      return Reply{.status = t.status,
                   .url = hop.url,
                   .headers = std::move(t.headers),
                   .body = std::move(t.body)};
    }
    if (followed >= req.maxRedirects) {
      return Refused(Failure(hop, fmt::format("stopped after {} redirects", followed)));
    }
    if (Err e = Follow(hop, t.status, *location, req.sameOriginRedirects)) return e;
  }
}

}  // namespace

std::string Reply::Header(std::string_view name) const {
  const std::string* v = FindHeader(headers, name);
  return v != nullptr ? *v : "";
}

Result<Reply> Do(const Context& ctx, const Request& req, const Options& opts) {
  return Perform(ctx, req, nullptr, opts);
}

Result<Reply> Do(const Context& ctx, const Request& req, const Sink& sink, const Options& opts) {
  if (!sink.write) return Wrap(kErrInvalidRequest, "a streamed reply needs a sink to write to");
  return Perform(ctx, req, &sink, opts);
}

Err Check(const Request& req) {
  const auto invalid = [](std::string why) { return Wrap(kErrInvalidRequest, std::move(why)); };
  // A libcurl that cannot be used is the first thing to say: no request could be sent.
  if (const std::string& problem = CurlProblem(); !problem.empty()) {
    return Wrap(kErrLibrary, problem);
  }
  if (!IsToken(req.method)) return invalid(fmt::format("invalid method \"{}\"", req.method));
  if (Err e = CheckUrl(req.url)) return invalid(e.Message());
  for (const auto& [name, value] : req.headers) {
    if (!IsToken(name)) return invalid(fmt::format("invalid header name \"{}\"", name));
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return invalid(fmt::format("invalid value for header \"{}\"", name));
    }
  }
  if (const auto* stream = std::get_if<StreamBody>(&req.body)) {
    if (!stream->read || stream->length < 0) return invalid("a streamed body needs a source");
  }
  if (req.timeout.count() <= 0) return invalid("the time limit must be positive");
  return {};
}

Result<std::string> ResolveLocation(std::string_view base, std::string_view location) {
  auto u = ParseUrl(base);
  if (!u) return u.error();
  const std::string loc(location);
  // The leniency libcurl applies to its own redirects: stray spaces get encoded.
  const CURLUcode rc =
      curl_url_set(u->get(), CURLUPART_URL, loc.c_str(), CURLU_URLENCODE | CURLU_ALLOW_SPACE);
  if (rc != CURLUE_OK) {
    return NewErr(fmt::format("invalid redirect location \"{}\": {}", url::Redact(location),
                              curl_url_strerror(rc)));
  }
  curl_url_set(u->get(), CURLUPART_FRAGMENT, nullptr, 0);
  std::string out = UrlPart(u->get(), CURLUPART_URL);
  if (out.empty()) {
    return NewErr(fmt::format("invalid redirect location \"{}\"", url::Redact(location)));
  }
  return out;
}

Err CheckRedirect(std::string_view from, std::string_view to) {
  const auto src = url::Parse(from);
  const auto dst = url::Parse(to);
  if (!src || !dst) {
    return Refused(
        fmt::format("refusing to follow a redirect to \"{}\": not a valid URL", url::Redact(to)));
  }
  if (!WebScheme(dst->scheme)) {
    return Refused(
        fmt::format("refusing to follow a redirect to \"{}\": only http and https are "
                    "followed",
                    url::Redact(to)));
  }
  if (src->scheme == "https" && dst->scheme == "http" && !url::IsLoopbackHost(dst->host)) {
    return Refused(
        fmt::format("refusing to follow a redirect from https to plain http (\"{}\"): "
                    "the request would travel unencrypted",
                    url::Redact(to)));
  }
  return {};
}

}  // namespace zorv::http
