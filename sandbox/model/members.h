// Reading members of a JSON object of inputs leniently, as the handlers and the selection
// filters do: a member that is absent or of another type reads as empty. Pure.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace zorv::sandbox {

/// A string member of the inputs; empty when absent or not a string.
std::string Str(const nlohmann::json& in, std::string_view key);
/// The strings of an array member; empty when absent.
std::vector<std::string> List(const nlohmann::json& in, std::string_view key);

}  // namespace zorv::sandbox
