// What the fuzz targets share: a check that aborts, so libFuzzer keeps the input that broke an
// invariant, and a guard that turns an escaped exception into the same kind of finding.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <exception>

#define ZORV_FUZZ_CHECK(cond)                                                            \
  do {                                                                                   \
    if (!(cond)) {                                                                       \
      std::fprintf(stderr, "invariant broken: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

namespace zorv::fuzz {

// Runs `body`; any exception it lets out is a finding: the code under test promises not to
// throw.
template <class F>
void NoThrow(const char* what, F&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s threw: %s\n", what, e.what());
    std::abort();
  } catch (...) {
    std::fprintf(stderr, "%s threw a non-standard exception\n", what);
    std::abort();
  }
}

}  // namespace zorv::fuzz
