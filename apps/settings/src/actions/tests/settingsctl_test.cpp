// A set-setting action on a small host's resource, invoked by the real
// automation client over a real socket in a temporary runtime directory.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "actions/settings_action.h"
#include "kalu_actions/resource.h"
#include "kalu_ui/host.h"
#include "kalu_ui/wake.h"
#include "kalu_ui/widget/support.h"

namespace settings::actions {
namespace {

namespace doc = kalu_ui::doc;
using Json = nlohmann::ordered_json;

// A root with one resource whose "theme" action sets "appearance.theme".
class PrefsRoot final : public kalu_ui::widget::Leaf {
 public:
  // The draw override does nothing, so PrefsRoot serves only as the source of resources for
  // host.pump and never renders anything.
  std::string_view type_name() const override { return "test::PrefsRoot"; }
  void draw(kalu_ui::Scene&, const kalu_ui::Affine&, kalu_ui::text::TextRenderer&,
            const kalu_ui::Theme&, kalu_ui::DrawContext&) override {}

  // The tree is rebuilt on every call: one resource "test.prefs" carrying one kSetting action
  // "theme" in the settings action namespace. Its builder turns the "choice" text into a
  // set_setting invocation for "appearance.theme". value_or("") passes an empty text when the
  // argument is absent, but the test below shows a call with no arguments at all is refused before
  // any result is printed.
  std::vector<kalu_actions::Resource> resources(const doc::Document&) const override {
    auto theme = kalu_actions::ActionSpec::typed(
        "theme", "Set theme", "Dark or Light", kalu_actions::OperationKind::kSetting,
        std::string(kSettingsActionNamespace),
        {kalu_actions::ActionParam::make("choice", "New setting value",
                                         kalu_actions::ParamKind::Text)},
        [](const kalu_actions::ActionArgs& args) {
          return settings_action_invocation(operations::SettingsAction::set_setting(
              "appearance.theme", args.text("choice").value_or("")));
        });
    return {kalu_actions::Resource::create("test.prefs", "test.prefs", "Preferences")
                .with_action(std::move(theme))};
  }
  // Lookups search the freshly built tree from its single root resource. tree[0] exists because
  // resources() returns exactly one element, and find() yields null for an id that is not in that
  // subtree.
  std::optional<kalu_actions::Resource> resource_by_id(const doc::Document& document,
                                                       std::string_view id) const override {
    auto tree = resources(document);
    if (const auto* hit = tree[0].find(id)) return *hit;
    return std::nullopt;
  }
};

// The result of one client run. exit stays -1 when the pipe could not be made or the child did not
// exit normally. out is stdout parsed as JSON, and text keeps the raw output for failure messages
// and for commands that print plain text.
struct CtlRun {
  int exit = -1;
  Json out;
  std::string text;
};

// The client runs as a child process whose stdout goes into a pipe, and the parent reads that pipe
// to EOF before waiting. The parent's copy of the write end is closed first; otherwise read would
// never see EOF.
CtlRun settingsctl(std::vector<std::string> args) {
  int out[2];
  // A failed pipe returns a default CtlRun with exit -1, which every caller's exit check then
  // reports.
  if (::pipe(out) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    // args is taken by value, so the char pointers into its strings stay valid until execv.
    // argv[0] is the binary path itself, and the list ends with nullptr as execv requires. If
    // execv returns, the child leaves with status 101.
    std::vector<char*> argv{const_cast<char*>(SETTINGSCTL_PATH)};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(SETTINGSCTL_PATH, argv.data());
    ::_exit(101);
  }
  ::close(out[1]);
  // Output is appended in chunks of up to 4096 bytes until read returns 0 at EOF, or a negative
  // value on error.
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(out[0], buffer, sizeof(buffer))) > 0) text.append(buffer, std::size_t(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal reports -1. parse is called with exceptions off, so non-JSON
  // output, such as the plain operation id printed by "start", becomes a discarded value instead
  // of throwing.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Json::parse(text, nullptr, false), text};
}

// Two identical invocations must leave the same document heads. A repeated set of the same value
// therefore adds no change, and refused calls add none either.
TEST(SettingsActionThroughTheClient, InvokingTwiceWritesOnce) {
  // mkdtemp needs the trailing XXXXXX and replaces it in place, so tmpl holds the created
  // directory's name afterwards.
  char tmpl[] = "/tmp/kalu-settings-runtime-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  // The client child inherits the environment through execv, so setting XDG_RUNTIME_DIR here puts
  // both host and client on the same fresh runtime directory.
  const std::string runtime = tmpl;
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

  // The host signals this waker when requests arrive. The UI thread below sleeps on it, so
  // requests are pumped only on that thread.
  auto waker = std::make_shared<kalu_ui::wake::Waker>();
  kalu_ui::host::AutomationHost host("test.settings");
  // The handler for the settings namespace is registered before start, so "settings.action"
  // invocations have somewhere to go from the first request.
  register_action_handler(host.action_registry_mut(), kSettingsActionNamespace);
  ASSERT_TRUE(host.start(kalu_ui::wake::WakeHandle::bound_to(waker)));

  // The UI thread: pumps requests and shows the test what the document holds.
  PrefsRoot root;
  // document, theme and heads are written on the loop thread. The test reads theme and heads only
  // through seen(), under seen_mutex.
  doc::Document document;
  std::mutex seen_mutex;
  std::optional<std::string> theme;
  std::vector<doc::ChangeHash> heads;
  std::atomic<bool> stop{false};
  // wait_until returns false when 20 ms pass without a wake, and the loop then rechecks stop.
  // Without the timeout, join at the end could block forever.
  std::thread loop([&] {
    while (!stop) {
      if (!waker->wait_until(kalu_ui::Instant::now() + std::chrono::milliseconds(20))) continue;
      host.pump(root, document);
      std::lock_guard lock(seen_mutex);
      theme = document.read_str(doc::kRoot, "appearance.theme");
      // The heads are the document's current change hashes. If they are equal before and after a
      // call, that call committed nothing.
      heads = document.get_heads();
    }
  });
  // seen() returns a copy of both values taken under the lock, so the comparisons never race with
  // the next pump.
  auto seen = [&] {
    std::lock_guard lock(seen_mutex);
    return std::pair(theme, heads);
  };
  // --app must match the name the host was built with. The last element is the argument object for
  // the "theme" action.
  const std::vector<std::string> invoke = {"--app",      "test.settings", "invoke",
                                           "test.prefs", "theme",         R"({"choice":"Dark"})"};

  CtlRun first = settingsctl(invoke);
  EXPECT_EQ(first.exit, 0) << first.out.dump();
  EXPECT_EQ(first.out["outcome"]["state"], "completed");
  const auto [first_theme, first_heads] = seen();
  EXPECT_EQ(first_theme, "Dark");
  EXPECT_FALSE(first_heads.empty());

  // The second run succeeds, yet the heads equal those after the first run, so setting "Dark"
  // again wrote no new change.
  CtlRun second = settingsctl(invoke);
  EXPECT_EQ(second.exit, 0);
  EXPECT_EQ(seen().second, first_heads);

  // A value the key does not take is refused by the handler and changes
  // nothing; no value at all is refused before it.
  CtlRun other =
      settingsctl({"--app", "test.settings", "invoke", "test.prefs", "theme", R"({"choice":""})"});
  // Exit status 3 marks a refused call. The empty choice reaches the handler, whose rejection
  // message is carried in outcome.message.
  EXPECT_EQ(other.exit, 3);
  EXPECT_EQ(other.out["outcome"]["state"], "rejected");
  EXPECT_NE(other.out["outcome"]["message"].get<std::string>().find(
                "settings target is stale, unknown, or has an invalid value: appearance.theme"),
            std::string::npos);
  // Without an argument object the client prints no JSON, so out is discarded rather than null.
  CtlRun empty = settingsctl({"--app", "test.settings", "invoke", "test.prefs", "theme"});
  EXPECT_EQ(empty.exit, 3);
  EXPECT_TRUE(empty.out.is_discarded());  // refused with an error line, no result
  // Both refusals left the theme and the heads exactly as the first call set them.
  EXPECT_EQ(seen(), std::pair(std::optional<std::string>("Dark"), first_heads));

  // The namespace's own action, as the tree publishes it for each set-setting
  // action ("settings.action", kind 0, its fixed payload): the same check
  // and answer.
  CtlRun started =
      settingsctl({"--app", "test.settings", "start", "settings.action", "0",
                   R"({"SetSetting":{"key":"appearance.theme","value":{"Text":"Light"}}})"});
  // "start" takes the action id, the kind and a raw payload, and prints an operation id rather
  // than JSON, so the check uses text.
  EXPECT_EQ(started.exit, 0) << started.text;
  // It finished at once; its id answers what it set.
  std::string id = started.text;
  while (!id.empty() && id.back() == '\n') id.pop_back();
  // The id is the printed line with its trailing newlines removed, which is why the loop above
  // pops them.
  CtlRun polled = settingsctl({"--app", "test.settings", "poll", id});
  EXPECT_EQ(polled.exit, 0) << polled.text;
  // value() with defaults turns a missing key into a failed comparison instead of an exception.
  EXPECT_EQ(polled.out.value("state", ""), "succeeded") << polled.text;
  EXPECT_EQ(polled.out.value("outcome", Json::object()).value("text", ""),
            "appearance.theme set to Light.")
      << polled.text;
  EXPECT_EQ(seen().first, "Light");
  // Each case changes one thing against the accepted start above: a Bool where the key takes text,
  // an unknown key, an unknown variant, or kind "1" instead of "0". Every one must exit 3.
  for (const auto& [kind, payload] :
       {std::pair{"0", R"({"SetSetting":{"key":"appearance.theme","value":{"Bool":true}}})"},
        std::pair{"0", R"({"SetSetting":{"key":"no.such.key","value":{"Text":"x"}}})"},
        std::pair{"0", R"({"Other":{}})"},
        std::pair{"1", R"({"SetSetting":{"key":"appearance.theme","value":{"Text":"Dark"}}})"}}) {
    CtlRun refused =
        settingsctl({"--app", "test.settings", "start", "settings.action", kind, payload});
    EXPECT_EQ(refused.exit, 3) << payload << " " << refused.text;
  }
  // None of the refused starts replaced the "Light" that the accepted start set.
  EXPECT_EQ(seen().first, "Light");

  // The loop is stopped and joined before host.stop, so no pump runs while the host shuts down.
  // Removing the runtime directory drops the socket with it.
  stop = true;
  loop.join();
  host.stop();
  std::filesystem::remove_all(runtime);
}

// A root whose section holds 8 rows' controls, 3 to an answer, beside a
// control of its own on every page and a cut of its items; with `stuck`,
// every page answers the same rows.
class PagedRoot final : public kalu_ui::widget::Leaf {
 public:
  // With stuck set, every page request is answered from row 0, whatever row was asked for.
  explicit PagedRoot(bool stuck) : stuck_(stuck) {}
  std::string_view type_name() const override { return "test::PagedRoot"; }
  void draw(kalu_ui::Scene&, const kalu_ui::Affine&, kalu_ui::text::TextRenderer&,
            const kalu_ui::Theme&, kalu_ui::DrawContext&) override {}

  // The root's only child is the first page of "test.list". The dereference relies on that id
  // always producing a section.
  std::vector<kalu_actions::Resource> resources(const doc::Document& document) const override {
    return {kalu_actions::Resource::create("test.root", "test.root", "Root")
                .with_child(*resource_page_by_id(document, "test.list", 0))};
  }
  // Each page carries the same item, a cut noting 1 of 300 items listed, the "add" control, and up
  // to three row controls starting at from. For example, from=3 gives rows 3 to 5 and a next
  // request with rows_from 3+3=6, while from=6 gives rows 6 and 7 and no next request.
  std::optional<kalu_actions::Resource> resource_page_by_id(const doc::Document&,
                                                            std::string_view id,
                                                            std::size_t from) const override {
    if (id != "test.list") return std::nullopt;
    auto section = kalu_actions::Resource::create("test.list", "test.list", "List");
    section.children.push_back(kalu_actions::Resource::create("item:1", "test.item", "Item"));
    section.note_items_cut(1, 300);
    section.children.push_back(
        kalu_actions::Resource::create("kalu.control:add", "kalu.control", "Add"));
    // Forcing from to 0 makes each answer repeat rows 0 to 2 and name rows_from 3 again, so the
    // client never gets past the first page.
    if (stuck_) from = 0;
    // Eight rows in all; std::min keeps the last page from running past row 7.
    const std::size_t to = std::min<std::size_t>(from + 3, 8);
    for (std::size_t row = from; row < to; ++row) {
      section.children.push_back(kalu_actions::Resource::create(
          "kalu.control:row" + std::to_string(row), "kalu.control", "Row"));
    }
    // Rows records the page's span, the total of 8, and the request for the following page. That
    // request is the empty string once to reaches 8, which tells the client there is nothing more
    // to fetch.
    section.cut->rows = kalu_actions::ResourceCut::Rows{
        from, to, 8,
        to < 8 ? Json{{"method", "get"}, {"resource", "test.list"}, {"rows_from", to}}.dump()
               : std::string()};
    return section;
  }
  std::optional<kalu_actions::Resource> resource_by_id(const doc::Document& document,
                                                       std::string_view id) const override {
    // A plain lookup returns the first page, the same section resources() embeds.
    return resource_page_by_id(document, id, 0);
  }

 private:
  bool stuck_;
};

// The client follows the request each answer names for the next rows and
// prints the whole tree, each control once; a cut of items stays, since
// nothing lists those. An application whose pages do not move on is left
// with an error rather than asked forever.
TEST(SettingsctlFollowsRows, ListAndGetPrintEveryRowsControlsOnce) {
  char tmpl[] = "/tmp/kalu-settings-runtime-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string runtime = tmpl;
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  // Each pass builds and stops its own host under the same name "test.paged", so the previous host
  // must be stopped before the next one starts.
  for (const bool stuck : {false, true}) {
    SCOPED_TRACE(stuck ? "stuck" : "moving on");
    auto waker = std::make_shared<kalu_ui::wake::Waker>();
    kalu_ui::host::AutomationHost host("test.paged");
    ASSERT_TRUE(host.start(kalu_ui::wake::WakeHandle::bound_to(waker)));
    PagedRoot root(stuck);
    doc::Document document;
    std::atomic<bool> stop{false};
    // Unlike the first test, nothing is read back from the document here, so the loop keeps no
    // snapshot and takes no lock.
    std::thread loop([&] {
      while (!stop) {
        if (waker->wait_until(kalu_ui::Instant::now() + std::chrono::milliseconds(20))) {
          host.pump(root, document);
        }
      }
    });
    // The "add" control appears once, although every page repeats it, and rows 0 to 7 each appear
    // once, in order.
    const std::vector<std::string> expected = {"item:1",
                                               "kalu.control:add",
                                               "kalu.control:row0",
                                               "kalu.control:row1",
                                               "kalu.control:row2",
                                               "kalu.control:row3",
                                               "kalu.control:row4",
                                               "kalu.control:row5",
                                               "kalu.control:row6",
                                               "kalu.control:row7"};
    // ids lists the id of each direct child of a printed resource, in printed order.
    const auto ids = [](const Json& resource) {
      std::vector<std::string> out;
      for (const Json& child : resource["children"]) out.push_back(child["id"]);
      return out;
    };
    CtlRun listed = settingsctl({"--app", "test.paged", "list"});
    CtlRun got = settingsctl({"--app", "test.paged", "get", "test.list"});
    // When pages never move on, both "list" and "get" give up with exit 1 instead of looping.
    if (stuck) {
      EXPECT_EQ(listed.exit, 1) << listed.text;
      EXPECT_EQ(got.exit, 1) << got.text;
    } else {
      ASSERT_EQ(listed.exit, 0) << listed.text;
      ASSERT_EQ(got.exit, 0) << got.text;
      // list prints an array of roots; the section is the first child of the first root.
      const Json& section = listed.out[0]["children"][0];
      EXPECT_EQ(ids(section), expected);
      // After all rows are followed, the printed cut keeps only the items part, 1 listed of 300,
      // and has no rows entry.
      EXPECT_EQ(section["cut"], (Json{{"items", {{"listed", 1}, {"total", 300}}}}));
      EXPECT_EQ(ids(got.out), expected);
      EXPECT_EQ(got.out["cut"], section["cut"]);
    }
    stop = true;
    loop.join();
    host.stop();
  }
  std::filesystem::remove_all(runtime);
}

}  // namespace
}  // namespace settings::actions
