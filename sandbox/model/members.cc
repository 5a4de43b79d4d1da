/*
 * Reads input members without failing: a missing or wrongly typed member reads as empty. List
 * keeps only the string elements of an array and skips the rest.
 */
#include "sandbox/model/members.h"

namespace zorv::sandbox {

std::string Str(const nlohmann::json& in, std::string_view key) {
  auto it = in.find(key);
  return it != in.end() && it->is_string() ? it->get<std::string>() : "";
}

std::vector<std::string> List(const nlohmann::json& in, std::string_view key) {
  std::vector<std::string> out;
  auto it = in.find(key);
  if (it == in.end() || !it->is_array()) return out;
  for (const auto& v : *it) {
    if (v.is_string()) out.push_back(v.get<std::string>());
  }
  return out;
}

}  // namespace zorv::sandbox
