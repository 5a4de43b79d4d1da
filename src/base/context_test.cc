#include "base/context.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <atomic>
#include <string>
#include <thread>

namespace zorv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(Context, WaitForSleepsUntilCancelledFromAnotherThread) {
  Context ctx;
  EXPECT_FALSE(ctx.WaitFor(30ms));
  std::thread canceller([&] {
    std::this_thread::sleep_for(50ms);
    ctx.Cancel();
  });
  const auto begin = Clock::now();
  EXPECT_TRUE(ctx.WaitFor(10s));
  EXPECT_LT(Clock::now() - begin, 5s);
  canceller.join();
  EXPECT_TRUE(ctx.Done());
  EXPECT_TRUE(Is(ctx.Error(), kErrCancelled));
  ctx.Cancel();  // a second cancel is harmless
  EXPECT_TRUE(ctx.WaitFor(10s));
  pollfd fd{.fd = ctx.WakeFd(), .events = POLLIN, .revents = 0};
  ASSERT_GE(fd.fd, 0);
  EXPECT_EQ(poll(&fd, 1, 0), 1);  // stays readable for every later wait
}

TEST(Context, WaitsRunAttachedTasksUntilDetached) {
  Context ctx;
  std::atomic<int> runs{0};
  const uint64_t id = ctx.Attach([&] { ++runs; });
  ctx.WaitFor(350ms);
  EXPECT_GE(runs.load(), 3);  // at least once per 100 ms slice
  ctx.Detach(id);
  const int after = runs.load();
  ctx.WaitFor(150ms);
  ctx.Waiting();
  EXPECT_EQ(runs.load(), after);
}

// A context that stops at the first cancellation is abandoned with it; one that stops at the
// second is only cancelled by the first, and the note for work that finishes runs once.
TEST(Context, StopsAtTheFirstOrTheSecondCancellation) {
  struct Case {
    std::string name;
    Context::Stops stops;
    bool abandonedAtFirst;
  };
  const Case cases[] = {
      {"at the first", Context::Stops::kAtFirst, true},
      {"at the second", Context::Stops::kAtSecond, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Context ctx(c.stops);
    int notes = 0;
    ctx.OnFinishing([&] { ++notes; });
    pollfd fd{.fd = ctx.AbandonFd(), .events = POLLIN, .revents = 0};
    ASSERT_GE(fd.fd, 0);
    EXPECT_FALSE(ctx.Abandoned());
    EXPECT_EQ(poll(&fd, 1, 0), 0);

    ctx.Cancel();
    EXPECT_TRUE(ctx.Done());
    EXPECT_EQ(ctx.Abandoned(), c.abandonedAtFirst);
    EXPECT_EQ(poll(&fd, 1, 0), c.abandonedAtFirst ? 1 : 0);
    ctx.Finishing();
    ctx.Finishing();
    EXPECT_EQ(notes, 1);

    ctx.Cancel();
    EXPECT_TRUE(ctx.Abandoned());
    EXPECT_EQ(poll(&fd, 1, 0), 1);
    ctx.Cancel();  // a third changes nothing
    EXPECT_TRUE(ctx.Abandoned());
  }
}

// The signal handler only cancels; a second signal is ignored rather than ending the process.
TEST(Context, SignalsCancelTheWatchedContext) {
  static Context& ctx = *new Context;
  WatchSignals(ctx);
  ASSERT_FALSE(ctx.Done());
  raise(SIGINT);
  EXPECT_TRUE(ctx.Done());
  raise(SIGTERM);
  EXPECT_TRUE(ctx.WaitFor(10s));
}

// The second signal abandons a context that stops at the second; later ones change nothing.
TEST(Context, SecondSignalAbandonsTheWatchedContext) {
  static Context& ctx = *new Context(Context::Stops::kAtSecond);
  WatchSignals(ctx);
  raise(SIGTERM);
  EXPECT_TRUE(ctx.Done());
  EXPECT_FALSE(ctx.Abandoned());
  raise(SIGINT);
  EXPECT_TRUE(ctx.Abandoned());
  raise(SIGHUP);
  EXPECT_TRUE(ctx.Abandoned());
}

}  // namespace
}  // namespace zorv
