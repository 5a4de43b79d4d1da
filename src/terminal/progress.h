// Progress: the "still working" line on the error stream (redrawn in place on a terminal, plain
// lines elsewhere, nothing under 400 ms) and the batch line fed into it; it draws from its
// context's waits, so it costs no thread. Thread-safe; nothing here fails.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/reporter.h"
#include "terminal/writer.h"

namespace zorv::terminal {

/// Where an indicator draws: `draw` takes each frame's bytes, ready to write; on a terminal
/// (`tty`) a line is redrawn in place, `columns` wide.
struct Surface {
  std::function<void(std::string_view)> draw;
  bool tty = false;
  std::function<size_t()> columns = [] { return size_t{80}; };
};

/// The error stream of `w`: a terminal unless TERM is "dumb", as wide as its window.
Surface ErrorStreamOf(const Writer& w);

class Progress : public Step {
 public:
  using Clock = std::chrono::steady_clock;

  /// Starts the indicator with `label` and returns at once. It shows while `ctx` waits; `ctx`
  /// must outlive it.
  Progress(const Context& ctx, Surface surface, std::string label);
  /// The same, on the error stream of `w`.
  Progress(const Context& ctx, const Writer& w, std::string label);
  /// Stops the indicator.
  ~Progress() override;
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  /// Replaces the text shown; off a terminal it may print the text at once. Ignored after Stop.
  void Update(std::string text) override;
  /// Stops drawing; on a terminal erases the line. Later calls do nothing.
  void Stop() override;

 private:
  /// Called by the context's waits: draws when a tick is due.
  void Poll();
  void Tick(size_t frame);
  /// Claims the right to print a plain line now; false within 15 s of the last one.
  bool ClaimPlainLine(Clock::time_point now);

  const Context& ctx_;
  const Surface surface_;
  const std::string label_;
  const Clock::time_point started_;

  // Touched only by poll(), which the context never runs twice at once.
  Clock::time_point nextTick_;
  size_t frame_ = 0;

  std::mutex mu_;  // guards lastLine_ and lastTick_
  std::string lastLine_;
  std::optional<Clock::time_point> lastTick_;  // empty: long ago

  std::mutex stopMu_;  // guards stopped_
  bool stopped_ = false;

  uint64_t attached_ = 0;  // set last, once every other member is ready
};

/// Steps shown as progress lines on the error stream of a Writer.
class ProgressReporter : public Reporter {
 public:
  explicit ProgressReporter(const Writer& w) : w_(w) {}
  std::unique_ptr<Step> Begin(const Context& ctx, std::string label) const override;

 private:
  const Writer w_;
};

/// Says, on a line of its own beside any progress line, that a cancellation waits for the
/// renewal of the stored sign-in to finish, and how to stop at once; for Context::OnFinishing.
void NoteFinishingRenewal(const Writer& w);

/// `line` with its control characters shown as escapes (ShowControls), cut to fit in one row of
/// a terminal `columns` wide with one column to spare; a cut line ends in "…".
std::string FitLine(std::string_view line, size_t columns);

// The functions that read the clock take `now` as a defaulted last parameter, so tests can pin it.

/// "running    ████░░… 12 / 40   2 failed   ~3 min left".
std::string BatchLine(std::string_view state, int64_t done, int64_t total, int64_t failed,
                      Progress::Clock::time_point started,
                      Progress::Clock::time_point now = Progress::Clock::now());
/// A 20-character bar of full blocks for done/total, light shade for the rest.
std::string Bar(int64_t done, int64_t total);
/// "~… left" from the pace so far; empty before 5 s have passed or unless 0 < done < total.
std::string Eta(int64_t done, int64_t total, Progress::Clock::time_point started,
                Progress::Clock::time_point now = Progress::Clock::now());
/// "42s", "3 min" or "1.5 hr".
std::string Round(std::chrono::nanoseconds d);

}  // namespace zorv::terminal
