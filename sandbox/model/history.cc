/*
 * Turns change and version records into the JSON that commands answer with. The full change form
 * extends the brief one, and a version's snapshot is always left out.
 */
#include "sandbox/model/history.h"

namespace zorv::sandbox {

// batchId and reverted are added only when set, so a direct edit that is still in effect leaves
// both out.
json Change::Brief() const {
  json j = {{"id", id},
            {"targetId", targetId},
            {"targetKind", targetKind},
            {"summary", summary},
            {"actor", actor},
            {"at", at},
            {"versionId", versionId}};
  if (!batchId.empty()) j["batchId"] = batchId;
  if (reverted) j["reverted"] = true;
  return j;
}

json Change::JSON() const {
  json j = Brief();
  j["before"] = before;
  j["after"] = after;
  return j;
}

json Version::JSON() const {
  return {{"id", id}, {"entityId", entityId}, {"createdAt", createdAt}, {"source", source}};
}

}  // namespace zorv::sandbox
