#pragma once

#include <cstdlib>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

namespace kalu_ui {

// The process's environment, read and changed under one lock. The C
// library's getenv walks the table setenv may move, so a worker reading a
// variable while another thread sets one can read freed memory: tests set
// the folders and the device of each case (ScopedEnv) while a worker of the
// case before may still be reading them.
inline std::shared_mutex& env_mutex() {
  static std::shared_mutex mutex;
  return mutex;
}

// The variable's value, copied under the lock; nothing when it is unset.
inline std::optional<std::string> env_value(const char* name) {
  std::shared_lock lock(env_mutex());
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Sets the variable, or unsets it given nothing.
inline void set_env(const char* name, const std::optional<std::string>& value) {
  std::unique_lock lock(env_mutex());
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

}  // namespace kalu_ui
