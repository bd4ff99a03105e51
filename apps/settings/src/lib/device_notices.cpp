/*
 * Subscribes one device subscriber, limited to the given sections, to the current watch or to the
 * device's own watch. It records the constructing thread's waker so a change can wake that frame
 * loop, and watching_ keeps whether the subscription took.
 */
#include "lib/device_notices.h"

#include <utility>

#include "kalu_ui/wake.h"

namespace settings::lib {

// Copies the section views into owned strings and then delegates, because the subscriber keeps the
// names beyond the caller's span.
DeviceNotices::DeviceNotices(std::span<const std::string_view> sections)
    : DeviceNotices(std::vector<std::string>(sections.begin(), sections.end())) {}

DeviceNotices::DeviceNotices(std::vector<std::string> sections)
    : watch_(SourceWatch::current_or_device()),
      subscriber_(std::make_shared<SourceWatch::Subscriber>()) {
  subscriber_->device = true;
  subscriber_->sections = std::move(sections);
  // The waker current now is the frame loop's.
  subscriber_->waker = kalu_ui::wake::current_waker();
  // If this fails, watching_ stays false and take() never reports a change.
  watching_ = SourceWatch::subscribe(watch_, subscriber_);
}

}  // namespace settings::lib
