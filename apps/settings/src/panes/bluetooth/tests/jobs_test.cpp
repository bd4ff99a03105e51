// The pane never waits on the device: each press, operation and reading
// whose call the fake backend holds leaves the pane's syncs running, with
// the job carried and nothing answered, until the call is released; then it
// answers as it would at once. No call of the device is made on the test's
// thread, where the pane's UI thread runs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "pane_rig.h"

namespace settings::panes::bluetooth {
namespace {

namespace doc = kalu_ui::doc;
using testing::FakeBackend;
using testing::id;
using ::testing::IsEmpty;
using testing::kMouse;
using testing::kSpeaker;
using testing::Op;
using testing::OperationCompletion;
using testing::Rig;

// What the pane answered: the operation's message once it completed, else
// the status line.
std::string answer_of(Rig& t) {
  const OperationCompletion outcome = t.outcome();
  if (const auto* done = std::get_if<OperationCompletion::Succeeded>(&outcome)) {
    return done->message;
  }
  if (const auto* failed = std::get_if<OperationCompletion::Failed>(&outcome)) {
    return failed->message;
  }
  return t.pane.status().value_or("");
}

// The executor's hand-over alone, without waiting for the job.
void hand_over(Rig& t, const Op& operation) {
  t.completion->publish(OperationCompletion::Pending{testing::key_of(operation)});
  t.requests->publish(testing::DeviceLocalRequest(std::in_place_type<Op>, operation));
}

void put_flag(Rig& t, const std::string& key, bool value) {
  (void)t.document().put(doc::kRoot, key, doc::Scalar(value));
}

// Waits (syncing, as the frame loop does) until a call of `call` is held,
// or one was made on the test's thread; bounded against a hang only.
bool call_held(Rig& t, const std::string& call) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!t.backend->waits(call) && t.backend->on_watched().empty() &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    t.sync();
  }
  return t.backend->waits(call);
}

