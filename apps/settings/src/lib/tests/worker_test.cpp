#include "lib/worker.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

namespace settings::lib {
namespace {

// The name the kernel shows for the calling thread.
std::string own_name() {
  char name[16] = {};
  ::pthread_getname_np(::pthread_self(), name, sizeof name);
  return name;
}

// What a worker started under `name` sees as its own name.
std::string name_seen_by_worker(std::string_view name) {
  auto seen = std::make_shared<std::promise<std::string>>();
  std::future<std::string> answer = seen->get_future();
  EXPECT_TRUE(try_spawn_worker(name, [seen] { seen->set_value(own_name()); }));
  if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return "(no answer)";
  return answer.get();
}

// Every worker runs under the name it is given, cut to the kernel's 15
// bytes; an unnamed one keeps the name of the thread that started it.
TEST(Worker, RunsUnderItsNameOrTheOneItInherits) {
  EXPECT_EQ(name_seen_by_worker("kalu-printer-status"), "kalu-printer-st");
  EXPECT_EQ(name_seen_by_worker("kalu-open-tool"), "kalu-open-tool");
  EXPECT_EQ(name_seen_by_worker(kUnnamedWorker), own_name());
}

// Work alongside runs while its caller goes on: each side here waits for
// the other to have started, which only threads of their own allow.
TEST(Worker, AlongsideWorkRunsWhileTheCallerGoesOn) {
  auto started = std::make_shared<std::promise<void>>();
  auto carried_on = std::make_shared<std::promise<void>>();
  Alongside<bool> alongside("kalu-test-aside", [started, carried_on] {
    started->set_value();
    return carried_on->get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  });
  ASSERT_EQ(started->get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  carried_on->set_value();
  EXPECT_TRUE(alongside.get());
}

}  // namespace
}  // namespace settings::lib
