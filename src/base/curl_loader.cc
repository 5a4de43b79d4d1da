// libcurl, loaded on the first request instead of at process start. Loading libcurl and the
// two dozen libraries it pulls in costs more than everything else zorv does for a command
// that sends nothing (help, usage errors, the route listing), so the binary is not linked
// against it: these definitions stand in for the few entry points the HTTP module calls and
// forward to the real library, opened with dlopen the first time one of them is called.
// When the library cannot be opened, is too old or lacks an entry point, CurlProblem says why
// and every entry point reports failure the way libcurl
// itself would (a null handle or an error code), and the HTTP module turns that into an
// error value.
#define CURL_DISABLE_TYPECHECK
#include "base/curl_loader.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <fmt/format.h>

#include <cstdarg>
#include <mutex>
#include <string>

namespace {

// Every libcurl entry point zorv calls: each is looked up, and must be found, when the library
// is opened.
#define ZORV_CURL_ENTRY_POINTS(X) \
  X(curl_global_init)             \
  X(curl_version_info)            \
  X(curl_easy_init)               \
  X(curl_easy_cleanup)            \
  X(curl_easy_reset)              \
  X(curl_easy_setopt)             \
  X(curl_easy_getinfo)            \
  X(curl_easy_strerror)           \
  X(curl_free)                    \
  X(curl_multi_init)              \
  X(curl_multi_cleanup)           \
  X(curl_multi_add_handle)        \
  X(curl_multi_remove_handle)     \
  X(curl_multi_perform)           \
  X(curl_multi_poll)              \
  X(curl_multi_info_read)         \
  X(curl_multi_strerror)          \
  X(curl_slist_append)            \
  X(curl_slist_free_all)          \
  X(curl_url)                     \
  X(curl_url_cleanup)             \
  X(curl_url_get)                 \
  X(curl_url_set)                 \
  X(curl_url_strerror)            \
  X(curl_share_init)              \
  X(curl_share_setopt)

// kMinCurlVersion as libcurl numbers versions: 0xXXYYZZ.
constexpr unsigned kMinCurlVersionNum = 0x075500;

struct Api {
  bool ok = false;
  std::string problem;
#define ZORV_CURL_FN(name) decltype(&::name) name = nullptr;
  ZORV_CURL_ENTRY_POINTS(ZORV_CURL_FN)
#undef ZORV_CURL_FN
};

std::string tooOld(std::string_view what) {
  return fmt::format("{}; zorv needs libcurl {} or newer", what, zorv::http::kMinCurlVersion);
}

// Fills `a`, or says in a.problem why the library cannot be used.
void Load(Api& a) {
  void* lib = dlopen("libcurl.so.4", RTLD_LAZY | RTLD_LOCAL);
  if (lib == nullptr) {
    const char* why = dlerror();
    a.problem = tooOld(fmt::format("could not load libcurl: {}", why ? why : "libcurl.so.4"));
    return;
  }
#define ZORV_CURL_BIND(name)                                               \
  a.name = reinterpret_cast<decltype(a.name)>(dlsym(lib, #name));          \
  if (a.name == nullptr) {                                                 \
    a.problem = tooOld("the installed libcurl lacks the function " #name); \
    return;                                                                \
  }
  ZORV_CURL_ENTRY_POINTS(ZORV_CURL_BIND)
#undef ZORV_CURL_BIND
  const curl_version_info_data* v = a.curl_version_info(CURLVERSION_NOW);
  if (v == nullptr || v->version_num < kMinCurlVersionNum) {
    a.problem = tooOld(fmt::format("the installed libcurl is version {}",
                                   v != nullptr && v->version ? v->version : "unknown"));
    return;
  }
  a.ok = true;
}

const Api& Loaded() {
  static Api a;
  static std::once_flag once;
  std::call_once(once, [] { Load(a); });
  return a;
}

const Api* UsableApi() {
  const Api& a = Loaded();
  return a.ok ? &a : nullptr;
}

}  // namespace

const std::string& zorv::http::CurlProblem() { return Loaded().problem; }

extern "C" {

CURLcode curl_global_init(long flags) {
  const Api* a = UsableApi();
  return a ? a->curl_global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
  const Api* a = UsableApi();
  return a ? a->curl_easy_init() : nullptr;
}

void curl_easy_cleanup(CURL* h) {
  if (const Api* a = UsableApi(); a && h) a->curl_easy_cleanup(h);
}

void curl_easy_reset(CURL* h) {
  if (const Api* a = UsableApi(); a && h) a->curl_easy_reset(h);
}

// libcurl's prototypes end their fixed parameters with an enum, which clang flags for va_start;
// the enum travels exactly like the int it promotes to, as libcurl itself relies on.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif

// The option number tells the type of its one argument, exactly as libcurl reads it.
CURLcode curl_easy_setopt(CURL* h, CURLoption opt, ...) {
  const Api* a = UsableApi();
  if (a == nullptr) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, opt);
  CURLcode rc;
  if (opt < CURLOPTTYPE_OBJECTPOINT) {
    rc = a->curl_easy_setopt(h, opt, va_arg(ap, long));
  } else if (opt < CURLOPTTYPE_FUNCTIONPOINT) {
    rc = a->curl_easy_setopt(h, opt, va_arg(ap, void*));
  } else if (opt < CURLOPTTYPE_OFF_T) {
    rc = a->curl_easy_setopt(h, opt, va_arg(ap, void (*)()));
  } else if (opt < CURLOPTTYPE_BLOB) {
    rc = a->curl_easy_setopt(h, opt, va_arg(ap, curl_off_t));
  } else {
    rc = a->curl_easy_setopt(h, opt, va_arg(ap, void*));
  }
  va_end(ap);
  return rc;
}

// Every CURLINFO takes a pointer to where the value goes.
CURLcode curl_easy_getinfo(CURL* h, CURLINFO info, ...) {
  const Api* a = UsableApi();
  if (a == nullptr) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, info);
  CURLcode rc = a->curl_easy_getinfo(h, info, va_arg(ap, void*));
  va_end(ap);
  return rc;
}

// The option tells the type of its one argument: the data to share (an int, as the enum
// promotes), a lock callback, or the callbacks' pointer.
CURLSHcode curl_share_setopt(CURLSH* sh, CURLSHoption opt, ...) {
  const Api* a = UsableApi();
  if (a == nullptr) return CURLSHE_NOT_BUILT_IN;
  va_list ap;
  va_start(ap, opt);
  CURLSHcode rc;
  switch (opt) {
    case CURLSHOPT_SHARE:
    case CURLSHOPT_UNSHARE:
      rc = a->curl_share_setopt(sh, opt, va_arg(ap, int));
      break;
    case CURLSHOPT_LOCKFUNC:
      rc = a->curl_share_setopt(sh, opt, va_arg(ap, curl_lock_function));
      break;
    case CURLSHOPT_UNLOCKFUNC:
      rc = a->curl_share_setopt(sh, opt, va_arg(ap, curl_unlock_function));
      break;
    default:
      rc = a->curl_share_setopt(sh, opt, va_arg(ap, void*));
      break;
  }
  va_end(ap);
  return rc;
}

#if defined(__clang__)
#pragma clang diagnostic pop
#endif

CURLSH* curl_share_init() {
  const Api* a = UsableApi();
  return a ? a->curl_share_init() : nullptr;
}

const char* curl_easy_strerror(CURLcode c) {
  const Api* a = UsableApi();
  return a ? a->curl_easy_strerror(c) : "libcurl could not be loaded";
}

void curl_free(void* p) {
  if (const Api* a = UsableApi(); a && p) a->curl_free(p);
}

CURLM* curl_multi_init() {
  const Api* a = UsableApi();
  return a ? a->curl_multi_init() : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* m) {
  const Api* a = UsableApi();
  return a && m ? a->curl_multi_cleanup(m) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_add_handle(CURLM* m, CURL* h) {
  const Api* a = UsableApi();
  return a ? a->curl_multi_add_handle(m, h) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM* m, CURL* h) {
  const Api* a = UsableApi();
  return a ? a->curl_multi_remove_handle(m, h) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_perform(CURLM* m, int* running) {
  const Api* a = UsableApi();
  return a ? a->curl_multi_perform(m, running) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_poll(CURLM* m, struct curl_waitfd extra[], unsigned int n, int timeoutMs,
                          int* ret) {
  const Api* a = UsableApi();
  return a ? a->curl_multi_poll(m, extra, n, timeoutMs, ret) : CURLM_BAD_HANDLE;
}

CURLMsg* curl_multi_info_read(CURLM* m, int* left) {
  const Api* a = UsableApi();
  return a ? a->curl_multi_info_read(m, left) : nullptr;
}

const char* curl_multi_strerror(CURLMcode c) {
  const Api* a = UsableApi();
  return a ? a->curl_multi_strerror(c) : "libcurl could not be loaded";
}

struct curl_slist* curl_slist_append(struct curl_slist* l, const char* s) {
  const Api* a = UsableApi();
  return a ? a->curl_slist_append(l, s) : nullptr;
}

void curl_slist_free_all(struct curl_slist* l) {
  if (const Api* a = UsableApi(); a && l) a->curl_slist_free_all(l);
}

CURLU* curl_url() {
  const Api* a = UsableApi();
  return a ? a->curl_url() : nullptr;
}

void curl_url_cleanup(CURLU* u) {
  if (const Api* a = UsableApi(); a && u) a->curl_url_cleanup(u);
}

CURLUcode curl_url_get(CURLU* u, CURLUPart what, char** part, unsigned int flags) {
  const Api* a = UsableApi();
  return a ? a->curl_url_get(u, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_set(CURLU* u, CURLUPart what, const char* part, unsigned int flags) {
  const Api* a = UsableApi();
  return a ? a->curl_url_set(u, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

const char* curl_url_strerror(CURLUcode c) {
  const Api* a = UsableApi();
  return a ? a->curl_url_strerror(c) : "libcurl could not be loaded";
}

}  // extern "C"
