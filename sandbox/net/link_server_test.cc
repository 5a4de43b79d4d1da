/*
 * Drives LinkServer's Receive and Send as plain calls, with bodies and writers made of lambdas.
 * Each test gets a fresh temporary folder, a book whose links last 60 seconds, and a seeded state.
 * Table cases check that an upload is taken only at exactly its announced size and leaves no .part
 * file when refused, and that a link takes one upload. Other cases check that downloads serve
 * export bytes, seeded assets, a stored upload and a generated large file, and that the break knob
 * cuts a download short. Expired tokens come from a book whose lifetime is negative.
 */
#include "sandbox/net/link_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "sandbox/helpers.h"
#include "sandbox/model/links.h"
#include "sandbox/model/reply.h"
#include "sandbox/model/state.h"

namespace zorv::sandbox {
namespace {

// Upload and download links driven as function calls, without a socket.
class LinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A random suffix gives each test its own folder.
    dir_ = std::filesystem::temp_directory_path() / ("zorv-links-test-" + RandomHex(6));
    std::filesystem::create_directories(dir_);
    server_ = std::make_unique<LinkServer>(book_, dir_);
    // The asset every upload case targets, starting out as awaiting_upload.
    Asset a;
    a.id = "asset_new";
    a.state = "awaiting_upload";
    st_.assets[a.id] = a;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A body that arrives in these pieces; `whole` false when the sender hangs up after them.
  static BodyReader Body(std::vector<std::string> pieces, bool whole = true) {
    // Hands over each piece in order and stops with false as soon as the receiver refuses one.
    // Otherwise it reports `whole`, so false simulates a sender that hung up after its pieces.
    return [pieces = std::move(pieces), whole](const auto& receive) {
      for (const auto& p : pieces) {
        if (!receive(p.data(), p.size())) return false;
      }
      return whole;
    };
  }
  // All the bytes a download sends, `chunk` at a time, until it ends or hangs up.
  static std::string Fetch(const Outgoing& out, size_t chunk = 4) {
    std::string got;
    // Asks for at most `chunk` bytes from the current end. A 10-byte file with chunk 4 asks for 4
    // at 0, 4 at 4 and 2 at 8.
    for (size_t at = 0; at < static_cast<size_t>(out.size);) {
      size_t before = got.size();
      bool more = out.send(at, std::min(chunk, static_cast<size_t>(out.size) - at),
                           [&](const char* p, size_t n) {
                             got.append(p, n);
                             return true;
                           });
      // The no-progress check stops a send that returns true without writing anything from looping
      // forever.
      if (!more || got.size() == before) break;
      at = got.size();
    }
    return got;
  }
  // Gives (0, "") for an error that isn't a Fault, so the comparisons fail visibly instead of
  // crashing.
  static std::pair<int, std::string> FaultOf(const Err& e) {
    const Fault* f = As<Fault>(e);
    return f ? std::pair{f->status, f->code} : std::pair{0, std::string()};
  }

