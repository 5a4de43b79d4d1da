#include "ui/progress.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "base/json_text.h"
#include "ui/format.h"

namespace zorv::ui {

namespace {

using namespace std::chrono_literals;

constexpr auto kQuietStart = 400ms;
constexpr auto kTick = 100ms;
constexpr auto kPlainEvery = 15s;
constexpr auto kEtaAfter = 5s;
constexpr int kBarWidth = 20;
constexpr std::string_view kErase = "\r\33[2K";
constexpr std::string_view kFrames[] = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace

Progress::Progress(const Context& ctx, const Writer& w, std::string label)
    : ctx_(ctx),
      w_(w),
      label_(std::move(label)),
      started_(Clock::now()),
      // Quiet for the first 400 ms; then a tick every 100 ms, the first one a tick later.
      nextTick_(started_ + kQuietStart + kTick) {
  attached_ = ctx_.Attach([this] { poll(); });
}

Progress::~Progress() { Stop(); }

void Progress::Update(std::string text) {
  {
    std::lock_guard stop(stopMu_);
    if (stopped_) return;
  }
  const auto now = Clock::now();
  {
    std::lock_guard lock(mu_);
    lastLine_ = text;
  }
  // On a terminal the next tick draws it; elsewhere a changed text is worth a line of its own.
  if (w_.TTY || !claimPlainLine(now)) return;
  Writer::Put(w_.err, fmt::format("  {}\n", text));
}

void Progress::Stop() {
  {
    std::lock_guard lock(stopMu_);
    if (stopped_) return;
    stopped_ = true;
  }
  // Once detached no tick is running or will run, so no late redraw can follow the erase.
  ctx_.Detach(attached_);
  if (w_.TTY) Writer::Put(w_.err, kErase);
}

void Progress::poll() {
  const auto now = Clock::now();
  if (now < nextTick_) return;
  // Like a ticker, skip the ticks a slow wait made us miss instead of bunching them up.
  nextTick_ = std::max(nextTick_ + kTick, now);
  tick(frame_);
  if (w_.TTY) ++frame_;
}

void Progress::tick(size_t frame) {
  std::string text;
  {
    std::lock_guard lock(mu_);
    text = lastLine_.empty() ? label_ : lastLine_;
  }
  if (w_.TTY) {
    Writer::Put(w_.err,
                fmt::format("{}  {} {}", kErase, kFrames[frame % std::size(kFrames)], text));
    return;
  }
  const auto now = Clock::now();
  if (!claimPlainLine(now)) return;
  Writer::Put(w_.err, fmt::format("  {} ({})\n", text, round(now - started_)));
}

bool Progress::claimPlainLine(Clock::time_point now) {
  std::lock_guard lock(mu_);
  if (lastTick_ && now - *lastTick_ < kPlainEvery) return false;
  lastTick_ = now;
  return true;
}

std::string BatchLine(std::string_view state, int64_t done, int64_t total, int64_t failed,
                      Progress::Clock::time_point started, Progress::Clock::time_point now) {
  std::string out = fmt::format("{} {}  {} / {}", PadRight(state, 10), bar(done, total),
                                commas(done), commas(total));
  if (failed > 0) out += fmt::format("   {} failed", commas(failed));
  if (std::string left = eta(done, total, started, now); !left.empty()) out += "   " + left;
  return out;
}

std::string bar(int64_t done, int64_t total) {
  int full = 0;
  if (total >= 1) {
    const double share = static_cast<double>(done) / static_cast<double>(total) * kBarWidth;
    full = static_cast<int>(std::clamp(share, 0.0, static_cast<double>(kBarWidth)));
  }
  return repeat("█", full) + repeat("░", kBarWidth - full);
}

std::string eta(int64_t done, int64_t total, Progress::Clock::time_point started,
                Progress::Clock::time_point now) {
  if (done <= 0 || total <= 0 || done >= total) return "";
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - started);
  if (elapsed < kEtaAfter) return "";
  const int64_t perItem = elapsed.count() / done;
  const int64_t remaining = total - done;
  // Saturate rather than overflow on absurd counts; the text is only a hint.
  const int64_t left = perItem > std::numeric_limits<int64_t>::max() / remaining
                           ? std::numeric_limits<int64_t>::max()
                           : perItem * remaining;
  return "~" + round(std::chrono::nanoseconds(left)) + " left";
}

std::string round(std::chrono::nanoseconds d) {
  if (d < 60s)
    return fmt::format("{}s", std::chrono::duration_cast<std::chrono::seconds>(d).count());
  if (d < 1h) {
    return fmt::format("{} min", std::chrono::duration_cast<std::chrono::minutes>(d).count());
  }
  return fmt::format("{:.1f} hr", std::chrono::duration<double, std::ratio<3600>>(d).count());
}

}  // namespace zorv::ui
