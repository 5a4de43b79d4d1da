/*
 * Binds a route's argument values into a Bound request. Bind first reads each positional argument
 * by name, refusing a missing one or a word that is no id; those refusals carry calls the caller
 * could make instead. It then reads each parameter by its dotted path, checks it with Typed, and
 * files it into the body, the query, the local values or the idempotency key. The refusal texts
 * come from the same SyntaxErrors the command line uses, with a structured Refusal alongside.
 * Parameter values are moved out of `values`, so that object is consumed.
 */
#include "command/bind.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/json_text.h"
#include "base/syntax_error.h"
#include "command/bind_args.h"
#include "command/refusals.h"
#include "routes/id_kinds.h"
#include "routes/patterns.h"
#include "routes/shapes.h"

namespace zorv::command {

namespace {

using Reason = Refusal::Reason;

std::string PathOf(const routes::Param& p) {
  // A nested parameter is found by its dotted path, any other by its name.
  return std::string(p.dotted.empty() ? p.name : p.dotted);
}

// The caller's own call with `path` still to be given: what a refusal offers to call instead.
FixCall Again(const routes::Route& r, const json& values, std::string_view path,
              std::string fromBefore = "") {
  // The fix copies the caller's values, or an empty object when they are not one, then sets `path`
  // to null to mark the one argument still to be given.
  FixCall c{.command = r.Command(),
            .args = values.is_object() ? values : json::object(),
            .fromBefore = std::move(fromBefore)};
  SetValueAt(c.args, path, nullptr);
  return c;
}

std::string Wanted(const routes::Param& p) {
  switch (p.type) {
    case routes::ParamType::kInt:
      return "a whole number";
    case routes::ParamType::kBool:
      return "true or false";
    case routes::ParamType::kList:
      return "a list of texts";
    default:
      return "text";
  }
}

Err WrongValue(const routes::Route& r, const std::string& name, std::string wanted,
               const json& given, std::string_view help) {
  // A structured value is reported as an empty value of its own JSON type, so an object given for
  // an id shows as {} rather than its contents.
  Refusal why{.reason = Reason::kWrongValue,
              .command = r.Command(),
              .argument = name,
              .given = given.is_structured() ? json(given.type()) : given,
              .wanted = wanted,
              .prose = std::string(help)};
  return NewRefusal(std::move(why),
                    fmt::format("{} takes {}, not {}.", name, wanted, GivenText(given)),
                    std::string(help));
}

Err NotAllowed(const routes::Route& r, const routes::Param& p, const std::string& value) {
  std::vector<std::string> allowed(p.enumValues.begin(), p.enumValues.end());
  // ErrBadEnum builds the command line's texts, and its parts are carried over into the structured
  // refusal.
  Err plain = ErrBadEnum(PathOf(p), value, p.enumValues);
  const auto* syn = As<SyntaxError>(plain);
  Refusal why{.reason = Reason::kNotAllowed,
              .command = r.Command(),
              .argument = PathOf(p),
              .given = value,
              .wanted = "one of the allowed values",
              .allowed = std::move(allowed)};
  return NewRefusal(std::move(why), syn->wrong, syn->expected, syn->fix, syn->suggest);
}

// The range argument of `select` that turns a number or range of the ids `argName` takes into
// ids, when it has one ("shotRange" for shotId).
std::string RangeArgument(std::string_view argName) {
  const routes::Route* select = routes::Lookup("select", "");
  // For shotId this builds "shotRange", and it is used only when the select route has a parameter
  // of that name.
  const std::string name = fmt::format("{}Range", routes::IDStem(argName));
  if (select == nullptr || select->Param(name) == nullptr) return "";
  return name;
}

// A word that is no id, refused as the command line refuses it, with the calls that get the id
// from what was given: `select` first, then the caller's own call (or, for a range, a batch).
Err NotAnID(const routes::Route& r, const json& values, const std::string& name,
            const std::string& word) {
  Err plain = CheckID(word, name, r);
  // CheckID gives no error for a well-formed id, so that error is returned as is and nothing is
  // refused.
  if (!plain) return plain;
  const auto* syn = As<SyntaxError>(plain);
  const std::string noun = NounOf(name);
  Refusal why{.command = r.Command(),
              .argument = name,
              .given = word,
              .wanted = fmt::format("a {} id", noun)};
  const std::string range = RangeArgument(name);
  const bool isRange = routes::IsRange(word);
  // For a range or a bare number, and only when select takes a matching range argument, the fix
  // pairs a select call on the given text with the caller's own call, that argument left null.
  if (isRange || routes::IsNumber(word)) {
    why.reason = isRange ? Reason::kRangeNotID : Reason::kNumberNotID;
    if (!range.empty()) {
      // A range is passed on trimmed, and a number reduced to its digits.
      const std::string given = isRange ? TrimSpace(word) : DigitsOf(word);
      const FixCall pick{.command = "select", .args = {{range, given}}};
      why.fixes.push_back({pick, Again(r, values, name, name)});
      if (isRange && !r.batchable.empty()) {
        json params = json::object();
        const json caller = FixArgs(values);
        // The batch's params are the caller's values minus the positional arguments; a params
        // member is added only when some remain.
        for (const auto& [k, v] : caller.items()) {
          if (std::find(r.args.begin(), r.args.end(), k) == r.args.end()) params[k] = v;
        }
        FixCall batch{.command = "batch create",
                      .args = {{"operation", r.batchable}, {"selectionId", nullptr}},
                      .fromBefore = "selectionId"};
        if (!params.empty()) batch.args["params"] = std::move(params);
        why.fixes.push_back({pick, std::move(batch)});
      }
    }
  } else {
    why.reason = Reason::kNotAnID;
  }
  return NewRefusal(std::move(why), syn->wrong, syn->expected, syn->fix, syn->suggest);
}

// Splits on commas, trims each piece and drops empty ones. " a, ,b," gives [a, b], and "" gives an
// empty list.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    std::string piece = TrimSpace(std::string_view(text).substr(
        start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!piece.empty()) items.push_back(std::move(piece));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return items;
}

