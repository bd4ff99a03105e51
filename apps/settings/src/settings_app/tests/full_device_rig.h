#pragma once

// The application on a fresh full device (full_device.h), in a window tall
// enough that every page shows whole, for the walks that press the buttons
// of every pane: it tells when the page shown has settled (its readings
// come, its jobs ended) and what is stored once every job has ended.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "app_fixture.h"
#include "device_snapshot.h"
#include "full_device.h"
#include "kalu_ui/frame.h"
#include "lib/page_pane.h"
#include "panes/agent_models/agent_models_pane.h"
#include "panes/network/network_pane.h"

namespace settings::settings_app::testing {

// Lower case, every run of other characters than letters and digits one
// '_': a control's id and a subject's name in one form.
inline std::string normalized(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!out.empty() && out.back() != '_') {
      out += '_';
    }
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out;
}

class FullDeviceRig {
 public:
  FullDeviceRig() {
    FullDevice::add_accounts(t.root.path());
    // Every frame's layout build counted, whoever ran the frame.
    t.harness.driver().add_frame_end_hook(
        [this](const kalu_ui::Widget&, const kalu_ui::frame::FrameReport& report) {
          builds += report.layout_built ? 1 : 0;
        });
    t.harness.frame();
  }
  // Whatever the shown page started has answered before the next rig: a
  // worker that outlived its rig would write into the next one's files.
  ~FullDeviceRig() {
    (void)until([&] { return idle(); });
  }
  FullDeviceRig(const FullDeviceRig&) = delete;
  FullDeviceRig& operator=(const FullDeviceRig&) = delete;

  template <typename F>
  bool until(F done, std::chrono::seconds bound = std::chrono::seconds(60)) {
    return t.harness.frames_until(done, bound);
  }

  // No job of the page's runs on: the control replay polls no operation and
  // holds none back, the pane carries no job of the person's, a local model
  // service's call (a reading, which may write the provider file) has
  // answered, and so has every Wi-Fi connection the Network page started
  // (its press is answered as it starts; its worker joins the network and
  // saves its profile after that, however long a loaded machine takes).
  bool idle() {
    const auto& replay = t.harness.driver().control_replay();
    auto* pane = dynamic_cast<lib::PagePane*>(t.pane_widget());
    auto* models = dynamic_cast<panes::agent_models::AgentModelsPane*>(t.pane_widget());
    auto* network = dynamic_cast<panes::network::NetworkPane*>(t.pane_widget());
    return replay.in_flight() == 0 && replay.deferred() == 0 &&
           (pane == nullptr || !pane->carries_job()) && (models == nullptr || !models->busy()) &&
           (network == nullptr || network->view().connects_in_flight.empty());
  }

  // Shows the pane once its readings have come (a local model service's,
  // which may add its provider): each press starts from the same page.
  void show(panes::Pane pane) {
    t.app->select_pane(pane);
    t.harness.frames(3);
    settle();
  }

  // Settles the page shown: frames until several in a row laid nothing out
  // anew (the page's own readings, a local model's list, have come).
  void settle() {
    (void)until([&] { return !reading(); });
    for (int i = 0, quiet = 0; i < 400 && quiet < 8; ++i) {
      const int before = builds;
      t.harness.wait_for_frame(std::chrono::milliseconds(10));
      t.harness.frame();
      quiet = builds == before && idle() && !reading() ? quiet + 1 : 0;
    }
  }

  bool reading() { return t.page_reading(); }

  Snapshot snapshot() { return testing::snapshot(device, t.root.path()); }

  // What is stored once every job the presses started has ended, and what
  // it saves has taken its place.
  Snapshot stored() {
    (void)until([&] { return idle(); });
    t.harness.frames(3);
    (void)until([&] { return idle() && !saving(device, t.root.path()); });
    return snapshot();
  }

  int builds = 0;
  FullDevice device;
  // Tall enough that every page shows whole.
  AppFixture t{kalu_ui::harness::Options::sized({1280.0, 9000.0})};
};

}  // namespace settings::settings_app::testing
