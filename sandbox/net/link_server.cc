/*
 * Carries the bytes behind upload and download links. Receive claims an upload token from the
 * book, streams the body into a .part file while hashing it, renames the file into place and
 * records the asset in the shared State. Send claims a download token and returns an Outgoing
 * whose send callback serves ranges from memory, from a stored file or from generated letters. The
 * State lock is held only to read knobs and write the asset record, never while bytes move, so a
 * slow transfer doesn't block other calls. Mount puts both on httplib routes, and Stop sets a flag
 * that the read and write callbacks check, which breaks off transfers in flight.
 */
#include "sandbox/net/link_server.h"

#include <fmt/format.h>
#include <httplib.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <thread>

#include "base/json_text.h"
#include "sandbox/helpers.h"
#include "sandbox/model/reply.h"
#include "sandbox/model/state.h"

namespace zorv::sandbox {

namespace {

// The most ServeChunk writes in one call, whatever length is asked for. The caller asks again from
// the new offset for the rest.
constexpr size_t kChunk = 64 * 1024;

// The error envelope for a link, so a person poking at one with curl reads why.
void LinkFail(httplib::Response& res, const Err& err) {
  // ErrorEnvelopeOf sets the status from the Err. 500 remains only when the Err doesn't set one,
  // and links pass no request id.
  int status = 500;
  json body = ErrorEnvelopeOf(err, "", &status);
  res.status = status;
  res.set_content(CompactJSON(body), "application/json");
}

// Where the bytes of a download come from, captured outside the state lock.
struct Source {
  std::shared_ptr<const std::string> bytes;  // in memory
  std::filesystem::path file;                // or on disk
  int64_t generated = -1;                    // or made up, this many bytes
  // Total bytes the download announces. Send fills it after the lock is released, from the file's
  // size on disk, the buffer's length or the generated count.
  int64_t size = 0;
};

// Writes one piece starting at `offset`. The length is clipped first by the break point and then
// by kChunk. Returns what the writer returned, or false to end the transfer. With breakAfter 6 and
// offset 4, a length of 10 becomes 2, and a call at offset 6 hangs up. Generated bytes repeat a to
// z by absolute position, so offset 27 starts with 'b'.
bool ServeChunk(const Source& src, std::ifstream* in, size_t offset, size_t length,
                int64_t breakAfter, const ByteWriter& write) {
  if (breakAfter >= 0) {
    if (static_cast<int64_t>(offset) >= breakAfter) return false;  // hang up mid-file
    length = std::min<size_t>(length, static_cast<size_t>(breakAfter) - offset);
  }
  length = std::min(length, kChunk);
  // In-memory bytes are written straight out of the shared buffer, without a staging copy.
  if (src.bytes) return write(src.bytes->data() + offset, length);
  std::string buf(length, '\0');
  if (src.generated >= 0) {
    for (size_t i = 0; i < length; ++i) buf[i] = static_cast<char>('a' + (offset + i) % 26);
  } else {
    // Every call seeks to its own offset, because calls name their offset rather than continuing
    // where the stream stopped.
    in->seekg(static_cast<std::streamoff>(offset));
    in->read(buf.data(), static_cast<std::streamsize>(length));
    // A read that yields nothing ends the transfer instead of writing an empty piece. A short read
    // writes only what arrived.
    if (in->gcount() <= 0) return false;
    buf.resize(static_cast<size_t>(in->gcount()));
  }
  return write(buf.data(), buf.size());
}

}  // namespace

LinkServer::LinkServer(Links& book, std::filesystem::path dir)
    : book_(book), dir_(std::move(dir)) {}

// Streams the body into <assetId>.part, counting bytes into *got and hashing each piece only after
// it was written. The receiver stops the body on Stop, on the first piece that goes past the
// announced size, or on a failed write, and the flags record which one it was. For example, with 4
// announced and pieces "hel" and "lo", got reaches 5 on "lo", `over` is set and "lo" is never
// written.
Result<std::string> LinkServer::Store(const UploadSlot& up, const BodyReader& read, int delayMs,
                                      int64_t* got) {
  std::filesystem::path part = dir_ / (up.assetId + ".part");
  std::ofstream out(part, std::ios::binary | std::ios::trunc);
  SHA256Digest sha;
  bool over = false, broken = false;
  bool whole = read([&](const char* data, size_t n) {
    // Returning false makes the reader report the body as not whole, so an upload stopped this way
    // ends as a size mismatch.
    if (stopping_) return false;
    if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    *got += static_cast<int64_t>(n);
    if (*got > up.size) {
      over = true;
      return false;
    }
    out.write(data, static_cast<std::streamsize>(n));
    if (!out) {
      broken = true;
      return false;
    }
    sha.Add(data, n);
    return true;
  });
  // Closing flushes the stream, and a failure there shows in !out below, so a late write error is
  // still caught.
  out.close();
  std::error_code ec;
  // A storage failure outranks a size complaint: the part file is removed and the caller gets 500.
  if (broken || !out) {
    std::filesystem::remove(part, ec);
    return Fail(500, "internal", "The sandbox could not store the file.", kFreshLink);
  }
  // Covers too many bytes, a body that broke off, and too few bytes. With 10 announced and 5
  // received, the message reads "5 bytes arrived; 10 were announced."
  if (over || !whole || *got != up.size) {
    std::filesystem::remove(part, ec);
    return Fail(400, "size_mismatch",
                over ? fmt::format("More than the {} bytes announced arrived.", up.size)
                     : fmt::format("{} bytes arrived; {} were announced.", *got, up.size),
                kFreshLink);
  }
  // The .part name keeps a half-written upload from ever sitting at the asset's own path.
  std::filesystem::rename(part, dir_ / up.assetId, ec);
  return sha.Hex();
}

// Claims the token before reading anything, so an unusable token is refused before any byte is
// stored. The knobs are read under the lock, the body streams outside it, and the asset is
// recorded under the lock again. Only a stored upload reaches SpendUpload.
Result<Received> LinkServer::Receive(std::string_view token, std::string contentType,
                                     const BodyReader& read, State& st, std::mutex& mu) {
  auto up = book_.ClaimUpload(token);
  if (!up) return up.error();
  int knob = 0, delayMs = 0;
  {
    std::lock_guard lock(mu);
    knob = st.knobs.uploadStatus;
    delayMs = st.knobs.linkDelayMs;
  }
  if (knob != 0) {
    // A refused upload still reads the body to its end and discards it before the refusal goes
    // out.
    read([](const char*, size_t) { return true; });
    return Fail(knob, "upload_refused", "The sandbox was told to refuse uploads.", kFreshLink);
  }
  int64_t got = 0;
  auto sha = Store(*up, read, delayMs, &got);
  if (!sha) return sha.error();
  {
    std::lock_guard lock(mu);
    // operator[] creates the record if it is missing, and these fields overwrite whatever it held.
    Asset& a = st.assets[up->assetId];
    a.path = (dir_ / up->assetId).string();
    a.sha256 = *sha;
    a.sizeBytes = got;
    a.state = "uploaded";
    a.sentType = std::move(contentType);
  }
  book_.SpendUpload(token);
  return Received{up->assetId, got};
}

// Claims the token, then, under the lock, checks the download knob and picks the source. An item
// without an asset id serves its own content. An asset serves largeFileBytes of generated letters
// when it is big, its stored file when it has a path, and otherwise its in-memory content. The
// file is opened and sized only after the lock is released.
Result<Outgoing> LinkServer::Send(std::string_view token, State& st, std::mutex& mu) {
  auto item = book_.ClaimDownload(token);
  if (!item) return item.error();
  Source src;
  int64_t breakAfter = -1;
  int delayMs = 0;
  {
    std::lock_guard lock(mu);
    if (st.knobs.downloadStatus != 0) {
      return Fail(st.knobs.downloadStatus, "download_refused",
                  "The sandbox was told to refuse downloads.", kFreshLink);
    }
    breakAfter = st.knobs.breakDownloadAfter;
    delayMs = st.knobs.linkDelayMs;
    if (item->assetId.empty()) {
      // The content is moved into a shared buffer, so the send closure copies a pointer rather
      // than the bytes.
      src.bytes = std::make_shared<const std::string>(std::move(item->content));
    } else {
      const Asset& a = st.assets[item->assetId];
      if (a.big) {
        src.generated = st.knobs.largeFileBytes;
      } else if (!a.path.empty()) {
        src.file = a.path;
      } else {
        src.bytes = std::make_shared<const std::string>(a.content);
      }
    }
  }
  std::shared_ptr<std::ifstream> in;
  if (!src.file.empty()) {
    in = std::make_shared<std::ifstream>(src.file, std::ios::binary);
    std::error_code ec;
    src.size = static_cast<int64_t>(std::filesystem::file_size(src.file, ec));
    // A file that is missing or unreadable is refused here, before any header goes out, rather
    // than partway through the stream.
    if (!*in || ec) return Fail(500, "internal", "The stored file is gone.", kFreshLink);
  } else {
    src.size = src.bytes ? static_cast<int64_t>(src.bytes->size()) : src.generated;
  }
  Outgoing out;
  out.filename = item->filename;
  out.contentType = item->contentType.empty() ? "application/octet-stream" : item->contentType;
  out.size = src.size;
  // The closure holds copies of src and of the shared stream, so it stays usable after Send
  // returns, but `this` must outlive it. Each call sleeps for the delay knob first, and after Stop
  // every call hangs up.
  out.send = [this, src, in, breakAfter, delayMs](size_t offset, size_t length,
                                                  const ByteWriter& write) {
    if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    return !stopping_ && ServeChunk(src, in.get(), offset, length, breakAfter, write);
  };
  return out;
}

void LinkServer::Mount(httplib::Server& srv, State& st, std::mutex& mu) {
  srv.Put(R"(/links/upload/([0-9a-f]+))", [this, &st, &mu](const httplib::Request& req,
                                                           httplib::Response& res,
                                                           const httplib::ContentReader& reader) {
    // Adapts httplib's ContentReader to BodyReader. The reader is captured by reference and is
    // used only while this handler runs.
    BodyReader read = [&reader](const std::function<bool(const char*, size_t)>& receive) {
      return reader(receive);
    };
    // matches[1] is the hex token captured by the route pattern.
    auto got = Receive(req.matches[1].str(), req.get_header_value("Content-Type"), read, st, mu);
    if (!got) return LinkFail(res, got.error());
    res.status = 200;
    res.set_content(CompactJSON({{"assetId", got->assetId}, {"receivedBytes", got->bytes}}),
                    "application/json");
  });
  srv.Get(R"(/links/download/([0-9a-f]+))",
          [this, &st, &mu](const httplib::Request& req, httplib::Response& res) {
            auto out = Send(req.matches[1].str(), st, mu);
            if (!out) return LinkFail(res, out.error());
            res.set_header("Content-Disposition",
                           fmt::format("attachment; filename=\"{}\"", out->filename));
            // httplib calls the provider for successive offsets until `size` bytes have gone out.
            // A false return from send drops the connection.
            res.set_content_provider(
                static_cast<size_t>(out->size), out->contentType,
                [send = out->send](size_t offset, size_t length, httplib::DataSink& sink) {
                  return send(offset, length, sink.write);
                });
          });
}

}  // namespace zorv::sandbox
