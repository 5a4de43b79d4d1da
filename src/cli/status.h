// `zorv status`: where the tool points, whether it is signed in, and whether the service
// answers, as aligned rows on the error stream. Succeeds only when the service answered;
// otherwise it has already said why and returns errSilent.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/err.h"
#include "config/config.h"
#include "ui/writer.h"

namespace zorv::cli {

/// One row of the status screen.
struct statusLine {
  std::string k;
  std::string v;
};

/// The rows with their labels padded to the longest one, after an empty line.
void render(const ui::Writer& w, const std::vector<statusLine>& rows);

/// What the status screen reads from the data of the service's /v1/context answer.
struct ContextInfo {
  std::string projectID;
  std::string projectTitle;
  std::string orgName;
};

/// Nothing when the data is absent or not of that shape; null members read as empty.
std::optional<ContextInfo> DecodeContext(const std::optional<nlohmann::json>& data);

Err cmdStatus(const Context& ctx, const ui::Writer& w, const config::Config& cfg);

}  // namespace zorv::cli
