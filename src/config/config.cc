#include "config/config.h"

namespace zorv::config {

std::string Config::APIBase() const { return APIURL; }

Result<Config> Load(std::string_view program) {
  auto loaded = shared::Load(std::string(program) + "/" + std::string(Version));
  if (!loaded) return loaded.error();
  Config cfg;
  static_cast<shared::Config&>(cfg) = std::move(loaded).value();
  return cfg;
}

}  // namespace zorv::config
