// For the targets whose input is a raw HTTP reply: one loopback server, started on first use
// and kept for the whole run, that answers every request with the bytes of the current input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "../tests/support/fault_server.h"

namespace zorv::fuzz {

/// Makes `data` the reply to every request from now on; returns the server's base URL.
inline std::string ServeReply(const uint8_t* data, size_t size) {
  static std::mutex mu;
  static std::string current;
  static faults::FaultServer server([](faults::Conn& c, const faults::Received&) {
    std::lock_guard lock(mu);
    c.Send(current);
  });
  std::lock_guard lock(mu);
  current.assign(reinterpret_cast<const char*>(data), size);
  return server.URL();
}

}  // namespace zorv::fuzz
