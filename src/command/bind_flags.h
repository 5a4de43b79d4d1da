// Flag binding: the command line's flags become argument values, each flag's text converted by
// its Param, and go through Bind with the words. Every refusal is a SyntaxError; nothing is sent.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/result.h"
#include "command/bind.h"
#include "command/parse.h"
#include "routes/route.h"

namespace zorv::command {

using json = nlohmann::json;

/// The values the flags give, keyed by argument name (a dotted one nested), each converted
/// from its text by its Param: the command line's side of Bind. Refuses flags the route does
/// not have and required ones left out, in the route's order.
Result<json> FlagValues(const decltype(Parsed::flags)& flags,
                        const decltype(Parsed::repeated)& repeated, const routes::Route& r);
/// FlagValues with the positional words (already checked by BindArgs), then Bind.
Result<Bound> BindFlags(const decltype(Parsed::flags)& flags,
                        const decltype(Parsed::repeated)& repeated, const routes::Route& r,
                        const std::vector<std::string>& words = {});
/// A typed value from a flag's text: a string, an integer, a bool, an array of strings, or any
/// JSON value.
Result<json> Coerce(const std::string& text, const std::vector<std::string>* repeated,
                    const routes::Param& p);
Err CheckEnumList(const std::vector<std::string>& items, const routes::Param& p);
Result<json> JSONRaw(const std::string& text, const routes::Param& p);

}  // namespace zorv::command
