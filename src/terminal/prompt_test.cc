/*
 * Tests ReadWord over a pipe. A table of inputs checks which first lines reduce to a single word.
 * A cancellation from another thread ends a wait on a pipe that gets no input.
 */
#include "terminal/prompt.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace zorv::terminal {
namespace {

// The word read from a pipe that carries `input` and is then closed.
Result<std::string> WordFrom(const Context& ctx, const std::string& input) {
  int fds[2];
  if (::pipe(fds) != 0) return NewErr("pipe");
  // A writer of its own: the input may be more than the pipe holds.
  std::thread writer([&] {
    (void)!::write(fds[1], input.data(), input.size());
    ::close(fds[1]);
  });
  auto got = ReadWord(ctx, fds[0]);
  ::close(fds[0]);
  // The read end is closed before the join, because the writer may still be writing input past the
  // first line.
  writer.join();
  return got;
}

TEST(ReadWordTest, TakesTheSingleWordOfTheFirstLine) {
  struct Case {
    std::string name, input, want;
  };
  const Case cases[] = {
      {"key", "zsk_123\n", "zsk_123"},
      {"surrounding blanks", " \tzsk_123  \n", "zsk_123"},
      {"windows line end", "zsk_123\r\n", "zsk_123"},
      {"no line end", "zsk_123", "zsk_123"},
      {"only the first line", "zsk_1\nzsk_2\n", "zsk_1"},
      {"empty line", "\n", ""},
      {"blank line", "   \n", ""},
      {"two words", "zsk 123\n", ""},
      {"nothing", "", ""},
      {"overlong", std::string(70000, 'k') + "\n", ""},
  };
  Context ctx;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = WordFrom(ctx, c.input);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.want);
  }
}

// Nothing is ever written to fds[1], so only the Cancel after 50 ms ends the poll loop, which
// yields kErrCancelled.
TEST(ReadWordTest, InterruptEndsTheWait) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  Context ctx;
  std::thread interrupt([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ctx.Cancel();
  });
  auto got = ReadWord(ctx, fds[0]);
  interrupt.join();
  ::close(fds[0]);
  ::close(fds[1]);
  ASSERT_FALSE(got);
  EXPECT_TRUE(Is(got.error(), kErrCancelled));
}

}  // namespace
}  // namespace zorv::terminal
