// What one tool call may take: time, the floor under a link, reply sizes and the memory all
// calls share.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace zorv::mcp {

/// How long one call may take as a whole, every request and transfer of it together.
inline constexpr std::chrono::minutes kCallLimit{10};
/// A link that moves fewer than kStallBytes in kStallWindow has stalled.
inline constexpr std::chrono::seconds kStallWindow{30};
inline constexpr int64_t kStallBytes = 1024;
/// The most of ZORV's reply one call reads: far more than a model can use.
inline constexpr int64_t kMaxReplyBytes = int64_t{8} << 20;
/// The most one reply may take once parsed; a reply of more values than that is refused.
inline constexpr size_t kMaxDocumentBytes = size_t{32} << 20;
/// Memory held by all calls at once for what they read and what they make of it.
inline constexpr int64_t kMemoryBudget = int64_t{160} << 20;
/// What one byte read is counted as: the byte, the documents parsed from it (a reply of tiny
/// values takes over twenty times its size as a document, and a call holds two at a time),
/// and the texts made from them...
inline constexpr int64_t kReplyCost = 48;
/// ...up to what one call can hold at most: its reply, two documents and their texts.
inline constexpr int64_t kCallMost =
    kMaxReplyBytes + 2 * int64_t{kMaxDocumentBytes} + kMaxReplyBytes;
/// Files of a download shown one by one; past it the answer says how many more there are.
inline constexpr size_t kShownFiles = 20;

}  // namespace zorv::mcp
