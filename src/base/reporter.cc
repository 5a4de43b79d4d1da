#include "base/reporter.h"

namespace zorv {

namespace {

class quietStep : public Step {
 public:
  void Update(std::string) override {}
  void Stop() override {}
};

class silentReporter : public Reporter {
 public:
  std::unique_ptr<Step> Begin(const Context&, std::string) const override {
    return std::make_unique<quietStep>();
  }
};

}  // namespace

const Reporter& Silent() {
  static const silentReporter silent;
  return silent;
}

}  // namespace zorv
