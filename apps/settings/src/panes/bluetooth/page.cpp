#include "panes/bluetooth/page.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kalu_ui/widget/long_list.h"
#include "kalu_ui/widget/row.h"
#include "kalu_ui/widget/spacer.h"
#include "kalu_ui/widget/text.h"
#include "kalu_ui/widget/text_input.h"
#include "kalu_ui/widget/toggle.h"
#include "lib/flag_button.h"

namespace settings::panes::bluetooth {
namespace {

namespace w = kalu_ui::widget;
using ui_rows::caption;
using ui_rows::WidgetBox;
using ui_rows::WidgetList;

constexpr float kButtonGap = 8.0f;
// Between one device's block and the next: twice the rows inside a block, so
// each device reads as one group.
constexpr float kDevicesGap = 2.0f * ui_rows::kRowsGap;
// About a device's height (its name and buttons, its state), until the list
// has measured its first rows.
constexpr float kDeviceExtent = 52.0f;

// `device`: the device a button of its own acts on, named with it (every
// device's buttons read alike). `direction`: the change its label names,
// which its id carries too.
WidgetBox flag_button(std::string label, std::string id, std::string key, bool danger = false,
                      std::string_view device = {}, std::string_view direction = {}) {
  lib::FlagButton button(label, std::move(id), std::move(key));
  button.with_danger(danger);
  if (!direction.empty()) button.with_direction(std::string(direction));
  if (!device.empty()) {
    if (label.ends_with("…")) label.resize(label.size() - std::string_view("…").size());
    button.with_name(
        fmt::format("{} {}{}", label, device, button.label().ends_with("…") ? "…" : ""));
  }
  return w::boxed(std::move(button));
}

// The widgets in a row, 8 apart, from the line's start, going on to a
// further line inside the card where they no longer fit.
WidgetBox button_row(WidgetList buttons) {
  return ui_rows::button_row(std::move(buttons), kButtonGap);
}

// `known`: the adapter's power has been read; until then the switch shows no
// truth, and takes no flip.
WidgetBox power_toggle(std::optional<kalu_actions::ActionBinding> binding, bool known) {
  w::Toggle toggle("Bluetooth", std::string(kEnabledKey));
  toggle.with_id("bluetooth.toggle");
  toggle.with_enabled(known);
  toggle.on_action(std::move(binding));
  return w::boxed(std::move(toggle));
}

WidgetBox discovery_row(bool scanning) {
  WidgetList buttons;
  buttons.push_back(
      flag_button(scanning ? "Stop discovery" : "Find devices",
                  scanning ? "settings.bluetooth.scan.stop" : "settings.bluetooth.scan.start",
                  std::string(scanning ? kScanStopKey : kScanStartKey)));
  buttons.push_back(flag_button("Refresh", "settings.bluetooth.refresh", std::string(kRefreshKey)));
  return button_row(std::move(buttons));
}

// A button that writes true under `flag` when pressed, for a question.
std::unique_ptr<w::Button> answer_button(std::string label, std::string id, std::string flag,
                                         std::string name, bool danger) {
  auto button = std::make_unique<lib::FlagButton>(std::move(label), std::move(id), std::move(flag));
  button->with_name(std::move(name)).with_danger(danger);
  return button;
}

void device_details(WidgetList& rows, const BluetoothDevice& device, const std::string& key,
                    const DeviceControlIds& ids, const std::optional<std::string>& question) {
  const auto id = [&](DeviceKey which) { return ids[static_cast<std::size_t>(which)]; };
  rows.push_back(ui_rows::info_row("Address", device.address));
  if (device.rssi) rows.push_back(ui_rows::info_row("Signal", fmt::format("{} dBm", *device.rssi)));
  if (device.paired) {
    const std::string trusted_id = fmt::format("settings.bluetooth.trusted.{}", key);
    w::Toggle trusted("Trust this device", id(DeviceKey::kTrusted));
    trusted.with_id(trusted_id);
    rows.push_back(
        ui_rows::described_row("Trust this device", kTrustCaption, w::boxed(std::move(trusted))));
    rows.push_back(w::boxed(w::TextInput(id(DeviceKey::kAlias))
                                .with_id(fmt::format("bluetooth.alias.{}", key))
                                .with_kind(w::TextInput::kKindName)
                                .with_label("Device name")
                                .with_placeholder(device.name)));
    WidgetList buttons;
    buttons.push_back(flag_button("Rename", fmt::format("settings.bluetooth.rename.{}", key),
                                  id(DeviceKey::kRename), false, device.name));
    buttons.push_back(
        lib::asks_first(flag_button("Forget…", fmt::format("settings.bluetooth.forget.{}", key),
                                    id(DeviceKey::kForget), true, device.name)));
    rows.push_back(button_row(std::move(buttons)));
    if (question) {
      std::vector<std::unique_ptr<w::Button>> answers;
      answers.push_back(answer_button(
          "Forget", fmt::format("settings.bluetooth.forget_confirm.{}", key),
          id(DeviceKey::kForgetConfirm), fmt::format("Forget {}", device.name), true));
      rows.push_back(lib::question_block(
          *question, std::move(answers),
          answer_button("Cancel", fmt::format("settings.bluetooth.forget_cancel.{}", key),
                        id(DeviceKey::kForgetCancel), fmt::format("Cancel, keep {}", device.name),
                        false)));
    }
  }
  if (device.icon.starts_with("audio-")) rows.push_back(caption(kAudioCaption));
}

WidgetBox device_block(const PageState& state, const BluetoothDevice& device,
                       const std::string& key) {
  const DeviceControlIds ids = device_control_ids(key);
  const bool expanded = state.expanded_device == device.path ||
                        std::ranges::find(state.named_open, device.path) != state.named_open.end();
  const PrimaryAction primary = primary_action(device, state.pairing_device == device.path);
  const std::string_view primary_name = primary_action_name(primary);

  WidgetList buttons;
  const std::string_view label = primary_action_label(primary);
  buttons.push_back(flag_button(std::string(label),
                                fmt::format("settings.bluetooth.{}.{}", primary_name, key),
                                control_id_for_key(key, primary_name), false, device.name,
                                w::names_direction(label) ? primary_name : std::string_view()));
  buttons.push_back(
      flag_button(expanded ? "Less" : "Details", fmt::format("settings.bluetooth.details.{}", key),
                  ids[static_cast<std::size_t>(DeviceKey::kDetails)], false, device.name));
  w::Row row;
  row.with_alignment(w::Alignment::Center)
      .push(w::boxed(w::Text(device.name).with_size(ui_rows::kLabelSize).with_wrap()))
      .push(w::boxed(w::Spacer()));
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    if (i > 0) row.push(ui_rows::gap(kButtonGap));
    row.push(std::move(buttons[i]));
  }

