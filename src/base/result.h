// Result<T>: a value or an Err, shaped like std::expected so it can be swapped for it later.
#pragma once

#include <cassert>
#include <utility>
#include <variant>

#include "base/err.h"

namespace zorv {

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Err err) : v_(std::in_place_index<1>, std::move(err)) {     // NOLINT
    assert(std::get<1>(v_));
  }

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Err& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Err> v_;
};

}  // namespace zorv
