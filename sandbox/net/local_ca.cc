#include "sandbox/net/local_ca.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

namespace zorv::sandbox {

namespace {

namespace fs = std::filesystem;

// Seconds in a day, used for validity spans and the one-day reuse margin.
constexpr long kDay = 24 * 60 * 60;
// Validity spans in days for the CA certificate and for the server certificate.
constexpr long kCADays = 3650;
constexpr long kServerDays = 825;

// One deleter for three OpenSSL types, with the right free function picked by overload.
struct Free {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Free>;
using Cert = std::unique_ptr<X509, Free>;
using Bio = std::unique_ptr<BIO, Free>;

// Returns an empty Key when generation fails, and Create checks for that.
Key NewKey() { return Key(EVP_EC_gen("P-256")); }

// Builds an extension from its configuration text. Both issuer and subject are set in the context,
// so identifier extensions can read the keys they refer to. The built extension is freed here
// because X509_add_ext stores a copy.
bool AddExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  // No configuration database is attached, so values cannot refer to configuration sections.
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return false;
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// A certificate for `subjectKey` named `cn`, signed by `issuerKey` (itself when `issuer` is
// null), carrying the extensions given as {nid, value} pairs.
Cert MakeCert(const char* cn, EVP_PKEY* subjectKey, X509* issuer, EVP_PKEY* issuerKey, long days,
              std::initializer_list<std::pair<int, const char*>> exts) {
  Cert cert(X509_new());
  if (!cert) return nullptr;
  // 128 random bits for the serial number.
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) return nullptr;
  serial[0] &= 0x7f;  // a positive serial number
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  const bool serialSet = bn != nullptr && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  if (!serialSet) return nullptr;
  X509_NAME* name = X509_get_subject_name(cert.get());
  // Version value 2 means an X.509 v3 certificate, which is needed for the extensions. A
  // self-signed certificate names itself as its issuer.
  if (X509_set_version(cert.get(), 2) != 1 ||
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(cn), -1, -1, 0) != 1 ||
      X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name) != 1 ||
      // An hour back, so that a clock a little behind still accepts it.
      X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) == nullptr ||
      X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * kDay) == nullptr ||
      X509_set_pubkey(cert.get(), subjectKey) != 1) {
    return nullptr;
  }
  // The CA certificate is its own signer, so its authority and subject identifiers come from the
  // same key.
  X509* signer = issuer ? issuer : cert.get();
  for (const auto& [nid, value] : exts) {
    if (!AddExt(cert.get(), signer, nid, value)) return nullptr;
  }
  // Any failure returns null, and the half-built certificate is freed by the unique_ptr.
  if (X509_sign(cert.get(), issuerKey, EVP_sha256()) <= 0) return nullptr;
  return cert;
}

// Writes `pem` to `path` through a temporary file renamed into place, readable by its owner
// only when `secret`.
Err WriteFile(const fs::path& path, const std::string& pem, bool secret) {
  // The mode applies when the file is created. O_NOFOLLOW refuses a symbolic link at the temporary
  // path.
  const fs::path tmp = path.string() + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                        secret ? 0600 : 0644);
  if (fd < 0) return NewErr(fmt::format("could not write {}", tmp.string()));
  size_t done = 0;
  // Loops over short writes. An error or a zero-byte write leaves `done` short, and the check
  // below reports the failure.
  while (done < pem.size()) {
    const ssize_t n = ::write(fd, pem.data() + done, pem.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // fsync before the rename, so the name never points to contents not yet on disk.
  const bool ok = done == pem.size() && ::fsync(fd) == 0;
  // On any failure the temporary file is removed, and whatever was at `path` stays as it was.
  if (::close(fd) != 0 || !ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return NewErr(fmt::format("could not write {}", path.string()));
  }
  return {};
}

// Returns an empty string on failure, which Create treats as an error. The memory BIO owns the
// data until it is copied out.
std::string PemOf(X509* cert) {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return "";
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(n));
}

std::string PemOf(EVP_PKEY* key) {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio ||
      PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return "";
  }
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(n));
}

// The certificate in `path` when it can be read and stays valid for at least another day.
bool StillValid(const fs::path& path) {
  Bio bio(BIO_new_file(path.c_str(), "r"));
  if (!bio) return false;
  Cert cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  if (!cert) return false;
  // X509_cmp_time is positive when notAfter lies after this moment tomorrow.
  time_t tomorrow = time(nullptr) + kDay;
  return X509_cmp_time(X509_get0_notAfter(cert.get()), &tomorrow) > 0;
}

Err Create(const LocalCAFiles& f) {
  Key caKey = NewKey(), serverKey = NewKey();
  if (!caKey || !serverKey) return NewErr("could not make a key for the local CA");
  Cert ca = MakeCert("zorv-sandbox local CA", caKey.get(), nullptr, caKey.get(), kCADays,
                     {{NID_basic_constraints, "critical,CA:TRUE,pathlen:0"},
                      {NID_key_usage, "critical,keyCertSign,cRLSign"},
                      {NID_subject_key_identifier, "hash"}});
  if (!ca) return NewErr("could not make the local CA's certificate");
  Cert server = MakeCert("zorv-sandbox", serverKey.get(), ca.get(), caKey.get(), kServerDays,
                         {{NID_basic_constraints, "critical,CA:FALSE"},
                          {NID_key_usage, "critical,digitalSignature"},
                          {NID_ext_key_usage, "serverAuth"},
                          {NID_subject_alt_name, "IP:127.0.0.1,IP:::1,DNS:localhost"},
                          {NID_authority_key_identifier, "keyid:always"}});
  if (!server) return NewErr("could not make the sandbox's certificate");
  const std::string caPem = PemOf(ca.get()), certPem = PemOf(server.get()),
                    keyPem = PemOf(serverKey.get());
  if (caPem.empty() || certPem.empty() || keyPem.empty()) {
    return NewErr("could not encode the local CA's files");
  }
  // The key first and the CA last: a folder holding a CA file is complete.
  if (Err e = WriteFile(f.key, keyPem, true)) return e;
  if (Err e = WriteFile(f.cert, certPem, false)) return e;
  return WriteFile(f.ca, caPem, false);
}

}  // namespace

// Works with an absolute path, so the returned files don't depend on the working directory. mkdir
// fails harmlessly when the folder already exists, and that folder keeps its mode.
Result<LocalCAFiles> LocalCA(const fs::path& dir) {
  std::error_code ec;
  const fs::path abs = fs::absolute(dir, ec);
  if (ec) return NewErr(fmt::format("could not use the folder {}", dir.string()));
  if (::mkdir(abs.c_str(), 0700) != 0 && errno != EEXIST) {
    return NewErr(fmt::format("could not make the folder {}", abs.string()));
  }
  LocalCAFiles f{abs / "ca.pem", abs / "cert.pem", abs / "key.pem"};
  // The key file is only checked to exist. A certificate with less than a day left, or any missing
  // file, leads to a complete new set.
  if (StillValid(f.ca) && StillValid(f.cert) && fs::exists(f.key, ec)) return f;
  if (Err e = Create(f)) return e;
  return f;
}

}  // namespace zorv::sandbox
