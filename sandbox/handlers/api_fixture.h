// For tests only: a seeded State answered through Api without a socket, with a scratch folder
// for the links, removed after each test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "sandbox/handlers/api.h"
#include "sandbox/model/state.h"
#include "sandbox/net/server.h"

namespace zorv::sandbox {

class ApiFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("zorv-sandbox-test-" + RandomHex(6));
    std::filesystem::create_directories(dir_);
    links_ = std::make_unique<Links>(dir_, std::chrono::seconds(60));
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  Result<Out> Send(const std::string& method, const std::string& path, const std::string& body = "",
                   std::string key = "") {
    return api_.Answer({method, path, {}, body, std::move(key)}, st_, opt_, *links_);
  }
  Result<Out> get(const std::string& path, std::multimap<std::string, std::string> query = {}) {
    return api_.Answer({"GET", path, std::move(query), "", ""}, st_, opt_, *links_);
  }
  /// The error code of a refusal; empty for an answer.
  static std::string Code(const Result<Out>& r) {
    const Fault* f = r ? nullptr : As<Fault>(r.error());
    return f ? f->code : "";
  }

  std::filesystem::path dir_;
  std::unique_ptr<Links> links_;
  Options opt_;
  State st_ = SeedState(opt_.credits);
  Api api_;
};

}  // namespace zorv::sandbox
