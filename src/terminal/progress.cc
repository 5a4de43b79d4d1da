#include "terminal/progress.h"

#include <fmt/format.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "base/json_text.h"
#include "ui/format.h"

namespace zorv::terminal {

namespace {

using namespace std::chrono_literals;

constexpr auto kQuietStart = 400ms;
constexpr auto kTick = 100ms;
constexpr auto kPlainEvery = 15s;
constexpr auto kEtaAfter = 5s;
constexpr int kBarWidth = 20;
constexpr std::string_view kErase = "\r\33[2K";
constexpr std::string_view kFrames[] = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};

// A dumb terminal cannot redraw a line in place: it gets the plain lines of a non-terminal.
bool Redraws(const Writer& w) {
  const char* term = std::getenv("TERM");
  return w.tty && (term == nullptr || std::string_view(term) != "dumb");
}

// The width of the terminal on `f`: its window size, else COLUMNS, else 80.
size_t ColumnsOf(std::FILE* f) {
  struct winsize ws {};
  if (f != nullptr && ioctl(fileno(f), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  if (const char* env = std::getenv("COLUMNS"); env != nullptr) {
    char* end = nullptr;
    const long n = std::strtol(env, &end, 10);
    if (end != env && *end == '\0' && n > 0 && n < 10000) return static_cast<size_t>(n);
  }
  return 80;
}

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace

Surface ErrorStreamOf(const Writer& w) {
  std::FILE* f = w.err;
  return Surface{.draw = [f](std::string_view s) { Writer::Put(f, s); },
                 .tty = Redraws(w),
                 .columns = [f] { return ColumnsOf(f); }};
}

std::unique_ptr<Step> ProgressReporter::Begin(const Context& ctx, std::string label) const {
  return std::make_unique<Progress>(ctx, w_, std::move(label));
}

Progress::Progress(const Context& ctx, const Writer& w, std::string label)
    : Progress(ctx, ErrorStreamOf(w), std::move(label)) {}

Progress::Progress(const Context& ctx, Surface surface, std::string label)
    : ctx_(ctx),
      surface_(std::move(surface)),
      label_(std::move(label)),
      started_(Clock::now()),
      // Quiet for the first 400 ms; then a tick every 100 ms, the first one a tick later.
      nextTick_(started_ + kQuietStart + kTick) {
  attached_ = ctx_.Attach([this] { Poll(); });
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
  if (surface_.tty || !ClaimPlainLine(now)) return;
  surface_.draw(ShowControls(fmt::format("  {}\n", text)));
}

void Progress::Stop() {
  {
    std::lock_guard lock(stopMu_);
    if (stopped_) return;
    stopped_ = true;
  }
  // Once detached no tick is running or will run, so no late redraw can follow the erase.
  ctx_.Detach(attached_);
  if (surface_.tty) surface_.draw(kErase);
}

void Progress::Poll() {
  const auto now = Clock::now();
  if (now < nextTick_) return;
  // Like a ticker, skip the ticks a slow wait made us miss instead of bunching them up.
  nextTick_ = std::max(nextTick_ + kTick, now);
  Tick(frame_);
  if (surface_.tty) ++frame_;
}

void Progress::Tick(size_t frame) {
  std::string text;
  {
    std::lock_guard lock(mu_);
    text = lastLine_.empty() ? label_ : lastLine_;
  }
  if (surface_.tty) {
    surface_.draw(
        fmt::format("{}{}", kErase,
                    FitLine(fmt::format("  {} {}", kFrames[frame % std::size(kFrames)], text),
                            surface_.columns())));
    return;
  }
  const auto now = Clock::now();
  if (!ClaimPlainLine(now)) return;
  surface_.draw(ShowControls(fmt::format("  {} ({})\n", text, Round(now - started_))));
}

bool Progress::ClaimPlainLine(Clock::time_point now) {
  std::lock_guard lock(mu_);
  if (lastTick_ && now - *lastTick_ < kPlainEvery) return false;
  lastTick_ = now;
  return true;
}

void NoteFinishingRenewal(const Writer& w) {
  // A progress line may stand unfinished on the terminal's last row: clear it rather than run on.
  if (Redraws(w)) Writer::Put(w.err, kErase);
  w.Errf("  Finishing the sign-in renewal first; press Ctrl+C again to stop at once.\n");
}

std::string FitLine(std::string_view line, size_t columns) {
  std::string shown = ShowControls(line);
  // One column is left free: writing into the last one makes some terminals wrap.
  const size_t room = columns > 1 ? columns - 1 : 1;
  if (FitColumns(shown, room) == shown.size()) return shown;
  shown.resize(FitColumns(shown, room - 1));
  return shown + "…";
}

std::string BatchLine(std::string_view state, int64_t done, int64_t total, int64_t failed,
                      Progress::Clock::time_point started, Progress::Clock::time_point now) {
  std::string out = fmt::format("{} {}  {} / {}", PadRight(state, 10), Bar(done, total),
                                ui::Commas(done), ui::Commas(total));
  if (failed > 0) out += fmt::format("   {} failed", ui::Commas(failed));
  if (std::string left = Eta(done, total, started, now); !left.empty()) out += "   " + left;
  return out;
}

std::string Bar(int64_t done, int64_t total) {
  int full = 0;
  if (total >= 1) {
    const double share = static_cast<double>(done) / static_cast<double>(total) * kBarWidth;
    full = static_cast<int>(std::clamp(share, 0.0, static_cast<double>(kBarWidth)));
  }
  return Repeat("█", full) + Repeat("░", kBarWidth - full);
}

std::string Eta(int64_t done, int64_t total, Progress::Clock::time_point started,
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
  return "~" + Round(std::chrono::nanoseconds(left)) + " left";
}

std::string Round(std::chrono::nanoseconds d) {
  if (d < 60s)
    return fmt::format("{}s", std::chrono::duration_cast<std::chrono::seconds>(d).count());
  if (d < 1h) {
    return fmt::format("{} min", std::chrono::duration_cast<std::chrono::minutes>(d).count());
  }
  return fmt::format("{:.1f} hr", std::chrono::duration<double, std::ratio<3600>>(d).count());
}

}  // namespace zorv::terminal