TEST(BluetoothJobsTest, TheUiThreadNeverWaitsOnTheDevice) {
  struct Case {
    const char* name;
    const char* call;  // the backend's call held
    std::function<void(Rig&)> before;
    std::function<void(Rig&)> act;  // no sync: the case's first sync follows
    const char* said;
  };
  const Case cases[] = {
      {"power operation",
       "set_powered",
       {},
       [](Rig& t) { hand_over(t, Op::SetPowered{false}); },
       "Bluetooth disabled."},
      {"discovery press",
       "start_scan",
       {},
       [](Rig& t) { put_flag(t, std::string(kScanStartKey), true); },
       "Discovery started. Use Refresh as devices wake up."},
      {"discovery operation",
       "start_scan",
       {},
       [](Rig& t) { hand_over(t, Op::StartScan{}); },
       "Bluetooth discovery started."},
      {"refresh press",
       "devices",
       {},
       [](Rig& t) { put_flag(t, std::string(kRefreshKey), true); },
       "Bluetooth devices refreshed."},
      {"refresh operation",
       "devices",
       {},
       [](Rig& t) { hand_over(t, Op::Refresh{}); },
       "Bluetooth devices refreshed."},
      {"a change made outside", "devices", {}, [](Rig& t) { *t.changed = true; }, ""},
      {"connect press",
       "connect",
       {},
       [](Rig& t) { put_flag(t, id(kMouse, "connect"), true); },
       "Connected Travel Mouse."},
      {"cancel pairing press",
       "cancel_pairing",
       {},
       [](Rig& t) { put_flag(t, id(kSpeaker, "cancel"), true); },
       "Cancelled pairing Kitchen Speaker."},
      {"trust switch",
       "set_trusted",
       {},
       [](Rig& t) { put_flag(t, id(kMouse, "trusted"), false); },
       "Travel Mouse now requires service authorisation."},
      {"rename press", "set_alias",
       [](Rig& t) {
         const auto alias = t.document().get(doc::kRoot, id(kMouse, "alias"));
         ASSERT_TRUE(t.document()
                         .splice_text(std::get<doc::ObjectRef>(*alias).id, 0, 0, "Desk Mouse")
                         .has_value());
       },
       [](Rig& t) { put_flag(t, id(kMouse, "rename"), true); }, "Renamed device to Desk Mouse."},
      {"forget confirmed", "forget", [](Rig& t) { t.press(id(kMouse, "forget")); },
       [](Rig& t) { put_flag(t, id(kMouse, "forget_confirm"), true); },
       "Forgot Travel Mouse. Pair it again to reconnect."},
      {"forget operation",
       "forget",
       {},
       [](Rig& t) { hand_over(t, Op::Forget{kMouse}); },
       "Forgot Travel Mouse."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fake = std::make_shared<FakeBackend>();
    fake->watch(std::this_thread::get_id());
    Rig t(fake);
    if (c.before) c.before(t);
    const std::string before = answer_of(t);
    // The list the device will give once the call is released.
    auto list = fake->list();
    list.pop_back();
    if (std::string_view(c.call) == "devices") fake->set_list(list);
    fake->hold(c.call);
    c.act(t);
    t.sync();
    ASSERT_TRUE(call_held(t, c.call)) << "the call was never made on a worker";
    // Frames go on; the job is carried and nothing is answered yet.
    for (int i = 0; i < 5; ++i) t.sync();
    EXPECT_TRUE(t.pane.carries_job());
    EXPECT_EQ(answer_of(t), before);
    fake->release();
    t.sync_until_worked();
    EXPECT_FALSE(t.pane.carries_job());
    EXPECT_EQ(answer_of(t), c.said);
    if (std::string_view(c.call) == "devices") {
      EXPECT_EQ(t.pane.devices().size(), 2u);
    }
    EXPECT_THAT(fake->on_watched(), IsEmpty());
  }
}

// A reading taken while a switch runs (the device file changed under it)
// shows the adapter as it is, but leaves the words to the switch: the line
// says "Bluetooth is off." once, when the switch answers, not once for the
// reading and again for the answer.
TEST(BluetoothJobsTest, AReadingDuringASwitchLeavesTheWordsToItsAnswer) {
  auto fake = std::make_shared<FakeBackend>();
  Rig t(fake);
  t.request(Op::SetPowered{false});
  t.request(Op::SetPowered{true});
  ASSERT_EQ(t.pane.status(), "Bluetooth is on.");
  fake->hold("set_powered");
  hand_over(t, Op::SetPowered{false});
  t.sync();
  ASSERT_TRUE(call_held(t, "set_powered"));
  fake->set_powered_outside(false);
  t.changed->store(true);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (t.pane.powered() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    t.sync();
  }
  ASSERT_FALSE(t.pane.powered()) << "the reading after the outside change never came";
  EXPECT_EQ(t.pane.status(), "Bluetooth is on.");
  fake->release();
  t.sync_until_worked();
  EXPECT_EQ(t.pane.status(), "Bluetooth is off.");
}

// The first reading too: until it answers, the page says it is reading and
// the list is empty; then the devices and the adapter's state are shown.
TEST(BluetoothJobsTest, TheFirstReadingRunsOnAWorker) {
  auto fake = std::make_shared<FakeBackend>();
  fake->watch(std::this_thread::get_id());
  fake->hold("devices");
  Rig t(fake, &lib::try_spawn_worker, /*settle=*/false);
  ASSERT_TRUE(call_held(t, "devices"));
  for (int i = 0; i < 5; ++i) t.sync();
  EXPECT_TRUE(t.pane.reading());
  EXPECT_THAT(t.pane.devices(), IsEmpty());
  fake->release();
  t.sync_until_worked();
  EXPECT_FALSE(t.pane.reading());
  EXPECT_EQ(t.pane.devices().size(), 3u);
  EXPECT_TRUE(t.pane.powered());
  EXPECT_EQ(t.read_bool(kEnabledKey), true);
  // The devices that came with it have their keys.
  EXPECT_EQ(t.read_bool(id(kMouse, "trusted")), true);
  EXPECT_EQ(t.read_bool(id(kMouse, "forget")), false);
  EXPECT_THAT(fake->on_watched(), IsEmpty());
}

}  // namespace
}  // namespace settings::panes::bluetooth
