// The launcher's automation wiring, headless: the App's registry is the
// host's, requests arrive through the frame hook and wake the loop, and a
// host that cannot start costs one warning and nothing else.

#include "automation.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "kalu_actions/resource.h"
#include "kalu_ui/harness.h"
#include "kalu_ui/host_client.h"
#include "kalu_ui/log.h"
#include "test_widgets.h"

namespace kalu_ui {
namespace {

using OrderedJson = nlohmann::ordered_json;
using launch::Automation;

// A unique directory under /tmp: mkdtemp replaces the XXXXXX in place. It is removed with all its
// contents at scope end, and errors are ignored so the destructor never throws.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    char pattern[] = "/tmp/kalu-automation-test-XXXXXX";
    path = ::mkdtemp(pattern);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

// Gives the host an explicit socket path. In the second test, the cases without one must instead
// find a directory through XDG_RUNTIME_DIR.
host::TransportOptions at(const std::filesystem::path& socket) {
  host::TransportOptions options;
  options.socket_path = socket.string();
  return options;
}

// Counts the actions of its namespace that reached the document.
class CountingHandler final : public kalu_actions::NamespaceHandler {
 public:
  // The count is shared through a shared_ptr, so the test can read it after the handler has gone
  // into the registry.
  explicit CountingHandler(std::shared_ptr<int> applied) : applied_(std::move(applied)) {}
  // Ignores the payload: every decode yields one action that raises the shared count when applied.
  // The count therefore equals the number of actions of "test.ns" that reached the document.
  kalu_actions::ActionResult<std::unique_ptr<kalu_actions::TypedAction>> decode(
      std::span<const std::uint8_t>) const override {
    struct Applied final : kalu_actions::TypedAction {
      std::shared_ptr<int> count;
      std::string debug_text() const override { return "Applied"; }
      Status apply(doc::Document&) const override {
        ++*count;
        return {};
      }
    };
    auto action = std::make_unique<Applied>();
    action->count = applied_;
    return action;
  }