// JSON numbers are double precision: whole values print without a fraction, and integers
// beyond what a double holds exactly are rounded the way a double would round them.
// Walks with a stack of its own: a value may nest as deep as the reader allows.
void NormalizeNumbers(json& root) {
  std::vector<json*> todo{&root};
  while (!todo.empty()) {
    json& v = *todo.back();
    todo.pop_back();
    if (v.is_number_float()) {
      const double d = v.get<double>();
      // 9007199254740992 is 2^53. A whole float below it becomes an integer, so 5.0 becomes 5,
      // while 2.5 and 1e300 stay doubles.
      if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9007199254740992.0) {
        v = static_cast<int64_t>(d);
      }
    } else if (v.is_number_integer()) {
      const double d = v.is_number_unsigned() ? static_cast<double>(v.get<uint64_t>())
                                              : static_cast<double>(v.get<int64_t>());
      // An integer of 2^53 or more becomes the double nearest to it, so 9007199254740993 becomes
      // 9007199254740992.0.
      if (std::fabs(d) >= 9007199254740992.0) v = d;
    } else if (v.is_structured()) {
      for (auto& e : v) todo.push_back(&e);
    }
  }
}

// The value of one parameter, checked against its type, shape and allowed values.
Result<json> Typed(const routes::Route& r, const routes::Param& p, json&& v) {
  const std::string name = PathOf(p);
  switch (p.type) {
    case routes::ParamType::kInt:
      // Only a JSON integer passes, so 5.0, which parses as a float, is refused.
      if (!v.is_number_integer()) return WrongValue(r, name, Wanted(p), v, p.help);
      return v;
    case routes::ParamType::kBool:
      if (!v.is_boolean()) return WrongValue(r, name, Wanted(p), v, p.help);
      return v;
    case routes::ParamType::kJson: {
      // On failure FitsShapeType fills `shape` with the wanted type, and the refusal quotes it.
      if (std::string shape; !routes::FitsShapeType(r, p, v, shape)) {
        return WrongValue(r, name, shape, v, p.help);
      }
      json out = std::move(v);
      NormalizeNumbers(out);
      return out;
    }
    case routes::ParamType::kList: {
      std::vector<std::string> items;
      // One text is split on commas. In an array, numbers and booleans are taken as their JSON
      // text, so 3 becomes "3" and true becomes "true"; null, objects and arrays are refused.
      if (v.is_string()) {
        items = SplitList(v.get<std::string>());
      } else if (v.is_array()) {
        for (const auto& e : v) {
          if (e.is_string()) {
            items.push_back(e.get<std::string>());
          } else if (e.is_number() || e.is_boolean()) {
            items.push_back(e.dump());
          } else {
            return WrongValue(r, name, Wanted(p), e, p.help);
          }
        }
      } else {
        return WrongValue(r, name, Wanted(p), v, p.help);
      }
      // When the parameter has allowed values, each item must be one of them, and the first item
      // that is not is refused.
      for (const auto& item : items) {
        if (!p.enumValues.empty() &&
            std::find(p.enumValues.begin(), p.enumValues.end(), item) == p.enumValues.end()) {
          return NotAllowed(r, p, item);
        }
      }
      return json(std::move(items));
    }
    case routes::ParamType::kString:
      // A string parameter leaves the switch and gets the text and allowed-value checks below.
      break;
  }
  if (!v.is_string()) return WrongValue(r, name, Wanted(p), v, p.help);
  const auto& text = v.get_ref<const std::string&>();
  if (!p.enumValues.empty() &&
      std::find(p.enumValues.begin(), p.enumValues.end(), text) == p.enumValues.end()) {
    return NotAllowed(r, p, text);
  }
  return v;
}

