#pragma once

// The test servers and certificates have no caller to answer a failure to:
// a step that fails ends the test program with what could not be done.

#include <cstdio>
#include <cstdlib>

namespace kalu_net::testing {

[[noreturn]] inline void give_up(const char* step) {
  std::fprintf(stderr, "kalu_net::testing: could not %s\n", step);
  std::abort();
}

}  // namespace kalu_net::testing
