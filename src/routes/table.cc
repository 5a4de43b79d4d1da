// The one table: the nine groups joined in order, built once on first use.
#include "routes/groups.h"
#include "routes/route.h"

namespace zorv::routes {

namespace {

std::vector<Route> Assemble() {
  std::vector<Route> all;
  all.reserve(154);
  for (auto group :
       {SelectGroup, UploadGroup, DownloadGroup, ChangePerformanceGroup, ChangeCameraGroup,
        ChangeHistoryGroup, GenerateGroup, ManageGroup, LocalGroup}) {
    for (auto& r : group()) all.push_back(std::move(r));
  }
  return all;
}

}  // namespace

const std::vector<Route>& All() {
  static const std::vector<Route> kTable = Assemble();
  return kTable;
}

}  // namespace zorv::routes
