// Everything the sandbox remembers between requests (the movie, projects, credits, batches,
// selections, plans, locks, history, assets, test knobs), each a typed record with its JSON().
// One State per server, guarded by the server's lock; nothing here locks.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/timestamp.h"
#include "sandbox/model/batch.h"
#include "sandbox/model/history.h"
#include "sandbox/model/locks.h"
#include "sandbox/model/movie.h"

namespace zorv::sandbox {

struct Asset {
  std::string id, filename, contentType, kind;
  std::string state;  // "awaiting_upload", "uploaded", "ready"
  int64_t sizeBytes = 0;
  std::string path;      // the stored bytes on disk, once uploaded
  std::string sha256;    // of the stored bytes
  std::string content;   // bytes held in memory (seeded files)
  bool big = false;      // made up on the fly, Knobs::largeFileBytes long
  std::string sentType;  // the Content-Type header the upload link was sent with
};

/// One movement of credits: what was charged (amount below 0) or given back (above 0).
struct LedgerEntry {
  std::string at;  // RFC 3339
  std::string operation, ref, projectId, member;
  int64_t amount = 0;

  json JSON() const;
};

/// A movie or series. A lock on kMainProject covers the whole seeded movie.
struct Project {
  std::string id, title, kind, aspectRatio, renderStyle, orgId;
  int64_t targetDurationMin = 0;
  std::string seed = {};        // what it was started from; empty for a blank one
  std::string copiedFrom = {};  // the project this is a copy of; empty for an original
  bool deep = false;            // a copy that took the rendered media too
  /// Members set through routes without a handler of their own (brandKit, changedAt, …),
  /// answered as they are.
  json more = json::object();

  json JSON() const;
  /// A project read back from its JSON(): the named members typed, the rest kept in `more`.
  static Project From(const json& j);
};

struct Org {
  std::string id, name, plan;

  json JSON() const;
};

struct Member {
  std::string id, name, role, orgId;  // role: "owner", "editor" or "viewer"

  json JSON() const;
};

/// Ids a selection handed back, for later calls to name by its id. Good for an hour.
struct Selection {
  std::string id, kind;  // kind: "shot", "scene" or "character"
  std::vector<std::string> ids = {};
  std::time_t createdAt = 0;
  bool permanent = false;  // never expires (the seeded one)

  /// Whether it is more than an hour old at `now`.
  bool Expired(std::time_t now) const;
};

/// Priced work waiting for its confirm token: executing it starts a batch of the operation over
/// the targets, with the plan's settings and spending cap. Good for an hour, and for one run.
struct Plan {
  std::string id, operation;
  std::vector<std::string> targetIds = {};
  json params = json::object();
  int64_t maxCredits = -1;    // the spending cap; -1 for none
  std::string onExceed = {};  // what the batch does at the cap: "stop" or "ask"
  int64_t estimate = 0;
  std::string confirmToken = {};
  bool executed = false;
  std::time_t createdAt = 0;
  bool permanent = false;  // never expires (the seeded one)

  /// Whether it is more than an hour old at `now`.
  bool Expired(std::time_t now) const;
};

/// Faults a test can switch on through POST /sandbox/knobs.
struct Knobs {
  int downloadStatus = 0;            // answer every download link with this status
  int uploadStatus = 0;              // answer every upload link with this status
  int64_t breakDownloadAfter = -1;   // send this many bytes of a download, then hang up
  int64_t largeFileBytes = 1 << 20;  // size of the made-up asset_big
  int failStatus = 0;                // answer the next failCount API calls with this status
  std::string failCode;
  int failCount = 0;
  int latencyMs = 0;    // wait this long before answering each API call
  int linkDelayMs = 0;  // wait this long before each chunk a link takes in or sends
};

/// Applies a JSON object of knob settings; unknown knobs and wrong types are refused.
Err SetKnobs(Knobs& k, std::string_view body);
json KnobsJSON(const Knobs& k);

struct State {
  Movie movie;
  std::vector<Project> projects;
  std::vector<Org> orgs;
  std::vector<Member> members;
  std::string project{kMainProject}, org{kMainOrg};
  std::vector<std::string> stack;  // projects to go back to, for context pop
  int64_t balance = 0;
  std::vector<LedgerEntry> ledger;  // credit history, oldest first
  std::map<std::string, Batch> batches;
  std::map<std::string, Selection> selections;
  std::map<std::string, Plan> plans;
  std::vector<Lock> locks;
  std::vector<Change> changes;                                             // oldest first
  std::vector<Version> versions;                                           // oldest first
  std::map<std::string, std::pair<std::string, std::string>> idempotency;  // key: body, batch
  std::map<std::string, Asset> assets;
  std::map<std::string, int> counters;  // ids handed out so far, per prefix
  Knobs knobs;
  int64_t requests = 0;

  /// The next id of a kind, continuing after the seeded ones.
  std::string NewId(std::string_view prefix);

  /// Shot and scene views (filter.h) with lockState filled in.
  std::vector<json> ShotViews() const;
  std::vector<json> SceneViews() const;
  /// The first lock covering a shot or scene id; with `agentOnly`, only locks that bind this
  /// tool too. nullptr when none.
  const Lock* LockOn(std::string_view id, bool agentOnly) const;
  /// The project or org of an id; nullptr when there is none.
  const Project* FindProject(std::string_view id) const;
  Project* FindProject(std::string_view id);
  const Org* FindOrg(std::string_view id) const;

  /// Notes a change of one thing (its copies before and after) and a new version of it;
  /// returns the change id.
  std::string Record(std::string_view targetId, json before, json after, std::string summary,
                     std::string batchId = "");
  /// Moves credits and writes the ledger; `amount` below 0 gives credits back.
  void Charge(int64_t amount, std::string operation, std::string ref);
};

State SeedState(int64_t credits);

/// The kind word of an id's prefix: "shot", "scene", "character", …; empty when unknown.
std::string KindOf(std::string_view id);

}  // namespace zorv::sandbox
