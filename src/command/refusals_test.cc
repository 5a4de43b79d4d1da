/*
 * Checks the visible fields of the two route refusals against one hand-made parameter and route.
 */
#include "command/refusals.h"

#include <gtest/gtest.h>

#include "base/syntax_error.h"

namespace zorv::command {
namespace {

struct Fields {
  std::string wrong, expected, fix, suggest;
};

Fields FieldsOf(const Err& e) {
  const auto* se = As<SyntaxError>(e);
  // An error that is not a SyntaxError puts a marker in `wrong`, so the mismatch shows in the
  // failure output.
  if (se == nullptr) return {"<not a SyntaxError>", "", "", ""};
  return {se->wrong, se->expected, se->fix, se->suggest};
}

void ExpectFields(const Err& e, const Fields& want) {
  const Fields got = FieldsOf(e);
  EXPECT_EQ(got.wrong, want.wrong);
  EXPECT_EQ(got.expected, want.expected);
  EXPECT_EQ(got.fix, want.fix);
  EXPECT_EQ(got.suggest, want.suggest);
}

TEST(Constructors, MissingFlagAndBlocked) {
  const routes::Param p{.name = "maxCredits",
                        .type = routes::ParamType::kInt,
                        .required = true,
                        .help = "The most you will spend.",
                        .dotted = "budget.maxCredits"};
  const routes::Route r{.noun = "batch",
                        .verb = "create",
                        .example = "zorv batch create --budget-max-credits 50",
                        .blocked = "The service has not decided on budgets."};
  // The flag comes from the dotted name: "budget.maxCredits" becomes "--budget-max-credits". The
  // route's example is the fix and the suggestion stays empty.
  ExpectFields(ErrMissingFlag(p, r),
               {"--budget-max-credits is required.", "The most you will spend.",
                "zorv batch create --budget-max-credits 50", ""});
  // The route's blocked text becomes the expected field, and there is no fix.
  ExpectFields(ErrBlocked(r), {"`zorv batch create` isn't settled yet.",
                               "The service has not decided on budgets.", "", ""});
}

}  // namespace
}  // namespace zorv::command
