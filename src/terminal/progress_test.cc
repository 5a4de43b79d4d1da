/*
 * Tests the progress helpers and the Progress indicator. The table tests pin Bar, Round, Eta,
 * BatchLine and FitLine to exact strings, passing a fixed start and now so no clock is read. The
 * Progress tests draw onto a Frames surface that collects every byte, and they cause ticks only
 * through the Context's waits (WaitFor, Waiting), because the indicator draws from those waits.
 * Together they check the quiet start, the 15 s spacing of plain lines, the single erase on a
 * terminal, and that nothing is drawn after Stop.
 */
#include "terminal/progress.h"

#include <gtest/gtest.h>

#include <limits>
#include <mutex>
#include <thread>

namespace zorv::terminal {
namespace {

using namespace std::chrono_literals;
using Clock = Progress::Clock;

// The same bytes as kErase in progress.cc, which the indicator writes before each redraw and once
// on Stop.
const std::string kErase = "\r\33[2K";

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The expected bar: `full` full blocks, then light shade up to Bar's fixed width of 20.
std::string Bars(int full) { return Repeat("█", full) + Repeat("░", 20 - full); }

// The frames an indicator draws, collected as they come.
class Frames {
 public:
  // Update, Stop and the context's waits may all draw; the lock keeps text_ whole for Text. The
  // columns callback is left at its default of 80.
  Surface MakeSurface(bool tty) {
    return Surface{.draw =
                       [this](std::string_view s) {
                         std::lock_guard lock(mu_);
                         text_ += s;
                       },
                   .tty = tty};
  }
  std::string Text() {
    std::lock_guard lock(mu_);
    return text_;
  }

