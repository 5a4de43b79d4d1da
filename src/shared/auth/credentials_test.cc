/*
 * Tests the credentials store: the exact JSON text of EncodeCredentials, and WriteCredentials,
 * ReadCredentials and ClearCredentials against real files in a temporary folder. Each file test
 * builds a Config for a path under a TempDir and prepares what sits there (a file, folder, FIFO or
 * link). It then calls the store and checks what was printed to stderr, the permissions from stat
 * and the folder's listing. A process-wide rename override can replace the target of a successful
 * rename with a symlink, which simulates a link swapped in at that moment. plantAfterRename must
 * be cleared right after the call it is meant for.
 */
#include "shared/auth/credentials.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>

#include "support/testutil.h"

namespace zorv::shared::auth {
namespace {

using testing::ReadFile;
using testing::StderrCapture;
using testing::TempDir;
using testing::WriteFile;

// Only credentialsPath varies between tests; mode and apiUrl are fixed values, and the written
// credentials below reuse the apiUrl.
Config ConfigAt(const std::string& credentialsPath) {
  Config cfg;
  cfg.mode = "local";
  cfg.apiUrl = "http://localhost:9112";
  cfg.credentialsPath = credentialsPath;
  return cfg;
}

// Stands in for someone with write access to the settings folder who swaps a link in at
// `name` the moment a file is renamed there; empty, rename behaves as usual.
struct PlantedLink {
  // name is compared with the rename target exactly as the string passed, so it must be the very
  // path the store renames to; target becomes the link's content.
  std::string name, target;
} plantAfterRename;

}  // namespace
}  // namespace zorv::shared::auth

// Overrides the C library's rename for the whole test binary. dlsym with RTLD_NEXT finds the next
// definition, which always runs first. Only after it succeeds onto exactly plant.name is the new
// file unlinked and a symlink to plant.target put in its place. A failing symlink aborts the run,
// so a test cannot pass without the link it asked for.
extern "C" int rename(const char* from, const char* to) noexcept {
  using RenameFn = int (*)(const char*, const char*);
  // Resolved on the first call only; a function-local static is initialised once even with several
  // threads.
  static const auto kReal = reinterpret_cast<RenameFn>(::dlsym(RTLD_NEXT, "rename"));
  const int rc = kReal(from, to);
  const auto& plant = zorv::shared::auth::plantAfterRename;
  // An empty name means no plant, so every other rename in the process behaves as usual.
  if (rc == 0 && !plant.name.empty() && plant.name == to) {
    ::unlink(to);
    if (::symlink(plant.target.c_str(), to) != 0) std::abort();
  }
  return rc;
}

