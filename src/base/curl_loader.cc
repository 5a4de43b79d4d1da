// libcurl, loaded on the first request instead of at process start. Loading libcurl and the
// two dozen libraries it pulls in costs more than everything else zorv does for a command
// that sends nothing (help, usage errors, the route listing), so the binary is not linked
// against it: these definitions stand in for the few entry points the HTTP module calls and
// forward to the real library, opened with dlopen the first time one of them is called.
// When the library cannot be opened, every entry point reports failure the way libcurl
// itself would (a null handle or an error code), and the HTTP module turns that into an
// error value.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>

namespace {

struct Api {
  void* lib = nullptr;
#define ZORV_CURL_FN(name) decltype(&::name) name = nullptr;
  ZORV_CURL_FN(curl_global_init)
  ZORV_CURL_FN(curl_easy_init)
  ZORV_CURL_FN(curl_easy_cleanup)
  ZORV_CURL_FN(curl_easy_reset)
  ZORV_CURL_FN(curl_easy_setopt)
  ZORV_CURL_FN(curl_easy_getinfo)
  ZORV_CURL_FN(curl_easy_strerror)
  ZORV_CURL_FN(curl_free)
  ZORV_CURL_FN(curl_multi_init)
  ZORV_CURL_FN(curl_multi_cleanup)
  ZORV_CURL_FN(curl_multi_add_handle)
  ZORV_CURL_FN(curl_multi_remove_handle)
  ZORV_CURL_FN(curl_multi_perform)
  ZORV_CURL_FN(curl_multi_poll)
  ZORV_CURL_FN(curl_multi_info_read)
  ZORV_CURL_FN(curl_multi_strerror)
  ZORV_CURL_FN(curl_slist_append)
  ZORV_CURL_FN(curl_slist_free_all)
  ZORV_CURL_FN(curl_url)
  ZORV_CURL_FN(curl_url_cleanup)
  ZORV_CURL_FN(curl_url_get)
  ZORV_CURL_FN(curl_url_set)
  ZORV_CURL_FN(curl_url_strerror)
  ZORV_CURL_FN(curl_share_init)
  ZORV_CURL_FN(curl_share_setopt)
#undef ZORV_CURL_FN
};

template <class F>
void bind(void* lib, F& slot, const char* name) {
  slot = reinterpret_cast<F>(dlsym(lib, name));
}

const Api* api() {
  static Api a;
  static std::once_flag once;
  std::call_once(once, [] {
    void* lib = dlopen("libcurl.so.4", RTLD_LAZY | RTLD_LOCAL);
    if (lib == nullptr) return;
#define ZORV_CURL_BIND(name) bind(lib, a.name, #name);
    ZORV_CURL_BIND(curl_global_init)
    ZORV_CURL_BIND(curl_easy_init)
    ZORV_CURL_BIND(curl_easy_cleanup)
    ZORV_CURL_BIND(curl_easy_reset)
    ZORV_CURL_BIND(curl_easy_setopt)
    ZORV_CURL_BIND(curl_easy_getinfo)
    ZORV_CURL_BIND(curl_easy_strerror)
    ZORV_CURL_BIND(curl_free)
    ZORV_CURL_BIND(curl_multi_init)
    ZORV_CURL_BIND(curl_multi_cleanup)
    ZORV_CURL_BIND(curl_multi_add_handle)
    ZORV_CURL_BIND(curl_multi_remove_handle)
    ZORV_CURL_BIND(curl_multi_perform)
    ZORV_CURL_BIND(curl_multi_poll)
    ZORV_CURL_BIND(curl_multi_info_read)
    ZORV_CURL_BIND(curl_multi_strerror)
    ZORV_CURL_BIND(curl_slist_append)
    ZORV_CURL_BIND(curl_slist_free_all)
    ZORV_CURL_BIND(curl_url)
    ZORV_CURL_BIND(curl_url_cleanup)
    ZORV_CURL_BIND(curl_url_get)
    ZORV_CURL_BIND(curl_url_set)
    ZORV_CURL_BIND(curl_url_strerror)
    ZORV_CURL_BIND(curl_share_init)
    ZORV_CURL_BIND(curl_share_setopt)
#undef ZORV_CURL_BIND
    a.lib = lib;
  });
  return a.lib != nullptr ? &a : nullptr;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  const Api* a = api();
  return a ? a->curl_global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
  const Api* a = api();
  return a ? a->curl_easy_init() : nullptr;
}

void curl_easy_cleanup(CURL* h) {
  if (const Api* a = api(); a && h) a->curl_easy_cleanup(h);
}

void curl_easy_reset(CURL* h) {
  if (const Api* a = api(); a && h) a->curl_easy_reset(h);
}

// libcurl's prototypes end their fixed parameters with an enum, which clang flags for va_start;
// the enum travels exactly like the int it promotes to, as libcurl itself relies on.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif

// The option number tells the type of its one argument, exactly as libcurl reads it.
CURLcode curl_easy_setopt(CURL* h, CURLoption opt, ...) {
  const Api* a = api();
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
  const Api* a = api();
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
  const Api* a = api();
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
  const Api* a = api();
  return a ? a->curl_share_init() : nullptr;
}

const char* curl_easy_strerror(CURLcode c) {
  const Api* a = api();
  return a ? a->curl_easy_strerror(c) : "libcurl could not be loaded";
}

void curl_free(void* p) {
  if (const Api* a = api(); a && p) a->curl_free(p);
}

CURLM* curl_multi_init() {
  const Api* a = api();
  return a ? a->curl_multi_init() : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* m) {
  const Api* a = api();
  return a && m ? a->curl_multi_cleanup(m) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_add_handle(CURLM* m, CURL* h) {
  const Api* a = api();
  return a ? a->curl_multi_add_handle(m, h) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM* m, CURL* h) {
  const Api* a = api();
  return a ? a->curl_multi_remove_handle(m, h) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_perform(CURLM* m, int* running) {
  const Api* a = api();
  return a ? a->curl_multi_perform(m, running) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_poll(CURLM* m, struct curl_waitfd extra[], unsigned int n, int timeoutMs,
                          int* ret) {
  const Api* a = api();
  return a ? a->curl_multi_poll(m, extra, n, timeoutMs, ret) : CURLM_BAD_HANDLE;
}

CURLMsg* curl_multi_info_read(CURLM* m, int* left) {
  const Api* a = api();
  return a ? a->curl_multi_info_read(m, left) : nullptr;
}

const char* curl_multi_strerror(CURLMcode c) {
  const Api* a = api();
  return a ? a->curl_multi_strerror(c) : "libcurl could not be loaded";
}

struct curl_slist* curl_slist_append(struct curl_slist* l, const char* s) {
  const Api* a = api();
  return a ? a->curl_slist_append(l, s) : nullptr;
}

void curl_slist_free_all(struct curl_slist* l) {
  if (const Api* a = api(); a && l) a->curl_slist_free_all(l);
}

CURLU* curl_url() {
  const Api* a = api();
  return a ? a->curl_url() : nullptr;
}

void curl_url_cleanup(CURLU* u) {
  if (const Api* a = api(); a && u) a->curl_url_cleanup(u);
}

CURLUcode curl_url_get(CURLU* u, CURLUPart what, char** part, unsigned int flags) {
  const Api* a = api();
  return a ? a->curl_url_get(u, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_set(CURLU* u, CURLUPart what, const char* part, unsigned int flags) {
  const Api* a = api();
  return a ? a->curl_url_set(u, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

const char* curl_url_strerror(CURLUcode c) {
  const Api* a = api();
  return a ? a->curl_url_strerror(c) : "libcurl could not be loaded";
}

}  // extern "C"
