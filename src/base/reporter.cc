/*
 * Supplies Silent(), a Reporter whose every Begin returns a step that ignores its updates and its
 * stop.
 */
#include "base/reporter.h"

namespace zorv {

namespace {

class QuietStep : public Step {
 public:
  void Update(std::string) override {}
  void Stop() override {}
};

class SilentReporter : public Reporter {
 public:
  std::unique_ptr<Step> Begin(const Context&, std::string) const override {
    return std::make_unique<QuietStep>();
  }
};

}  // namespace

const Reporter& Silent() {
  // A function-local static, built once on the first call.
  static const SilentReporter kSilent;
  return kSilent;
}

}  // namespace zorv
