#include "shared/auth/credentials.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "base/json_text.h"
#include "base/read_file.h"
#include "base/timestamp.h"
#include "shared/log/log.h"

namespace zorv::shared::auth {
namespace {

// "op path: reason", the way a failed system call reads in a message.
Err OsErr(std::string_view op, std::string_view path, int errnum) {
  std::string reason = std::strerror(errnum);
  if (!reason.empty()) {
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  }
  return NewErr(fmt::format("{} {}: {}", op, path, reason));
}

// JSON string with "<", ">", "&", U+2028 and U+2029 escaped so the file is safe to embed
// anywhere; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(std::string_view s) {
  std::string out = "\"";
  while (!s.empty()) {
    const Rune r = DecodeRune(s, 0);
    const std::string_view raw = s.substr(0, r.len);
    s.remove_prefix(r.len);
    if (r.cp < 0) {
      out += "\\ufffd";
      continue;
    }
    switch (r.cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '<':
      case '>':
      case '&':
      case 0x2028:
      case 0x2029:
        out += fmt::format("\\u{:04x}", static_cast<unsigned>(r.cp));
        break;
      default:
        if (r.cp < 0x20) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(r.cp));
        } else {
          out.append(raw);
        }
    }
  }
  out += '"';
  return out;
}

// What a value is, never what it holds: a key or token pasted into the wrong field must not
// reach the screen or a log through the warning about it. Records and lists are named, not
// printed, which also keeps a file nested a hundred thousand levels deep off the stack.
std::string_view KindOf(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::string:
      return "a string";
    case nlohmann::json::value_t::boolean:
      return "true or false";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "a whole number";
    case nlohmann::json::value_t::number_float:
      return "a number with a fraction or an exponent";
    case nlohmann::json::value_t::array:
      return "a list";
    case nlohmann::json::value_t::object:
      return "an object";
    default:
      return "something else";
  }
}

// A decoding failure explained in a few words; empty when the document is a usable record.
std::string DecodeInto(const nlohmann::json& doc, Credentials& creds) {
  if (doc.is_null()) return "";
  if (!doc.is_object()) return fmt::format("expected a JSON object, found {}", KindOf(doc));
  const std::pair<const char*, std::string*> strings[] = {
      {"method", &creds.method},           {"apiKey", &creds.apiKey},
      {"accessToken", &creds.accessToken}, {"refreshToken", &creds.refreshToken},
      {"apiUrl", &creds.apiUrl},           {"account", &creds.account},
      {"savedAt", &creds.savedAt},
  };
  for (const auto& [key, field] : strings) {
    const auto it = doc.find(key);
    if (it == doc.end() || it->is_null()) continue;
    if (!it->is_string()) return fmt::format("\"{}\" must be a string, found {}", key, KindOf(*it));
    *field = it->get<std::string>();
  }
  const auto it = doc.find("expiresAt");
  if (it != doc.end() && !it->is_null()) {
    const bool fits = it->is_number_integer() &&
                      (!it->is_number_unsigned() ||
                       it->get<uint64_t>() <= uint64_t(std::numeric_limits<int64_t>::max()));
    if (!fits) {
      const std::string_view found = it->is_number_unsigned() ? "a number too large" : KindOf(*it);
      return fmt::format("\"expiresAt\" must be a whole number, found {}", found);
    }
    creds.expiresAt = it->get<int64_t>();
  }
  return "";
}

// The library's messages start with a bracketed exception id that means nothing to a user.
std::string ParseMessage(const char* what) {
  std::string_view s = what;
  if (!s.empty() && s.front() == '[') {
    if (const auto close = s.find("] "); close != std::string_view::npos)
      s.remove_prefix(close + 2);
  }
  // The parser quotes the text it read last, which may be part of a stored key or token: the
  // warning says where the file went wrong (line and column) and never what it holds.
  s = s.substr(0, s.find("; last read"));
  return std::string(s);
}

// Far above any real record; a cap so that a link to an endless file is refused.
constexpr std::size_t kMaxCredentialsBytes = 1 << 20;

// `missing` tells a file that does not exist apart from other failures. Only a regular file of
// at most kMaxCredentialsBytes is read (a FIFO or a link to an endless file is refused).
Result<std::string> ReadCredentialsFile(const std::string& path, bool& missing) {
  struct stat st {};
  missing = ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
  auto data = ReadFile(path, kMaxCredentialsBytes);
  if (!data && Is(data.error(), kErrFileTooLarge)) {
    return NewErr(fmt::format("read {}: larger than 1 MiB", path));
  }
  return data;
}

