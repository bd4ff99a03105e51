// A worker reads the environment while a test sets and unsets its own
// variables: every read sees a whole value or none, and never the table
// setenv is moving (under the sanitizers, reading it would be a fault).

#include "kalu_ui/env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kalu_ui/scoped_env.h"

namespace kalu_ui {
namespace {

TEST(Environment, AWorkerReadsWholeValuesWhileAnotherThreadChangesTheTable) {
  const ScopedEnv watched("KALU_ENV_TEST_WATCHED", std::string("steady"));
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::thread reader([&] {
    while (!stop.load()) {
      if (env_value("KALU_ENV_TEST_WATCHED") != "steady") wrong.fetch_add(1);
    }
  });
  // Many new names: the table grows and is moved again and again.
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) names.push_back("KALU_ENV_TEST_" + std::to_string(i));
  for (const std::string& name : names) set_env(name.c_str(), std::string(64, 'x'));
  for (const std::string& name : names) set_env(name.c_str(), std::nullopt);
  stop.store(true);
  reader.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(env_value("KALU_ENV_TEST_1"), std::nullopt);
}

}  // namespace
}  // namespace kalu_ui
