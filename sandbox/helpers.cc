/*
 * Provides small OpenSSL-backed helpers: random hex tokens, SHA-256 digests and HTML pages. The
 * digest keeps an EVP context from construction to destruction. Callers feed it with Add, then
 * call Hex once to finalise it. SHA256Hex wraps that for a single string, and Page expects its
 * body already escaped with EscapeHTML.
 */
#include "sandbox/helpers.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>

namespace zorv::sandbox {

namespace {

// Writes two lower-case hex digits per byte, so the text is twice the byte count.
std::string Hex(const unsigned char* bytes, size_t size) {
  std::string out;
  for (size_t i = 0; i < size; ++i) out += fmt::format("{:02x}", bytes[i]);
  return out;
}

}  // namespace

// RandomHex(16) gives 32 hex characters.
std::string RandomHex(size_t bytes) {
  std::string raw(bytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1) {
    std::fputs("zorv-sandbox: the random source failed\n", stderr);
    std::abort();
  }
  return Hex(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

SHA256Digest::SHA256Digest() : ctx_(EVP_MD_CTX_new()) {
  EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr);
}

SHA256Digest::~SHA256Digest() { EVP_MD_CTX_free(ctx_); }

void SHA256Digest::Add(const char* data, size_t size) { EVP_DigestUpdate(ctx_, data, size); }

// Finalises the EVP context, so the digest covers everything passed to Add so far.
std::string SHA256Digest::Hex() {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx_, md, &len);
  return sandbox::Hex(md, len);
}

std::string SHA256Hex(std::string_view bytes) {
  SHA256Digest digest;
  digest.Add(bytes.data(), bytes.size());
  return digest.Hex();
}

std::string EscapeHTML(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// The title fills both the <title> and the <h1> through the repeated {0}. Neither argument is
// escaped here.
std::string Page(std::string_view title, std::string_view body) {
  return fmt::format(
      "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>ZORV sandbox — {0}</title>"
      "</head>\n<body style=\"font-family:system-ui,sans-serif;max-width:40rem;margin:4rem "
      "auto\">\n<h1 style=\"font-weight:600\">{0}</h1>\n{1}\n</body></html>\n",
      title, body);
}

}  // namespace zorv::sandbox
