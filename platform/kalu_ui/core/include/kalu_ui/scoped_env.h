#pragma once

#include <optional>
#include <string>

#include "kalu_ui/env.h"

namespace kalu_ui {

// Sets (or, given nothing, unsets) an environment variable for the guard's
// lifetime and puts back what it was afterwards: the folders and switches of
// the environment (HOME, XDG_CONFIG_HOME, PATH, DISPLAY ...) a test wants its
// own. Process-wide; each change is made under the environment's lock
// (env.h), so a worker reading the environment meanwhile reads it whole.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value)
      : name_(name), previous_(env_value(name)) {
    set_env(name, value);
  }
  ~ScopedEnv() { set_env(name_, previous_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

}  // namespace kalu_ui