std::string ParentDir(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool IsDir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates `dir` and its missing parents with 0700; folders that exist are left as they are.
Err MkdirAll(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    return S_ISDIR(st.st_mode) ? Err() : OsErr("mkdir", dir, ENOTDIR);
  }
  const std::string parent = ParentDir(dir);
  if (parent != dir && parent != "." && parent != "/") {
    if (Err e = MkdirAll(parent)) return e;
  }
  if (::mkdir(dir.c_str(), 0700) != 0) {
    const int err = errno;
    if (err == EEXIST && IsDir(dir)) return {};  // created meanwhile by someone else
    return OsErr("mkdir", dir, err);
  }
  return {};
}

// A temporary file that closes itself and deletes its name unless it was renamed into place.
class TempFile {
 public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  Err Create(const std::string& dir) {
    std::string name = dir + "/.credentials-XXXXXX.json";
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    fd_ = ::mkostemps(buf.data(), 5, O_CLOEXEC);
    if (fd_ < 0) return OsErr("open", dir + "/.credentials-*.json", errno);
    path_ = buf.data();
    return {};
  }

  Err Write(std::string_view data) {
    if (::fchmod(fd_, 0600) != 0) return OsErr("chmod", path_, errno);
    while (!data.empty()) {
      const ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return OsErr("write", path_, errno);
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::fsync(fd_) != 0) return OsErr("sync", path_, errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return OsErr("close", path_, errno);
    return {};
  }

  Err RenameTo(const std::string& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) {
      return OsErr("rename", fmt::format("{} {}", path_, target), errno);
    }
    path_.clear();
    return {};
  }

 private:
  int fd_ = -1;
  std::string path_;
};

// One run reads the file more than once (the status screen, then the sign-in it checks; a
// renewal looking for tokens another process saved; each call of zorv-mcp): a warning is given
// when the file goes bad, not again on every read while it stays bad the same way.
class WarnOnce {
 public:
  void Warn(std::string message) {
    std::lock_guard lock(mu_);
    if (message == last_) return;
    log::Warn("{}", message);
    last_ = std::move(message);
  }
  void Forget() {
    std::lock_guard lock(mu_);
    last_.clear();
  }

 private:
  std::mutex mu_;
  std::string last_;
};

WarnOnce& ReadWarnings() {
  static WarnOnce w;
  return w;
}

}  // namespace

std::string EncodeCredentials(const Credentials& c) {
  std::vector<std::string> lines;
  const auto add = [&](std::string_view key, const std::string& value) {
    if (!value.empty()) lines.push_back(fmt::format("  \"{}\": {}", key, JsonString(value)));
  };
  lines.push_back(fmt::format("  \"method\": {}", JsonString(c.method)));
  add("apiKey", c.apiKey);
  add("accessToken", c.accessToken);
  add("refreshToken", c.refreshToken);
  if (c.expiresAt != 0) lines.push_back(fmt::format("  \"expiresAt\": {}", c.expiresAt));
  add("apiUrl", c.apiUrl);
  add("account", c.account);
  add("savedAt", c.savedAt);
  return fmt::format("{{\n{}\n}}\n", fmt::join(lines, ",\n"));
}

std::optional<Credentials> ReadCredentials(const Config& cfg) {
  const std::string& path = cfg.credentialsPath;
  bool missing = false;
  auto data = ReadCredentialsFile(path, missing);
  if (missing) {
    ReadWarnings().Forget();
    return std::nullopt;
  }
  if (!data) {
    ReadWarnings().Warn(
        fmt::format("Could not read credentials at {}: {}", path, data.error().Message()));
    return std::nullopt;
  }
  Credentials creds;
  std::string problem;
  try {
    problem = DecodeInto(nlohmann::json::parse(*data), creds);
  } catch (const nlohmann::json::exception& e) {
    problem = ParseMessage(e.what());
  }
  if (!problem.empty()) {
    ReadWarnings().Warn(fmt::format("Credentials at {} are not valid JSON: {}", path, problem));
    return std::nullopt;
  }
  ReadWarnings().Forget();
  return creds;
}

Err WriteCredentials(const Config& cfg, Credentials creds) {
  const std::string dir = ParentDir(cfg.credentialsPath);
  if (Err e = MkdirAll(dir)) return e;
  creds.savedAt = NowRFC3339();
  TempFile tmp;
  if (Err e = tmp.Create(dir)) return e;
  if (Err e = tmp.Write(EncodeCredentials(creds))) return e;
  // The mode was set on the temporary file's descriptor before the rename: nothing here goes
  // through the path again, where a link planted in the folder could redirect it.
  return tmp.RenameTo(cfg.credentialsPath);
}

Result<bool> ClearCredentials(const Config& cfg) {
  if (::unlink(cfg.credentialsPath.c_str()) == 0) return true;
  if (errno == ENOENT) return false;
  return OsErr("remove", cfg.credentialsPath, errno);
}

}  // namespace zorv::shared::auth
