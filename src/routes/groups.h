// The nine groups of the route table, one source file each, joined into All in this order.
#pragma once

#include <vector>

#include "routes/route.h"

namespace zorv::routes {

std::vector<Route> SelectGroup();             // 17 routes
std::vector<Route> UploadGroup();             // 14 routes
std::vector<Route> DownloadGroup();           // 12 routes
std::vector<Route> ChangePerformanceGroup();  // 24 routes: acting, characters, scenes, sets
std::vector<Route> ChangeCameraGroup();       // 29 routes: camera, look, prompts, structure
std::vector<Route> ChangeHistoryGroup();      // 15 routes: tags, locks, review, history
std::vector<Route> GenerateGroup();           // 19 routes
std::vector<Route> ManageGroup();             // 19 routes
std::vector<Route> LocalGroup();              // 5 routes

}  // namespace zorv::routes
