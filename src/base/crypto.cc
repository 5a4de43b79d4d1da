/*
 * Provides SHA-256, HMAC-SHA256, random bytes and hex encoding through libcrypto functions looked
 * up with dlopen and dlsym on first use. CryptoLib resolves the pointers once under call_once and
 * records any load failure in a shared Err. Each entry point checks that Err first and returns it
 * instead of calling through. A Sha256 object owns one digest context from construction to
 * destruction; Update feeds it and Final reads it.
 */
#include "base/crypto.h"

#include <dlfcn.h>

#include <mutex>

namespace zorv {

namespace {

// The handful of libcrypto entry points used, resolved once.
struct Crypto {
  void* (*mdCtxNew)() = nullptr;
  void (*mdCtxFree)(void*) = nullptr;
  const void* (*sha256)() = nullptr;
  int (*digestInit)(void*, const void*, void*) = nullptr;
  int (*digestUpdate)(void*, const void*, size_t) = nullptr;
  int (*digestFinal)(void*, unsigned char*, unsigned int*) = nullptr;
  int (*randBytes)(unsigned char*, int) = nullptr;
  unsigned char* (*hmac)(const void*, const void*, int, const unsigned char*, size_t,
                         unsigned char*, unsigned int*) = nullptr;
  // Set when loading or binding failed; some pointers may then be null, so callers check it before
  // calling any of them.
  Err err;
};

template <class F>
bool Bind(void* lib, F& slot, const char* name) {
  slot = reinterpret_cast<F>(dlsym(lib, name));
  return slot != nullptr;
}

const Crypto& CryptoLib() {
  static Crypto c;
  static std::once_flag once;
  std::call_once(once, [] {
    void* lib = dlopen("libcrypto.so.3", RTLD_LAZY | RTLD_LOCAL);
    if (lib == nullptr) {
      const char* why = dlerror();
      c.err = NewErr(std::string("could not load OpenSSL's libcrypto: ") + (why ? why : "?"));
      return;
    }
    // The && chain stops at the first missing symbol and leaves the later slots null; err covers
    // that case.
    bool ok = Bind(lib, c.mdCtxNew, "EVP_MD_CTX_new") &&
              Bind(lib, c.mdCtxFree, "EVP_MD_CTX_free") && Bind(lib, c.sha256, "EVP_sha256") &&
              Bind(lib, c.digestInit, "EVP_DigestInit_ex") &&
              Bind(lib, c.digestUpdate, "EVP_DigestUpdate") &&
              Bind(lib, c.digestFinal, "EVP_DigestFinal_ex") &&
              Bind(lib, c.randBytes, "RAND_bytes") && Bind(lib, c.hmac, "HMAC");
    if (!ok) c.err = NewErr("OpenSSL's libcrypto lacks a function zorv needs");
  });
  return c;
}

}  // namespace

Sha256::Sha256() {
  const Crypto& c = CryptoLib();
  if (c.err) {
    err_ = c.err;
    return;
  }
  ctx_ = c.mdCtxNew();
  // A failed start also sets err_, so Update and Final never use a context that was not started.
  if (ctx_ == nullptr || c.digestInit(ctx_, c.sha256(), nullptr) != 1) {
    err_ = NewErr("could not start a SHA-256 digest");
  }
}

Sha256::~Sha256() {
  if (ctx_ != nullptr) CryptoLib().mdCtxFree(ctx_);
}

void Sha256::Update(std::string_view data) {
  if (!err_ && !data.empty()) CryptoLib().digestUpdate(ctx_, data.data(), data.size());
}

std::string Sha256::Final() {
  if (err_) return "";
  // 64 bytes leaves room above SHA-256's 32; n receives the length actually written.
  unsigned char md[64];
  unsigned int n = 0;
  CryptoLib().digestFinal(ctx_, md, &n);
  return std::string(reinterpret_cast<char*>(md), n);
}

std::string Sha256::FinalHex() { return Hex(Final()); }

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    // High nibble first, so the byte 0xa5 becomes "a5".
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

Result<std::string> HmacSha256(std::string_view key, std::string_view data) {
  const Crypto& c = CryptoLib();
  // Returns the same shared node on every call, so callers can match it by identity with Is.
  if (c.err) return c.err;
  unsigned char md[64];
  unsigned int n = 0;
  if (c.hmac(c.sha256(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(data.data()), data.size(), md, &n) == nullptr) {
    return NewErr("could not make an HMAC-SHA256");
  }
  return std::string(reinterpret_cast<char*>(md), n);
}

Err RandomBytes(std::span<uint8_t> out) {
  const Crypto& c = CryptoLib();
  if (c.err) return c.err;
  if (c.randBytes(out.data(), static_cast<int>(out.size())) != 1) {
    return NewErr("the cryptographic random source failed");
  }
  return {};
}

}  // namespace zorv
