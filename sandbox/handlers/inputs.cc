/*
 * Reads what handlers share from a call: the project it targets, falling back to the caller's
 * current one, and the ids it acts on, taken from a list or from a selection Remember stored in
 * State. AspectOf turns a route's last path segment into a camelCase name.
 */
#include "sandbox/handlers/inputs.h"

#include <fmt/format.h>

#include <ctime>

#include "sandbox/handlers/lookup.h"

namespace zorv::sandbox {

Result<std::string> ProjectOf(Ctx& c) {
  std::string id = Str(c.call.in, "projectId");
  if (id.empty()) return c.st.project;
  if (auto p = NeedProject(c.st, id); !p) return p.error();
  return id;
}

Result<std::vector<std::string>> Targets(Ctx& c) {
  // targetIds wins over shotIds; only when both are empty does a selection count.
  for (const char* key : {"targetIds", "shotIds"}) {
    auto ids = List(c.call.in, key);
    if (!ids.empty()) return ids;
  }
  std::string sel = Str(c.call.in, "selectionId");
  if (sel.empty()) return std::vector<std::string>{};
  auto it = c.st.selections.find(sel);
  if (it == c.st.selections.end()) return NotFound(sel);
  if (it->second.Expired(std::time(nullptr))) {
    return Fail(410, "selection_expired", fmt::format("The selection {} has expired.", sel),
                "Selections are good for an hour. Run `zorv select` again for a fresh one.");
  }
  return it->second.ids;
}

std::string Remember(State& st, std::string kind, const std::vector<std::string>& ids) {
  std::string id = st.NewId("sel");
  st.selections[id] = {
      .id = id, .kind = std::move(kind), .ids = ids, .createdAt = std::time(nullptr)};
  return id;
}

std::string AspectOf(const routes::Route& r) {
  std::string_view path = r.path;
  std::string_view last = path.substr(path.rfind('/') + 1);
  if (last.empty() || last.front() == '{') return "";
  std::string out;
  bool upper = false;
  for (char ch : last) {
    if (ch == '-') {
      upper = true;
      continue;
    }
    // Uppercases the letter after each hyphen by shifting from 'a' to 'A', so "amount-in-shot"
    // becomes "amountInShot".
    out.push_back(upper ? static_cast<char>(ch - 'a' + 'A') : ch);
    upper = false;
  }
  return out;
}

}  // namespace zorv::sandbox
