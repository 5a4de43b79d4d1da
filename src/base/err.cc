/*
 * Builds error trees. NewErr, Wrap and WrapAll each make a fresh shared node, and Is walks the
 * causes depth first, comparing nodes by address.
 */
#include "base/err.h"

namespace zorv {

ErrNode::ErrNode(std::string message, std::vector<Err> causes)
    : message_(std::move(message)), causes_(std::move(causes)) {}

ErrNode::~ErrNode() = default;

const std::string& Err::Message() const {
  static const std::string kEmpty;
  return node_ ? node_->Message() : kEmpty;
}

Err NewErr(std::string message) {
  return Err::Make<ErrNode>(std::move(message), std::vector<Err>{});
}

Err Wrap(Err cause, std::string message) {
  std::vector<Err> causes;
  // An empty cause is dropped, so wrapping success yields a leaf error with only the message.
  if (cause) causes.push_back(std::move(cause));
  return Err::Make<ErrNode>(std::move(message), std::move(causes));
}

Err WrapAll(std::vector<Err> causes, std::string message) {
  return Err::Make<ErrNode>(std::move(message), std::move(causes));
}

bool Is(const Err& err, const Err& target) {
  if (!err || !target) return false;
  if (err.Node() == target.Node()) return true;
  for (const auto& c : err.Node()->Causes()) {
    if (Is(c, target)) return true;
  }
  return false;
}

// Built once at static initialisation; Is matches them only through these very nodes, never by
// equal text.
const Err kErrCancelled = NewErr("context canceled");
const Err kErrDeadline = NewErr("context deadline exceeded");

}  // namespace zorv