 private:
  std::shared_ptr<int> applied_;
};

// A root publishing one resource whose setting action goes through the
// namespace "test.ns".
class Root final : public app_test::Stack {
 public:
  // A single resource, "test.root", whose nullary "apply" setting sends the payload "{}" through
  // "test.ns". An invoke of it reaches CountingHandler.
  std::vector<kalu_actions::Resource> resources(const doc::Document&) const override {
    return {kalu_actions::Resource::create("test.root", "test.root", "Test")
                .with_action(*kalu_actions::ActionSpec::nullary(
                    "apply", "Apply", kalu_actions::OperationKind::kSetting, "test.ns", "{}"))};
  }
  std::optional<kalu_actions::Resource> resource_by_id(const doc::Document& document,
                                                       std::string_view id) const override {
    // Rebuilds the tree and searches it from its one root; tree[0] exists because resources always
    // returns exactly one resource.
    auto tree = resources(document);
    if (const auto* hit = tree[0].find(id)) return *hit;
    return std::nullopt;
  }
};

TEST(Automation, SetUpHookRegistryServesClientsThroughTheFrameHook) {
  TempDir dir;
  const auto socket = dir.path / "app.sock";
  harness::Harness h(std::make_unique<Root>());
  auto automation = std::make_unique<Automation>("kalu.test", at(socket));

  // The set-up hook's registration, made through the App.
  app::App app = automation->make_app();
  auto applied = std::make_shared<int>(0);
  // Inserting through the App's mutable registry must show up in the host's registry, which proves
  // the two share one registry.
  app.action_registry_mut().insert("test.ns", std::make_shared<CountingHandler>(applied));
  EXPECT_TRUE(automation->host().action_registry()->contains("test.ns"));

  // The pump hook runs in every frame. start binds the host's wake handle to the harness's waker,
  // so a request arriving while the loop sleeps triggers a frame.
  h.driver().add_frame_hook(automation->pump_hook());
  ASSERT_TRUE(automation->start(wake::WakeHandle::bound_to(h.waker())));
  // One frame after start; the socket must exist by then for the client to connect.
  h.frame();
  ASSERT_TRUE(std::filesystem::exists(socket));

  auto client = host::Connection::open(socket.string());
  ASSERT_TRUE(client) << client.error().message;
  ASSERT_TRUE(client->send(R"({"id":7,"method":"invoke","resource":"test.root","action":"apply"})"
                           "\n"));
  // The request wakes the sleeping loop; its frame carries the request out.
  EXPECT_TRUE(h.wait_for_frame(std::chrono::seconds(60)));
  auto line = client->read_line(60000);
  ASSERT_TRUE(line) << line.error();
  const OrderedJson answer = OrderedJson::parse(*line);
  EXPECT_EQ(answer["id"], 7);
  EXPECT_EQ(answer["ok"], true) << *line;
  EXPECT_EQ(answer["result"]["outcome"]["state"], "completed") << *line;
  // Only the invoke of id 7 has applied an action so far.
  EXPECT_EQ(*applied, 1);

  // The namespace's own action, started or invoked with kind 0, goes through
  // the registry as the resource's action did; another kind is refused
  // naming the one it takes, before anything is applied.
  auto ask = [&](std::string_view request) {
    EXPECT_TRUE(client->send(std::string(request) + "\n"));
    EXPECT_TRUE(h.wait_for_frame(std::chrono::seconds(60)));
    auto answer = client->read_line(60000);
    return answer ? OrderedJson::parse(*answer) : OrderedJson();
  };
  // The kind 0 passes the check against test.ns, so the payload is decoded and applied. Together
  // with id 9, this brings the count from 1 to 3.
  auto started =
      ask(R"({"id":8,"method":"start","action_id":"test.ns","kind":0,"payload":{"any":1}})");
  EXPECT_EQ(started["result"]["outcome"]["state"], "completed") << started.dump();
  EXPECT_EQ(started["result"]["outcome"]["text"], "test.ns: done.") << started.dump();
  EXPECT_TRUE(started["result"].contains("operation_id")) << started.dump();
  auto invoked =
      ask(R"({"id":9,"method":"invoke_operation","action_id":"test.ns","kind":0,"payload":{}})");
  EXPECT_EQ(invoked["result"]["outcome"]["state"], "completed") << invoked.dump();
  EXPECT_EQ(*applied, 3);
  // Kind 1 is refused before decode, so the count stays at 3.
  auto wrong = ask(R"({"id":10,"method":"start","action_id":"test.ns","kind":1,"payload":{}})");
  EXPECT_EQ(wrong["result"]["outcome"]["state"], "rejected") << wrong.dump();
  EXPECT_EQ(wrong["result"]["outcome"]["message"],
            "operation kind does not match test.ns: test.ns takes operation kind 0, not 1");
  EXPECT_EQ(*applied, 3);
  // An action id with no handler is a request error (not_found), not a rejected outcome.
  auto nobody = ask(R"({"id":11,"method":"start","action_id":"test.other","kind":0,"payload":{}})");
  EXPECT_EQ(nobody["error"]["code"], "not_found") << nobody.dump();

  // Closing removes the socket; the App's registry outlives the host.
  automation.reset();
  EXPECT_FALSE(std::filesystem::exists(socket));
  EXPECT_TRUE(app.action_registry().find("test.ns") != nullptr);
}

TEST(Automation, HostThatCannotStartWarnsOnceAndTheLoopRunsOn) {
  TempDir dir;
  const auto socket = dir.path / "live.sock";
  // A running host on the socket that the "live instance" case asks for, so that case finds the
  // socket in use.
  Automation first("kalu.test", at(socket));
  ASSERT_TRUE(first.start(wake::WakeHandle::create()));
  const auto not_a_dir = dir.path / "file";
  // A plain file where the "runtime dir is a file" case expects a directory.
  std::ofstream(not_a_dir) << "x";

  struct Case {
    const char* name;
    std::string app_id;
    std::optional<std::string> socket;
    std::optional<std::string> runtime_dir;
    const char* error;
  };
  // Each case either names its socket directly or sets XDG_RUNTIME_DIR, where the empty string
  // stands for "no runtime dir". Each case also gives a fragment that the logged error must
  // contain.
  const Case cases[] = {
      {"live instance", "kalu.test", socket.string(), std::nullopt, "another instance"},
      {"no runtime dir", "kalu.test", std::nullopt, "", "XDG_RUNTIME_DIR"},
      {"runtime dir is a file", "kalu.test", std::nullopt, not_a_dir.string(), "cannot create"},
      {"bad app id", "../escape", std::nullopt, dir.path.string(), "invalid application id"},
  };
  // Saved so it can be restored after the loop: setenv changes the whole process, including later
  // tests.
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A case without runtime_dir keeps whatever value the variable already has. Only the first
    // case has none, and it names its socket directly.
    if (c.runtime_dir) setenv("XDG_RUNTIME_DIR", c.runtime_dir->c_str(), 1);
    host::TransportOptions options;
    options.socket_path = c.socket;
    Automation automation(c.app_id, options);
    harness::Harness h(std::make_unique<Root>());
    h.driver().add_frame_hook(automation.pump_hook());
    // The capture starts after construction and before start, so it sees only what start and the
    // frames log.
    log::ScopedCapture capture;
    EXPECT_FALSE(automation.start(wake::WakeHandle::bound_to(h.waker())));
    EXPECT_FALSE(automation.running());
    // Two frames after the failed start must add no further warning, which is why exactly one
    // event is expected.
    h.frames(2);
    const auto events = capture.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, "automation not available");
    ASSERT_NE(events[0].field("error"), nullptr);
    EXPECT_NE(events[0].field("error")->find(c.error), std::string::npos)
        << *events[0].field("error");
  }
  if (saved) {
    setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
  // The live instance was left alone.
  EXPECT_TRUE(first.running());
  EXPECT_TRUE(host::Connection::open(socket.string()));
}

}  // namespace
}  // namespace kalu_ui
