// Reporter: how work that takes a while says what it is doing, without printing; a front end
// shows its steps (a progress line on a terminal) or nothing. Thread-safe as far as the
// implementation is; Silent() is.
#pragma once

#include <memory>
#include <string>

#include "base/context.h"

namespace zorv {

/// One step of work under way.
class Step {
 public:
  virtual ~Step() = default;
  /// Replaces the text shown for the step; ignored once stopped.
  virtual void Update(std::string text) = 0;
  /// Ends the step; later calls do nothing.
  virtual void Stop() = 0;
};

class Reporter {
 public:
  virtual ~Reporter() = default;
  /// A step with `label` begins while `ctx` works; `ctx` must outlive the step.
  virtual std::unique_ptr<Step> Begin(const Context& ctx, std::string label) const = 0;
};

/// A reporter whose steps show nothing.
const Reporter& Silent();

}  // namespace zorv