  std::filesystem::path dir_;
  Links book_{std::chrono::seconds(60)};
  std::unique_ptr<LinkServer> server_;
  State st_ = SeedState(100);
  std::mutex mu_;
};

TEST_F(LinksTest, UploadsTakeExactlyWhatWasAnnounced) {
  struct Case {
    std::string name;
    int64_t announced;
    std::vector<std::string> pieces;
    bool whole;
    int knob;
    int status;  // 0: taken
    std::string code;
  };
  // "too long" stops on the second piece, once 5 bytes exceed the 4 announced. "cut off" sends
  // fewer bytes and hangs up.
  const Case cases[] = {
      {"one piece", 5, {"hello"}, true, 0, 0, ""},
      {"many pieces", 11, {"hello", " ", "world"}, true, 0, 0, ""},
      {"empty file", 0, {}, true, 0, 0, ""},
      {"too short", 6, {"hello"}, true, 0, 400, "size_mismatch"},
      {"too long", 4, {"hel", "lo"}, true, 0, 400, "size_mismatch"},
      {"cut off", 10, {"hello"}, false, 0, 400, "size_mismatch"},
      {"refused by the knob", 5, {"hello"}, true, 503, 503, "upload_refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    st_.knobs.uploadStatus = c.knob;
    // Each case resets the state, since a successful case leaves the asset uploaded, and issues
    // its own token.
    st_.assets["asset_new"].state = "awaiting_upload";
    std::string token = book_.NewUpload("asset_new", c.announced);
    auto got = server_->Receive(token, "text/plain", Body(c.pieces, c.whole), st_, mu_);
    const Asset& a = st_.assets["asset_new"];
    if (c.status == 0) {
      ASSERT_TRUE(got) << got.error().Message();
      std::string all;
      for (const auto& p : c.pieces) all += p;
      EXPECT_EQ(got->assetId, "asset_new");
      EXPECT_EQ(got->bytes, c.announced);
      EXPECT_EQ(a.state, "uploaded");
      EXPECT_EQ(a.sha256, SHA256Hex(all));
      EXPECT_EQ(a.sentType, "text/plain");
      // The stored file holds exactly the bytes sent, no more.
      EXPECT_EQ(std::filesystem::file_size(a.path), all.size());
      // A link takes one upload.
      auto again = server_->Receive(token, "text/plain", Body(c.pieces), st_, mu_);
      ASSERT_FALSE(again);
      EXPECT_EQ(FaultOf(again.error()), (std::pair{403, std::string("link_expired")}));
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(FaultOf(got.error()), (std::pair{c.status, c.code}));
      // A refused upload must leave the asset record untouched.
      EXPECT_EQ(a.state, "awaiting_upload");
      // Nothing half-written is left behind.
      EXPECT_FALSE(std::filesystem::exists(dir_ / "asset_new.part"));
    }
  }
}

TEST_F(LinksTest, UploadLinksMustBeIssuedAndFresh) {
  auto unknown = server_->Receive("00ff", "", Body({"x"}), st_, mu_);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(FaultOf(unknown.error()), (std::pair{403, std::string("link_expired")}));

  // A negative lifetime makes every token expire as soon as it is issued.
  Links stale(std::chrono::seconds(-1));
  LinkServer staleServer(stale, dir_);
  auto expired = staleServer.Receive(stale.NewUpload("asset_new", 1), "", Body({"x"}), st_, mu_);
  ASSERT_FALSE(expired);
  EXPECT_EQ(FaultOf(expired.error()), (std::pair{403, std::string("link_expired")}));
}

TEST_F(LinksTest, DownloadsSendWhatTheLinkStandsFor) {
  struct Case {
    std::string name;
    DownloadItem item;
    int64_t breakAfter;
    std::string want, type;
  };
  // Item fields run assetId, filename, contentType, kind, content. An empty asset id serves the
  // content field. The seeded asset has no content type, so octet-stream is expected. A break at 6
  // keeps the first six letters.
  const Case cases[] = {
      {"bytes made for an export",
       {"", "cut.edl", "text/plain", "export", "TITLE: cut\n"},
       -1,
       "TITLE: cut\n",
       "text/plain"},
      {"a seeded asset",
       {"asset_01H8N4", "kitchen-ref.png", "", "reference", ""},
       -1,
       TinyPNG(),
       "application/octet-stream"},
      {"hung up by the knob",
       {"", "a.txt", "text/plain", "export", "abcdefghij"},
       6,
       "abcdef",
       "text/plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set in every case, because the knob persists in st_ and -1 turns it off.
    st_.knobs.breakDownloadAfter = c.breakAfter;
    auto out = server_->Send(book_.NewDownload(c.item), st_, mu_);
    ASSERT_TRUE(out) << out.error().Message();
    EXPECT_EQ(out->filename, c.item.filename);
    EXPECT_EQ(out->contentType, c.type);
    EXPECT_EQ(Fetch(*out), c.want);
  }
}

TEST_F(LinksTest, AnUploadedFileComesBackWhole) {
  std::string token = book_.NewUpload("asset_new", 9);
  ASSERT_TRUE(server_->Receive(token, "", Body({"abc", "def", "ghi"}), st_, mu_));
  auto out = server_->Send(book_.NewDownload({"asset_new", "n.bin", "", "", ""}), st_, mu_);
  ASSERT_TRUE(out);
  // A chunk size of 2 makes the 9 stored bytes arrive in five calls.
  EXPECT_EQ(Fetch(*out, 2), "abcdefghi");
  st_.knobs.largeFileBytes = 30;
  // asset_big takes the generated path. With largeFileBytes 30, the letters run a to z and then
  // start over with abcd.
  auto big = server_->Send(book_.NewDownload({"asset_big", "big.bin", "", "", ""}), st_, mu_);
  ASSERT_TRUE(big);
  EXPECT_EQ(Fetch(*big, 7), "abcdefghijklmnopqrstuvwxyzabcd");
}

TEST_F(LinksTest, DownloadRefusals) {
  auto unknown = server_->Send("00ff", st_, mu_);
  ASSERT_FALSE(unknown);
  // An unknown download token is 404, unlike the 403 an unknown upload token gets.
  EXPECT_EQ(FaultOf(unknown.error()), (std::pair{404, std::string("not_found")}));

  Links stale(std::chrono::seconds(-1));
  LinkServer staleServer(stale, dir_);
  auto expired = staleServer.Send(stale.NewDownload({"", "a", "", "", "x"}), st_, mu_);
  ASSERT_FALSE(expired);
  EXPECT_EQ(FaultOf(expired.error()), (std::pair{410, std::string("link_expired")}));

  // The knob refuses even a freshly issued token.
  st_.knobs.downloadStatus = 500;
  auto refused = server_->Send(book_.NewDownload({"", "a", "", "", "x"}), st_, mu_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(FaultOf(refused.error()), (std::pair{500, std::string("download_refused")}));
}

}  // namespace
}  // namespace zorv::sandbox
