// For tests only: a seeded State answered through Api without a socket.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

#include "sandbox/handlers/api.h"
#include "sandbox/model/links.h"
#include "sandbox/model/state.h"

namespace zorv::sandbox {

class ApiFixture : public ::testing::Test {
 protected:
  Result<Out> Send(const std::string& method, const std::string& path, const std::string& body = "",
                   std::string key = "") {
    return api_.Answer({method, path, {}, body, std::move(key)}, st_, opt_, links_);
  }
  Result<Out> get(const std::string& path, std::multimap<std::string, std::string> query = {}) {
    return api_.Answer({"GET", path, std::move(query), "", ""}, st_, opt_, links_);
  }
  /// The error code of a refusal; empty for an answer.
  static std::string Code(const Result<Out>& r) {
    const Fault* f = r ? nullptr : As<Fault>(r.error());
    return f ? f->code : "";
  }

  Links links_{std::chrono::seconds(60)};
  Options opt_;
  State st_ = SeedState(opt_.credits);
  Api api_;
};

}  // namespace zorv::sandbox
