// What zorv-sandbox runs with: its ports, key and TLS files, the lifetimes of tokens and
// links, how fast batches move and the starting credits. main.cc fills it from the flags; the
// server, the handlers and the tests read it.
#pragma once

#include <cstdint>
#include <string>

namespace zorv::sandbox {

struct Options {
  int apiPort = 9112;  // 0: the system picks
  int appPort = 9111;
  std::string apiKey = "";  // required: the caller makes a random one when none was given
  int64_t tokenTTL = 3600;  // seconds an access token lives
  int64_t linkTTL = 600;    // seconds an upload or download link lives
  int64_t batchStepMs = 1000;
  int64_t credits = 12000;
  bool quiet = false;        // no request log on stderr
  bool autoApprove = false;  // the authorize page approves at once, without a click
  // Both ports speak HTTPS with this certificate and key (PEM files) when they are set.
  std::string tlsCert = "";
  std::string tlsKey = "";
  // How long an idle kept-alive connection stays open, as a real service's front end does.
  int keepAliveSeconds = 60;
};

}  // namespace zorv::sandbox
