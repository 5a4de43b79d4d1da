#include "command/refusals.h"

#include <gtest/gtest.h>

#include "base/syntax_error.h"

namespace zorv::command {
namespace {

struct Fields {
  std::string wrong, expected, fix, suggest;
};

Fields fieldsOf(const Err& e) {
  const auto* se = As<SyntaxError>(e);
  if (se == nullptr) return {"<not a SyntaxError>", "", "", ""};
  return {se->wrong, se->expected, se->fix, se->suggest};
}

void expectFields(const Err& e, const Fields& want) {
  const Fields got = fieldsOf(e);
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
  expectFields(ErrMissingFlag(p, r),
               {"--budget-max-credits is required.", "The most you will spend.",
                "zorv batch create --budget-max-credits 50", ""});
  expectFields(ErrBlocked(r), {"`zorv batch create` isn't settled yet.",
                               "The service has not decided on budgets.", "", ""});
}

}  // namespace
}  // namespace zorv::command
