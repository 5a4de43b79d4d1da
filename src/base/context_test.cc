#include "base/context.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <atomic>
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
  EXPECT_TRUE(Is(ctx.Error(), ErrCancelled));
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

}  // namespace
}  // namespace zorv
