// Every runnable route's example must be a command line that binds: a usage error printed as
// a fix must itself work.
#include <gtest/gtest.h>

#include "base/syntax_error.h"
#include "command/bind_args.h"
#include "command/bind_flags.h"
#include "command/example_words.h"
#include "command/parse.h"

namespace zorv::command {
namespace {

TEST(Examples, ShellSplit) {
  EXPECT_EQ(SplitExample("zorv a --p '{\"x\": 1}' \"b c\" \\\n  d"),
            (std::vector<std::string>{"zorv", "a", "--p", "{\"x\": 1}", "b c", "d"}));
}

TEST(Examples, EveryExampleBinds) {
  for (const auto& r : routes::All()) {
    SCOPED_TRACE(r.Command());
    if (!r.blocked.empty()) continue;
    ASSERT_FALSE(r.example.empty());
    auto words = SplitExample(r.example);
    ASSERT_FALSE(words.empty());
    ASSERT_EQ(words[0], "zorv");
    auto p = Parse(std::vector<std::string>(words.begin() + 1, words.end()));
    ASSERT_TRUE(p) << p.error().Message();
    // A lone word whose noun has other routes too (`version`) is answered by dispatch itself.
    const routes::Route* named = RouteFor(*p);
    if (named == nullptr && p->words.size() == 1) named = routes::Lookup(p->words[0], "");
    ASSERT_EQ(named, &r) << "the example names another command";
    if (r.family == routes::Family::kLocal) continue;
    size_t skip = r.verb.empty() ? 1 : 2;
    auto args = BindArgs({p->words.begin() + skip, p->words.end()}, r);
    ASSERT_TRUE(args) << args.error().Message();
    auto b = BindFlags(p->flags, p->repeated, r, *args);
    ASSERT_TRUE(b) << b.error().Message();
    if (r.Param("confirm") != nullptr) {
      EXPECT_EQ(b->local.value("confirm", false), true) << "the example would be refused";
    }
  }
}

}  // namespace
}  // namespace zorv::command