void File(Bound& b, const routes::Param& p, json value) {
  const routes::Route& r = *b.route;
  // The idempotency key is read as a string straight into Bound and never filed as a parameter.
  if (p.name == "idempotencyKey") {
    b.idempotencyKey = value.get<std::string>();
    return;
  }
  // Where a parameter is filed depends on the route's method as well as the parameter.
  const auto where = p.Where(r.method);
  if (where == routes::ParamIn::kLocal) {
    b.local[std::string(p.name)] = std::move(value);
  } else if (where == routes::ParamIn::kQuery) {
    // A query parameter holds a single text made by QueryString.
    b.query[std::string(p.name)] = {QueryString(value)};
  } else {
    // An empty list travels as null: nothing was named.
    if (value.is_array() && value.empty() && p.type == routes::ParamType::kList) value = nullptr;
    SetValueAt(b.body, PathOf(p), std::move(value));
  }
}

}  // namespace

Result<Bound> Bind(const routes::Route& r, json values) {
  if (!values.is_object()) {
    return NewSyntaxError(fmt::format("The arguments of {} must be an object.", r.Command()));
  }
  Bound b;
  b.route = &r;
  for (size_t i = 0; i < r.args.size(); ++i) {
    const std::string name(r.args[i]);
    const json* v = ValueAt(values, name);
    // Only the first positional argument of a local-path route is a path, and it skips the id
    // check.
    const bool path = r.localPath && i == 0;
    if (v == nullptr) {
      Refusal why{.reason = Reason::kMissing,
                  .command = r.Command(),
                  .argument = name,
                  .wanted = path ? "a path" : fmt::format("a {} id", NounOf(name))};
      // A fix is offered only when the caller gave some values.
      if (values.size() > 0) why.fixes.push_back({Again(r, values, name)});
      return NewRefusal(std::move(why), fmt::format("`zorv {}` needs a {}.", r.Command(), name),
                        "It goes right after the command, before any flags.",
                        std::string(r.example));
    }
    // A number is accepted and turned into its JSON text, so 12 becomes "12". NotAnID then refuses
    // it as a number rather than an id.
    if (!v->is_string() && !v->is_number()) {
      return WrongValue(r, name, path ? "a path" : "an id", *v, "");
    }
    std::string word = v->is_string() ? v->get<std::string>() : v->dump();
    if (!path) {
      if (Err e = NotAnID(r, values, name, word)) return e;
    }
    b.args.push_back(std::move(word));
  }
  // Parameters are read after all positional arguments, and the first error stops the binding.
  for (const auto& p : r.params) {
    const json* v = ValueAt(values, PathOf(p));
    if (v == nullptr) {
      // An absent optional parameter is filed nowhere.
      if (p.required) return ErrMissingFlag(p, r, &values);
      continue;
    }
    // Taken, not copied: a value may nest as deep as the reader allows, and a copy recurses.
    auto value = Typed(r, p, std::move(*const_cast<json*>(v)));
    if (!value) return value.error();
    File(b, p, std::move(*value));
  }
  return b;
}

}  // namespace zorv::command
