/*
 * Loads the shared configuration with a User-Agent of program/version and copies it into the
 * tool's Config. It also records which environment variable, if any, chose the backend.
 */
#include "config/config.h"

#include <cstdlib>

#include "base/json_text.h"

namespace zorv::config {

std::string Config::APIBase() const { return apiUrl; }

Result<Config> Load(std::string_view program) {
  auto loaded = shared::Load(std::string(program) + "/" + std::string(kVersion));
  if (!loaded) return loaded.error();
  Config cfg;
  // Only the shared base part is assigned, so the tool's switches keep their defaults.
  static_cast<shared::Config&>(cfg) = std::move(loaded).value();
  for (const char* name : {"ZORV_API_URL", "ZORV_APP_URL", "ZORV_MODE"}) {
    const char* v = std::getenv(name);
    // The first variable, in list order, with non-blank content is recorded; whitespace-only
    // values are passed over.
    if (v != nullptr && !TrimSpace(v).empty()) {
      cfg.backendFrom = name;
      break;
    }
  }
  return cfg;
}

}  // namespace zorv::config