namespace zorv::shared::auth {
namespace {

// Keeps the permission, set-id and sticky bits: a regular file with mode 0100600 gives 0600. A
// failed stat is recorded as a test failure and leaves st zeroed, so 0 is returned.
unsigned Permissions(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Sorted names directly in dir, compared against an exact vector so a leftover temporary file
// beside credentials.json fails the check.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    out.push_back(e.path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(EncodeCredentialsTest, Layout) {
  struct Case {
    std::string name;
    Credentials in;
    std::string want;
  };
  const Case cases[] = {
      {"every field",
       {.method = "oauth",
        .apiKey = "zk_1",
        .accessToken = "at",
        .refreshToken = "rt",
        .expiresAt = 1700000000,
        .apiUrl = "http://localhost:9112",
        .account = "Mira",
        .savedAt = "2024-01-02T03:04:05Z"},
       "{\n"
       "  \"method\": \"oauth\",\n"
       "  \"apiKey\": \"zk_1\",\n"
       "  \"accessToken\": \"at\",\n"
       "  \"refreshToken\": \"rt\",\n"
       "  \"expiresAt\": 1700000000,\n"
       "  \"apiUrl\": \"http://localhost:9112\",\n"
       "  \"account\": \"Mira\",\n"
       "  \"savedAt\": \"2024-01-02T03:04:05Z\"\n"
       "}\n"},
      {"empty fields and zero expiry left out",
       {.method = "api_key", .apiKey = "k"},
       "{\n  \"method\": \"api_key\",\n  \"apiKey\": \"k\"\n}\n"},
      {"method is always there", {}, "{\n  \"method\": \"\"\n}\n"},
      {"negative expiry is kept",
       {.method = "oauth", .expiresAt = -5},
       "{\n  \"method\": \"oauth\",\n  \"expiresAt\": -5\n}\n"},
      {"escapes",
       {.method = "oauth", .account = "<a&b>\"\\\n\t\x01\u2028\u00e9"},
       "{\n  \"method\": \"oauth\",\n"
       "  \"account\": \"\\u003ca\\u0026b\\u003e\\\"\\\\\\n\\t\\u0001\\u2028\u00e9\"\n}\n"},
      {"bytes that are not UTF-8",
       {.method = "oauth",
        .account = "a\xff"
                   "b"},
       "{\n  \"method\": \"oauth\",\n  \"account\": \"a\\ufffdb\"\n}\n"},
  };
  for (const auto& c : cases) {
    // All cases share one EXPECT, so the trace tags each failure with its case name.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EncodeCredentials(c.in), c.want);
  }
}

TEST(CredentialsFileTest, FirstWriteCreatesPrivateFolderAndFile) {
  TempDir tmp;
  // Two missing folder levels, so the write must create both.
  const Config cfg = ConfigAt(tmp / "a/b/credentials.json");
  StderrCapture cap;
  // A missing file reads as nothing and, unlike a damaged or unreadable one, prints no warning.
  EXPECT_FALSE(ReadCredentials(cfg));
  EXPECT_EQ(cap.Take(), "");

  // savedAt holds a non-timestamp value to show that the write replaces it with the current time.
  const Credentials in{.method = "oauth",
                       .accessToken = "at",
                       .expiresAt = 42,
                       .apiUrl = cfg.apiUrl,
                       .savedAt = "stale"};
  // Taken before the write; the stored time has whole-second precision, hence the 5 second
  // tolerance below.
  const auto before = std::chrono::system_clock::now();
  ASSERT_FALSE(WriteCredentials(cfg, in));

  // Folders the write creates get 0700, the file 0600.
  EXPECT_EQ(Permissions(tmp / "a"), 0700u);
  EXPECT_EQ(Permissions(tmp / "a/b"), 0700u);
  EXPECT_EQ(Permissions(cfg.credentialsPath), 0600u);
  // Only the final name remains: no temporary file is left beside it.
  EXPECT_EQ(Entries(tmp / "a/b"), std::vector<std::string>{"credentials.json"});

  const auto got = ReadCredentials(cfg);
  ASSERT_TRUE(got);
  // savedAt is UTC to the second, in the shape YYYY-MM-DDTHH:MM:SSZ.
  EXPECT_TRUE(std::regex_match(got->savedAt, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
      << got->savedAt;
  std::tm tm{};
  // timegm reads the parsed fields as UTC, matching the Z suffix; mktime would apply the local
  // zone.
  ASSERT_NE(strptime(got->savedAt.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm), nullptr);
  const auto saved = std::chrono::system_clock::from_time_t(timegm(&tm));
  EXPECT_LE(std::chrono::abs(saved - before), std::chrono::seconds(5));

  // Apart from savedAt the read result equals the input, and the file's bytes are exactly the
  // encoding of that result.
  Credentials want = in;
  want.savedAt = got->savedAt;
  EXPECT_EQ(*got, want);
  EXPECT_EQ(ReadFile(cfg.credentialsPath), EncodeCredentials(want));
}

TEST(CredentialsFileTest, RewriteReplacesFileAndTightensItsPermissions) {
  TempDir tmp;
  ::chmod(tmp.Path().c_str(), 0755);
  const Config cfg = ConfigAt(tmp / "credentials.json");
  // A compact, hand-written file with a looser 0644 mode; the rewrite must leave 0600.
  WriteFile(cfg.credentialsPath, "{\"method\": \"api_key\", \"apiKey\": \"old\"}");
  ::chmod(cfg.credentialsPath.c_str(), 0644);

  ASSERT_FALSE(WriteCredentials(cfg, {.method = "api_key", .apiKey = "new"}));
  EXPECT_EQ(Permissions(cfg.credentialsPath), 0600u);
  EXPECT_EQ(Permissions(tmp.Path()), 0755u) << "an existing folder keeps its permissions";
  const auto got = ReadCredentials(cfg);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->apiKey, "new");
  // The replacement leaves no temporary file behind.
  EXPECT_EQ(Entries(tmp.Path()), std::vector<std::string>{"credentials.json"});
}

TEST(CredentialsFileTest, ReadsWhatItCan) {
  struct Case {
    std::string name, file;
    Credentials want;
  };
  const Case cases[] = {
      {"method alone", "{\"method\": \"api_key\"}", {.method = "api_key"}},
      {"unknown keys ignored",
       "{\"method\":\"oauth\",\"scope\":[1,2],\"accessToken\":\"t\"}",
       {.method = "oauth", .accessToken = "t"}},
      {"nulls leave fields empty",
       "{\"method\":\"oauth\",\"account\":null,\"expiresAt\":null}",
       {.method = "oauth"}},
      {"largest expiry",
       "{\"expiresAt\": 9223372036854775807}",
       {.expiresAt = 9223372036854775807}},
      {"a file written elsewhere",
       "{\n  \"method\": \"oauth\",\n  \"refreshToken\": \"r\",\n  \"expiresAt\": 17,\n"
       "  \"account\": \"\\u003cM\\u003e\"\n}\n",
       {.method = "oauth", .refreshToken = "r", .expiresAt = 17, .account = "<M>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const Config cfg = ConfigAt(tmp / "credentials.json");
    WriteFile(cfg.credentialsPath, c.file);
    StderrCapture cap;
    const auto got = ReadCredentials(cfg);
    // A readable file prints nothing to stderr.
    EXPECT_EQ(cap.Take(), "");
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.want);
  }
}

// The warning says which field is wrong and what kind of value it holds, never the value: a
// token pasted into the wrong field would otherwise be printed on the screen and in logs.
// An empty problem is a parse error, whose wording is the JSON reader's.
TEST(CredentialsFileTest, DamagedFileWarnsAndIsKept) {
  struct Case {
    std::string file, problem;
  };
  // The marker text and the digits 7319 appear in the files, including inside numbers the parser
  // rejects or accepts, and must not reach stderr. This checks that neither the parser's own
  // message nor the type message echoes the value.
  const Case cases[] = {
      {"{", ""},
      {"", ""},
      {"{\"method\": \"oauth\"} trailing", ""},
      {"{\"refreshToken\": \"RTSECRET", ""},
      {"{\"refreshToken\": RTSECRET}", ""},
      {"[\"RTSECRET\"]", "expected a JSON object, found a list"},
      {"\"RTSECRET\"", "expected a JSON object, found a string"},
      {"{\"method\": 5}", "\"method\" must be a string, found a whole number"},
      {"{\"apiKey\": 7319RTSECRET}", ""},
      {"{\"refreshToken\": [\"RTSECRET\"]}", "\"refreshToken\" must be a string, found a list"},
      {"{\"refreshToken\": {\"t\": \"RTSECRET\"}}",
       "\"refreshToken\" must be a string, found an object"},
      {"{\"accessToken\": true}", "\"accessToken\" must be a string, found true or false"},
      {"{\"apiKey\": 731955RTSECRET}", ""},
      {"{\"apiKey\": -7319550012}", "\"apiKey\" must be a string, found a whole number"},
      {"{\"expiresAt\": \"RTSECRET\"}", "\"expiresAt\" must be a whole number, found a string"},
      {"{\"expiresAt\": 1.5}",
       "\"expiresAt\" must be a whole number, found a number with a fraction or an exponent"},
      {"{\"expiresAt\": 9223372036854775808}",
       "\"expiresAt\" must be a whole number, found a number too large"},
      {"{\"expiresAt\": [\"RTSECRET\"]}", "\"expiresAt\" must be a whole number, found a list"},
      // Named without being printed level by level.
      {"{\"expiresAt\": " + std::string(200000, '[') + std::string(200000, ']') + "}",
       "\"expiresAt\" must be a whole number, found a list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.substr(0, 60));
    TempDir tmp;
    const Config cfg = ConfigAt(tmp / "credentials.json");
    WriteFile(cfg.credentialsPath, c.file);
    StderrCapture cap;
    EXPECT_FALSE(ReadCredentials(cfg));
    const std::string err = cap.Take();
    // A parse error's own wording follows the colon, so for it only the prefix up to the colon and
    // space is required; a type error must match the whole line with its newline.
    const std::string want = " WARN Credentials at " + cfg.credentialsPath +
                             " are not valid JSON: " + c.problem + (c.problem.empty() ? "" : "\n");
    EXPECT_NE(err.find(want), std::string::npos) << err;
    // The JSON library's exception name must not reach the user.
    EXPECT_EQ(err.find("json.exception"), std::string::npos) << err;
    EXPECT_EQ(err.find("RTSECRET"), std::string::npos) << err;
    EXPECT_EQ(err.find("7319"), std::string::npos) << err;
    // The damaged file is left byte for byte as it was.
    EXPECT_EQ(ReadFile(cfg.credentialsPath), c.file);
  }
}

// A run reads the file several times (zorv-mcp once per call): a file that stays damaged the
// same way is warned about once, a new fault or the same one after a good read again.
TEST(CredentialsFileTest, DamagedFileWarnsOnceWhileItStaysSo) {
  TempDir tmp;
  const Config cfg = ConfigAt(tmp / "credentials.json");
  // Three reads per call; the result is how many warnings they printed together.
  const auto warnings = [&] {
    StderrCapture cap;
    EXPECT_FALSE(ReadCredentials(cfg));
    EXPECT_FALSE(ReadCredentials(cfg));
    EXPECT_FALSE(ReadCredentials(cfg));
    const std::string err = cap.Take();
    size_t n = 0;
    // Each search restarts one past the last match, so n counts every " WARN " once.
    for (size_t at = err.find(" WARN "); at != std::string::npos; at = err.find(" WARN ", at + 1)) {
      ++n;
    }
    return n;
  };
  WriteFile(cfg.credentialsPath, "{\"expiresAt\": \"soon\"}");
  EXPECT_EQ(warnings(), 1u);
  // The same fault on three more reads prints nothing, so what was warned about persists between
  // calls.
  EXPECT_EQ(warnings(), 0u) << "still the same fault";
  WriteFile(cfg.credentialsPath, "{\"method\": 5}");
  EXPECT_EQ(warnings(), 1u) << "another fault";
  // A good read prints nothing and resets what was remembered, so the same fault after it warns
  // again.
  WriteFile(cfg.credentialsPath, "{\"method\": \"api_key\", \"apiKey\": \"k\"}");
  {
    StderrCapture cap;
    EXPECT_TRUE(ReadCredentials(cfg));
    EXPECT_EQ(cap.Take(), "");
  }
  WriteFile(cfg.credentialsPath, "{\"method\": 5}");
  EXPECT_EQ(warnings(), 1u) << "the same fault again after a good read";
}

// Only a regular file of a sane size is read: a FIFO must not hang the command and a link to
// an endless device must not fill its memory. Each is warned about and read as nothing.
TEST(CredentialsFileTest, UnreadableFileWarns) {
  struct Case {
    std::string name;
    std::function<void(const std::string&)> make;
    std::string reason;
  };
  // A FIFO with no writer would block an open or a read, and the link leads to a character device;
  // all are refused as not regular files before reading.
  const Case cases[] = {
      {"folder", [](const std::string& p) { std::filesystem::create_directory(p); },
       "not a regular file"},
      {"FIFO with no writer", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "not a regular file"},
      {"link to /dev/zero",
       [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); },
       "not a regular file"},
      {"past 1 MiB",
       [](const std::string& p) {
         // 1 << 20 is 1048576 bytes of key alone, so with the JSON around it the file is just over
         // 1 MiB.
         WriteFile(p,
                   "{\"method\": \"api_key\", \"apiKey\": \"" + std::string(1 << 20, 'k') + "\"}");
       },
       "larger than 1 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const Config cfg = ConfigAt(tmp / "credentials.json");
    c.make(cfg.credentialsPath);
    StderrCapture cap;
    EXPECT_FALSE(ReadCredentials(cfg));
    const std::string err = cap.Take();
    // The path appears twice: in the warning and in the read error it wraps.
    const std::string want = " WARN Could not read credentials at " + cfg.credentialsPath +
                             ": read " + cfg.credentialsPath + ": " + c.reason + "\n";
    EXPECT_NE(err.find(want), std::string::npos) << err;
  }
}

// The mode is set on the new file before it takes the name, and nothing goes through the name
// afterwards: a link planted there — before the write, or by someone sharing the folder the
// moment the new file lands — never makes the write touch the file it points to.
TEST(CredentialsFileTest, PlantedLinkIsNeverFollowed) {
  for (const bool afterRename : {false, true}) {
    SCOPED_TRACE(afterRename ? "planted right after the rename" : "planted before the write");
    TempDir tmp;
    const Config cfg = ConfigAt(tmp / "credentials.json");
    const std::string victim = tmp / "victim";
    WriteFile(victim, "mine");
    ::chmod(victim.c_str(), 0644);
    if (afterRename) {
      // The link appears only once the store's rename lands on credentialsPath, so nothing is
      // there to see beforehand.
      plantAfterRename = {cfg.credentialsPath, victim};
    } else {
      // A link already at the name; the write must replace it, not write through it.
      std::filesystem::create_symlink(victim, cfg.credentialsPath);
    }

    const Err err = WriteCredentials(cfg, {.method = "api_key", .apiKey = "k"});
    // Cleared before any assertion: a failed ASSERT returns at once and would leave the override
    // armed for later renames.
    plantAfterRename = {};
    ASSERT_FALSE(err) << err.Message();
    // The victim keeps its 0644 mode and its content, so neither a chmod nor a write went through
    // the name.
    EXPECT_EQ(Permissions(victim), 0644u);
    EXPECT_EQ(ReadFile(victim), "mine");
    // In the after-rename case the name is the planted link, so the file's mode is checked only
    // where the new file replaced a link.
    if (!afterRename) {
      EXPECT_EQ(Permissions(cfg.credentialsPath), 0600u);
    }
  }
}

TEST(CredentialsFileTest, FailedRenameLeavesNoTemporaryFile) {
  TempDir tmp;
  const Config cfg = ConfigAt(tmp / "credentials.json");
  // A non-empty folder at the name makes renaming a file onto it fail.
  std::filesystem::create_directory(cfg.credentialsPath);
  WriteFile(cfg.credentialsPath + "/keep", "x");

  const Err err = WriteCredentials(cfg, {.method = "oauth", .accessToken = "t"});
  ASSERT_TRUE(err);
  // The message starts with "rename", then the temporary file's path in the same folder
  // (".credentials-" … ".json"), then the target.
  EXPECT_EQ(err.Message().rfind("rename " + tmp.Path() + "/.credentials-", 0), 0u) << err.Message();
  EXPECT_NE(err.Message().find(".json " + cfg.credentialsPath + ": "), std::string::npos)
      << err.Message();
  // The temporary file is removed after the failed rename, and the folder's content is untouched.
  EXPECT_EQ(Entries(tmp.Path()), std::vector<std::string>{"credentials.json"});
  EXPECT_EQ(ReadFile(cfg.credentialsPath + "/keep"), "x");
}

TEST(CredentialsFileTest, FolderThatIsAFile) {
  TempDir tmp;
  WriteFile(tmp / "settings", "not a folder");
  const Config cfg = ConfigAt(tmp / "settings/zorv/credentials.json");
  const Err err = WriteCredentials(cfg, {.method = "oauth"});
  ASSERT_TRUE(err);
  // The error names the path component that is a file, not the full credentials path.
  EXPECT_EQ(err.Message(), "mkdir " + tmp / "settings" + ": not a directory");
  EXPECT_EQ(ReadFile(tmp / "settings"), "not a folder");
}

// The result tells whether a file was removed: true the first time, false when nothing is left,
// neither an error.
TEST(CredentialsFileTest, ClearTwice) {
  TempDir tmp;
  const Config cfg = ConfigAt(tmp / "credentials.json");
  ASSERT_FALSE(WriteCredentials(cfg, {.method = "api_key", .apiKey = "k"}));

  auto first = ClearCredentials(cfg);
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_TRUE(*first);
  auto second = ClearCredentials(cfg);
  ASSERT_TRUE(second) << second.error().Message();
  EXPECT_FALSE(*second);
  EXPECT_FALSE(std::filesystem::exists(cfg.credentialsPath));
}

// Unlike a missing file, a folder at the path is an error, and the folder stays.
TEST(CredentialsFileTest, ClearReportsRealFailures) {
  TempDir tmp;
  const Config cfg = ConfigAt(tmp / "credentials.json");
  std::filesystem::create_directory(cfg.credentialsPath);
  auto got = ClearCredentials(cfg);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message().rfind("remove " + cfg.credentialsPath + ": ", 0), 0u)
      << got.error().Message();
  EXPECT_TRUE(std::filesystem::is_directory(cfg.credentialsPath));
}

}  // namespace
}  // namespace zorv::shared::auth