  // The name and its state as one line pair, the details below.
  WidgetList heading;
  heading.push_back(w::boxed(std::move(row)));
  heading.push_back(caption(device_state_text(device)));
  WidgetList rows;
  rows.push_back(ui_rows::column(std::move(heading), ui_rows::kDescriptionGap));
  if (expanded) {
    device_details(rows, device, key, ids, state.question.words_about(device.path));
  }
  return ui_rows::group_rows_column(device.name, std::move(rows));
}

// What the devices' list makes its rows from.
struct ShownDevices {
  std::vector<BluetoothDevice> devices;
  std::vector<std::string> keys;
  std::optional<std::string> expanded_device;
  lib::Question question;
  std::optional<std::string> pairing_device;
  std::vector<std::string> named_open;
};

}  // namespace

WidgetBox build_page(const PageState& state) {
  WidgetList rows;
  rows.push_back(discovery_row(state.scanning));
  // Only the devices near the view are made; the list keeps its own copy of
  // what it shows.
  const std::size_t count = std::min(state.devices.size(), state.keys.size());
  if (count > 0) {
    auto shown = std::make_shared<const ShownDevices>(ShownDevices{
        {state.devices.begin(), state.devices.begin() + static_cast<std::ptrdiff_t>(count)},
        {state.keys.begin(), state.keys.begin() + static_cast<std::ptrdiff_t>(count)},
        state.expanded_device,
        state.question,
        state.pairing_device,
        {state.named_open.begin(), state.named_open.end()}});
    rows.push_back(w::boxed(
        w::LongList(count,
                    [shown](std::size_t i) {
                      const std::optional<std::string> none;
                      const PageState at{
                          shown->devices,  shown->keys,           none,  shown->expanded_device,
                          shown->question, shown->pairing_device, false, std::nullopt,
                          false,           shown->named_open};
                      return device_block(at, shown->devices[i], shown->keys[i]);
                    })
            .with_gap(kDevicesGap)
            .with_row_extent(kDeviceExtent)));
  }
  if (state.devices.empty())
    rows.push_back(caption(state.reading    ? kReadingText
                           : state.scanning ? kLookingText
                                            : kNoDevicesText));
  // The last result goes below every device row: its coming and going moves
  // no button.
  if (state.status)
    // A worker's later word (a pairing that failed) comes without a press.
    rows.push_back(ui_rows::live_caption(
        *state.status, state.status_failed || state.status->starts_with("Could not"),
        state.status.serial()));
  return ui_rows::section_card_with_control("Bluetooth",
                                            power_toggle(state.power_binding, !state.reading),
                                            ui_rows::rows_column(std::move(rows)));
}

}  // namespace settings::panes::bluetooth
