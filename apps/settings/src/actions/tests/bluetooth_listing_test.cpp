// The Bluetooth section as the frame loop builds it for a client: the device
// list comes from a reading taken on a worker (or handed over by the page),
// never from a read of the device on the loop's own thread, which the test's
// thread stands for here, marked as the loop is.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "actions/bluetooth_section.h"
#include "actions/resource_tree.h"
#include "actions/tests/section_support.h"
#include "kalu_ui/never_wait.h"
#include "sim_device/simdev.h"
#include "sim_device/state.h"
#include "stored/settings_prefs.h"

namespace settings::actions {
namespace {

using kalu_actions::Resource;
using section_testing::child_ids;
using system_ops::bluez::BluetoothDevice;

BluetoothDevice listed_device(std::string path) {
  BluetoothDevice d;
  d.name = "Device " + path;
  d.path = std::move(path);
  return d;
}

// A device list that answers on a worker only when the test lets it, and
// counts the reads made on the test's own thread, which it answers at once.
class HeldReader {
 public:
  ~HeldReader() {
    {
      const std::lock_guard lock(mutex_);
      closing_ = true;
      woken_.notify_all();
    }
    for (std::thread& worker : workers_) worker.join();
  }

  kalu_ui::Result<std::vector<BluetoothDevice>> read() {
    std::unique_lock lock(mutex_);
    if (std::this_thread::get_id() == test_thread_) {
      ++on_test_thread_;
      return list_;
    }
    ++reads_;
    woken_.notify_all();
    woken_.wait(lock, [&] { return released_ || closing_; });
    released_ = false;
    return list_;
  }

  // The workers are joined before the test's state goes.
  kalu_ui::Status start(std::string_view, std::move_only_function<void()> body) {
    const std::lock_guard lock(mutex_);
    workers_.emplace_back(std::move(body));
    return {};
  }

  // Sets what the next read answers.
  void list(std::vector<BluetoothDevice> devices) {
    const std::lock_guard lock(mutex_);
    list_ = std::move(devices);
  }
  // Lets the read under way answer.
  void release() {
    const std::lock_guard lock(mutex_);
    released_ = true;
    woken_.notify_all();
  }
  // Waits (bounded against a hang) until `n` reads began on workers.
  bool began(int n) {
    std::unique_lock lock(mutex_);
    return woken_.wait_for(lock, std::chrono::seconds(60), [&] { return reads_ >= n; });
  }
  int reads() {
    const std::lock_guard lock(mutex_);
    return reads_;
  }
  int on_test_thread() {
    const std::lock_guard lock(mutex_);
    return on_test_thread_;
  }

 private:
  const std::thread::id test_thread_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable woken_;
  std::vector<BluetoothDevice> list_;
  bool released_ = false;
  bool closing_ = false;
  int reads_ = 0;
  int on_test_thread_ = 0;
  std::vector<std::thread> workers_;
};

Resource listing_section() {
  const kalu_ui::doc::Document empty;
  const stored::SettingsPrefs prefs;
  return settings_sections(panes::Pane::kBluetooth, empty, prefs, {});
}

// Builds the section until it lists `ids` (bounded against a hang).
bool section_lists(const std::vector<std::string>& ids) {
  for (int i = 0; i < 12000; ++i) {
    if (child_ids(listing_section()) == ids) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST(BluetoothListingTest, TheFrameLoopListsAWorkersReadingAndNeverReadsTheDeviceItself) {
  sim_device::ScopedDeviceState state;
  HeldReader reader;
  reader.list({listed_device("/dev_A")});
  const ScopedBluetoothReader scoped(
      [&reader] { return reader.read(); },
      [&reader](std::string_view name, std::move_only_function<void()> body) {
        return reader.start(name, std::move(body));
      });
  {
    const kalu_ui::NeverWait loop;
    // Nothing read yet: the section answers at once, without devices, and
    // a worker reads; one at a time, however often a client asks.
    EXPECT_TRUE(listing_section().children.empty());
    ASSERT_EQ(reader.on_test_thread(), 0) << "the loop read the device itself";
    ASSERT_TRUE(reader.began(1));
    EXPECT_TRUE(listing_section().children.empty());
    EXPECT_EQ(reader.reads(), 1);
    reader.release();
    ASSERT_TRUE(section_lists({"settings.bluetooth-device:/dev_A"}));

    // Another program changed the device: the reading in hand is listed
    // while a worker reads it again.
    ASSERT_EQ(sim_device::simdev::command({"set", "bluetooth.powered", "false"}).status, 0);
    reader.list({listed_device("/dev_A"), listed_device("/dev_B")});
    EXPECT_EQ(child_ids(listing_section()),
              std::vector<std::string>{"settings.bluetooth-device:/dev_A"});
    ASSERT_TRUE(reader.began(2));
    reader.release();
    ASSERT_TRUE(
        section_lists({"settings.bluetooth-device:/dev_A", "settings.bluetooth-device:/dev_B"}));
    // Unchanged since, it is not read again.
    EXPECT_EQ(reader.reads(), 2);

    // The page's reading after its job is listed at once: a client whose
    // operation ended sees what it left.
    bluetooth_devices_read({listed_device("/dev_C")});
    EXPECT_EQ(child_ids(listing_section()),
              std::vector<std::string>{"settings.bluetooth-device:/dev_C"});
    ASSERT_TRUE(reader.began(3));
    reader.release();
    EXPECT_EQ(reader.on_test_thread(), 0);
  }
  // Off the loop (a worker, a test) the device is read at once.
  reader.list({listed_device("/dev_D")});
  EXPECT_EQ(child_ids(listing_section()),
            std::vector<std::string>{"settings.bluetooth-device:/dev_D"});
  EXPECT_EQ(reader.on_test_thread(), 1);
}

}  // namespace
}  // namespace settings::actions
