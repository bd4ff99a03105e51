#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/source_watch.h"

// Notice that the simulated device changed (simdev, another program, a
// client's operation), for a pane that shows what the device holds and
// reads it again when told. The notice is the application's one watch
// (lib/source_watch.h) telling it: it marks the notice and wakes the frame
// loop it was made on; the pane takes it at its sync. Without the
// application (a pane shown alone, in its tests) one watch of the device is
// shared by every notice. Where nothing can be watched no notice ever comes
// (the pane's own refresh still reads the device).
namespace settings::lib {

class DeviceNotices {
 public:
  // Notice of a change of these sections only: those the pane's row of the
  // registry declares (panes::pane_sources(...).sections), or a file of the
  // device the application watches under a name of its own
  // (kDisplaySnapshotSection). A change of another section (a fault set, a
  // section another page shows) tells the pane nothing.
  explicit DeviceNotices(std::span<const std::string_view> sections);
  explicit DeviceNotices(std::vector<std::string> sections);
  DeviceNotices(const DeviceNotices&) = delete;
  DeviceNotices& operator=(const DeviceNotices&) = delete;

  // UI thread: whether the device changed since the last call.
  bool take() { return subscriber_->changed.exchange(false); }
  // Whether a watch tells of changes; when not, none is ever noticed and
  // the caller looks at intervals.
  bool watching() const { return watching_; }

 private:
  std::shared_ptr<SourceWatch::Shared> watch_;
  std::shared_ptr<SourceWatch::Subscriber> subscriber_;
  bool watching_ = false;
};

// The name under which the displays' hardware snapshot, a file beside the
// device's state, is followed.
inline constexpr std::string_view kDisplaySnapshotSection = "display:snapshot";

}  // namespace settings::lib
