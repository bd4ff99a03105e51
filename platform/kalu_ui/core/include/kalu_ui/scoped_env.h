#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace kalu_ui {

// Sets (or, given nothing, unsets) an environment variable for the guard's
// lifetime and puts back what it was afterwards: the folders and switches of
// the environment (HOME, XDG_CONFIG_HOME, PATH, DISPLAY ...) a test wants its
// own. Process-wide; not for concurrent use.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (previous_) {
      ::setenv(name_, previous_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

}  // namespace kalu_ui