 private:
  std::mutex mu_;
  std::string text_;
};

// Bar truncates done/total*20 and clamps it to 0..20. For example, 1/3*20 = 6.67 gives 6, and a
// total below 1 gives an empty bar. Two equal huge counts divide to 1.0 and give 20.
TEST(Bar, Table) {
  struct Case {
    const char* name;
    int64_t done, total;
    int full;
  };
  const Case cases[] = {
      {"nothing to do", 0, 0, 0},
      {"negative total", 3, -1, 0},
      {"half", 5, 10, 10},
      {"over the total", 15, 10, 20},
      {"truncated", 1, 3, 6},
      {"all", 10, 10, 20},
      {"negative done", -5, 10, 0},
      {"tiny share", 1, 1000, 0},
      {"huge counts", std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max(), 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Bar(c.done, c.total), Bars(c.full));
  }
}

// Round truncates within its unit: 59.9 s shows as 59s and 90 s as 1 min. From one hour on it
// shows tenths of an hour, so 5400 s gives 1.5 hr.
TEST(Round, Table) {
  struct Case {
    const char* name;
    std::chrono::nanoseconds in;
    std::string want;
  };
  const Case cases[] = {
      {"zero", 0s, "0s"},
      {"fraction dropped", 59900ms, "59s"},
      {"one minute", 60s, "1 min"},
      {"ninety seconds", 90s, "1 min"},
      {"just under an hour", 3599s, "59 min"},
      {"one hour", 1h, "1.0 hr"},
      {"hour and a half", 5400s, "1.5 hr"},
      {"long", 100h + 3min, "100.0 hr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Round(c.in), c.want);
  }
}

TEST(Eta, Table) {
  // A fixed start point; each case's now is t0 plus its elapsed time.
  const auto t0 = Clock::time_point{} + 1000h;
  struct Case {
    const char* name;
    int64_t done, total;
    std::chrono::nanoseconds elapsed;
    std::string want;
  };
  // Traced cases: 40 of 100 in 60 s is 1.5 s per item, times 60 left is 90 s, which shows as "1
  // min". 3 of 4 in 10 s is 3333333333 ns per item with one left, so "3s". In the saturating case,
  // 10 s per item exceeds max/remaining (1), so the result is the int64 maximum in nanoseconds,
  // about 2562047.8 hours.
  const Case cases[] = {
      {"too early", 1, 10, 4s, ""},
      {"from five seconds", 1, 2, 5s, "~5s left"},
      {"finished", 10, 10, 60s, ""},
      {"nothing done", 0, 10, 60s, ""},
      {"no total", 5, 0, 60s, ""},
      {"past the total", 11, 10, 60s, ""},
      {"minutes truncated", 40, 100, 60s, "~1 min left"},
      {"per item is whole nanoseconds", 3, 4, 10s, "~3s left"},
      {"absurd count saturates", 1, std::numeric_limits<int64_t>::max(), 10s, "~2562047.8 hr left"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Eta(c.done, c.total, t0, t0 + c.elapsed), c.want);
  }
}

TEST(BatchLine, Table) {
  const auto t0 = Clock::time_point{} + 1000h;
  struct Case {
    const char* name;
    std::string state;
    int64_t done, total, failed;
    std::chrono::nanoseconds elapsed;
    std::string want;
  };
  // The state is padded to 10 columns, then a space. "running" plus 3 pad spaces plus 1 gives four
  // spaces, and a longer state is kept whole with one space. With 1 s elapsed no ETA appears, and
  // "failed" is shown only when failed is above 0.
  const Case cases[] = {
      {"plain", "running", 5, 10, 0, 1s, "running    " + Bars(10) + "  5 / 10"},
      {"failures and time left", "running", 40, 100, 2, 60s,
       "running    " + Bars(8) + "  40 / 100   2 failed   ~1 min left"},
      {"thousands separated", "queued", 1234, 5678, 1500, 1s,
       "queued     " + Bars(4) + "  1,234 / 5,678   1,500 failed"},
      {"long state kept whole", "interrupting", 0, 0, 0, 1s, "interrupting " + Bars(0) + "  0 / 0"},
      {"exactly ten", "0123456789", 1, 1, 0, 1s, "0123456789 " + Bars(20) + "  1 / 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BatchLine(c.state, c.done, c.total, c.failed, t0, t0 + c.elapsed), c.want);
  }
}

TEST(FitLine, Table) {
  struct Case {
    const char* name;
    std::string in;
    size_t columns;
    std::string want;
  };
  // Traced cases: the line is 17 columns, so at 18 columns (room 17) it fits. At 17 columns (room
  // 16) it is cut to 15 columns plus "…". Each wide character takes two columns, so 10 columns
  // (room 9) keeps 4 characters. ESC is escaped to four characters before measuring. At 1 column
  // the room is 1, so the line is cut to nothing and only "…" is left.
  const Case cases[] = {
      {"fits with a column spare", "  ⠋ sending a.png", 18, "  ⠋ sending a.png"},
      {"one column short: cut", "  ⠋ sending a.png", 17, "  ⠋ sending a.p…"},
      {"wide characters by columns", "日本語のファイル", 10, "日本語の…"},
      {"controls escaped before measuring",
       "a\x1b]0;x\x07"
       "b",
       9, "a\\x1b]0…"},
      {"one column", "abc", 1, "…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FitLine(c.in, c.columns), c.want);
  }
}

// Stop returns at once instead of waiting out the 400 ms quiet start. Off a terminal with no wait
// run, nothing is drawn.
TEST(Progress, QuickStopOffTerminalWritesNothing) {
  Frames cap;
  Context ctx;
  const auto begin = Clock::now();
  Progress p(ctx, cap.MakeSurface(/*tty=*/false), "finding scenes");
  p.Stop();
  EXPECT_LT(Clock::now() - begin, 200ms);  // Stop does not sit out the quiet start
  EXPECT_EQ(cap.Text(), "");
}

// The second Stop sees stopped_ and returns, so the erase is written once.
TEST(Progress, QuickStopOnTerminalErasesOnce) {
  Frames cap;
  Context ctx;
  Progress p(ctx, cap.MakeSurface(/*tty=*/true), "finding scenes");
  p.Stop();
  p.Stop();
  EXPECT_EQ(cap.Text(), kErase);
}

TEST(Progress, DestructorStops) {
  Frames cap;
  Context ctx;
  { Progress p(ctx, cap.MakeSurface(/*tty=*/true), "finding scenes"); }
  EXPECT_EQ(cap.Text(), kErase);
}

// Ticks are due from 500 ms on (400 ms quiet plus 100 ms). The first tick claims the plain line;
// later ones within 900 ms fall inside the 15 s spacing. The elapsed time rounds to 0s.
TEST(Progress, OffTerminalFirstTickWritesOnePlainLine) {
  Frames cap;
  Context ctx;
  Progress p(ctx, cap.MakeSurface(/*tty=*/false), "rendering");
  ctx.WaitFor(900ms);
  p.Stop();
  EXPECT_EQ(cap.Text(), "  rendering (0s)\n");
}

// The first Update prints because lastTick_ is empty, and it sets lastTick_. That makes
// ClaimPlainLine refuse the second Update and every tick during the 700 ms wait.
TEST(Progress, OffTerminalUpdateCountsAgainstTheFifteenSeconds) {
  Frames cap;
  Context ctx;
  Progress p(ctx, cap.MakeSurface(/*tty=*/false), "rendering");
  p.Update("running 1 / 4");  // long since the last line: printed at once
  p.Update("running 2 / 4");  // too soon
  ctx.WaitFor(700ms);         // the first ticks are too soon as well
  p.Stop();
  p.Update("running 3 / 4");  // after Stop nothing is drawn
  EXPECT_EQ(cap.Text(), "  running 1 / 4\n");
}

// The indicator draws from the waits of its context: with no wait, nothing is drawn.
TEST(Progress, DrawsOnlyWhileItsContextWaits) {
  Frames cap;
  Context ctx;
  Progress p(ctx, cap.MakeSurface(/*tty=*/false), "rendering");
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(cap.Text(), "");
  // A single Waiting call, after the sleep has passed the first due tick, polls once and draws one
  // line.
  ctx.Waiting();
  p.Stop();
  EXPECT_EQ(cap.Text(), "  rendering (0s)\n");
}

// The ticks during 700 ms draw frame 0 ("⠋") with the label. After Update, later ticks show
// "almost". A terminal gets no newline, and Stop's erase comes last.
TEST(Progress, OnTerminalRedrawsInPlaceThenErases) {
  Frames cap;
  Context ctx;
  Progress p(ctx, cap.MakeSurface(/*tty=*/true), "uploading");
  ctx.WaitFor(700ms);
  p.Update("almost");
  ctx.WaitFor(300ms);
  p.Stop();
  const std::string out = cap.Text();
  const std::string first = kErase + "  ⠋ uploading";
  EXPECT_EQ(out.substr(0, first.size()), first);
  EXPECT_NE(out.find(" almost"), std::string::npos) << out;
  EXPECT_EQ(out.find('\n'), std::string::npos) << out;
  ASSERT_GE(out.size(), kErase.size());
  EXPECT_EQ(out.substr(out.size() - kErase.size()), kErase);
}

}  // namespace
}  // namespace zorv::terminal
