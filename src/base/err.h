// Err: the error value. Empty means success; otherwise a shared, immutable node with a message
// and any number of causes. Sentinels are static nodes recognised by identity (`Is`); typed
// failures are node subclasses found with `As<T>`. Values are cheap to copy and thread-safe.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zorv {

class Err;

/// One node of an error tree. Subclass it for typed failures.
class ErrNode {
 public:
  ErrNode(std::string message, std::vector<Err> causes);
  virtual ~ErrNode();
  const std::string& Message() const { return message_; }
  const std::vector<Err>& Causes() const { return causes_; }

 private:
  std::string message_;
  std::vector<Err> causes_;
};

class [[nodiscard]] Err {
 public:
  Err() = default;
  explicit Err(std::shared_ptr<const ErrNode> node) : node_(std::move(node)) {}

  explicit operator bool() const { return node_ != nullptr; }
  /// The full text of the error; empty for success.
  const std::string& Message() const;
  const ErrNode* Node() const { return node_.get(); }

  template <class T, class... A>
  static Err Make(A&&... args) {
    return Err(std::make_shared<const T>(std::forward<A>(args)...));
  }

 private:
  std::shared_ptr<const ErrNode> node_;
};

/// A new error with the given text and no cause.
Err NewErr(std::string message);
/// An error whose text is `message` (which already tells the cause's text where it should)
/// and which keeps `cause` reachable for Is and As.
Err Wrap(Err cause, std::string message);
/// Like Wrap, with several causes.
Err WrapAll(std::vector<Err> causes, std::string message);

/// True when `target` is `err` or any node beneath it, compared by identity.
bool Is(const Err& err, const Err& target);

/// The first node of type T in the tree, depth first; nullptr when none.
template <class T>
const T* As(const Err& err) {
  if (!err) return nullptr;
  if (auto* t = dynamic_cast<const T*>(err.Node())) return t;
  for (const auto& c : err.Node()->Causes()) {
    if (auto* t = As<T>(c)) return t;
  }
  return nullptr;
}

/// The error of a cancelled context ("context canceled").
extern const Err kErrCancelled;
/// The error of a context whose deadline passed.
extern const Err kErrDeadline;

}  // namespace zorv
