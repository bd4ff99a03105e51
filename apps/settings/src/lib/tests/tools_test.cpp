#include "lib/tools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kalu_ui/harness.h"
#include "sim_device/state.h"
#include "widget_contract/press.h"

namespace settings::lib {
namespace {

struct LiveLine {
  std::string words;
  bool at_once = false;
};

void collect_live(const kalu_ui::Widget& widget, std::vector<LiveLine>& out) {
  if (auto node = widget.accessibility(); node && node->live != kalu_ui::live::kOff) {
    out.push_back({node->label, node->live == kalu_ui::live::kAssertive});
  }
  for (const kalu_ui::Widget* child : widget.children()) {
    if (child != nullptr) collect_live(*child, out);
  }
}

std::vector<LiveLine> live_lines(const kalu_ui::Widget& root) {
  std::vector<LiveLine> out;
  collect_live(root, out);
  return out;
}

// A client's press of the button `id` shown in `h`: answered once the
// opening has answered, over frames.
std::optional<kalu_ui::ResourceOperationStatus> client_press(kalu_ui::harness::Harness& h,
                                                             std::string_view id) {
  kalu_ui::Widget* button = h.find(id);
  if (button == nullptr) return std::nullopt;
  // A press of its own: the process keeps the presses it answered.
  static std::uint8_t presses = 0;
  kalu_ui::ResourceOperationId operation;
  operation.bytes.fill(++presses);
  const std::string payload = "\"" + std::string(id) + "\"";
  kalu_ui::ResourceOperationContext context{&h.document()};
  const kalu_ui::DeviceLocalOutcome started = button->start_resource_operation(
      operation, kalu_ui::OperationKind::kEffect, "kalu.ui.control.invoke",
      {reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()}, context);
  EXPECT_TRUE(std::holds_alternative<kalu_ui::DeviceLocalOutcome::Accepted>(started.value));
  std::optional<kalu_ui::ResourceOperationStatus> status;
  (void)h.frames_until([&] {
    status = kalu_ui::press::poll(operation);
    return status.has_value();
  });
  return status;
}

// Each button opens its tool at its page and answers only once the device
// has opened it: the answer is the line its page then shows.
TEST(ToolButtonsTest, APressIsAnsweredOnceItsToolHasOpened) {
  sim_device::ScopedDeviceState device;
  forget_tool_outcomes();
  struct Case {
    ToolButton button;
    std::string_view id;
    std::string_view label;
    std::string_view intent;
    sim_device::Json page;
    std::string said;
  };
  const Case cases[] = {
      {ToolButton::WorkspaceAppRules, "open-workspace-app-defaults",
       "Open current workspace app rules", "workspace", 3,
       "Opened the current workspace's app rules in a window of its own."},
      {ToolButton::WorkspaceAccess, "open-workspace-privacy", "Open current workspace access",
       "workspace", 2, "Opened the current workspace's access in a window of its own."},
      {ToolButton::IdentityBackup, "about.identity-backup.button", "Create encrypted backup\u2026",
       "identity-backup", nullptr, "Opened the identity backup in a window of its own."},
  };
  std::size_t opened_count = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(tool_button_id(c.button), c.id);
    EXPECT_EQ(tool_button_label(c.button), c.label);
    kalu_ui::harness::Harness h(tool_button(c.button));
    h.frame();
    const auto status = client_press(h, c.id);
    ASSERT_TRUE(status);
    const auto* done = std::get_if<kalu_ui::ResourceOperationStatus::Succeeded>(&status->value);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->outcome.text, c.said);
    // By the answer, the device had opened it.
    const sim_device::Json opened = (*sim_device::read())->at("tools").at("opened");
    ASSERT_EQ(opened.size(), ++opened_count);
    EXPECT_EQ(opened.back()["intent"], c.intent);
    EXPECT_EQ(opened.back()["page"], c.page);
    h.frame();
    const std::vector<LiveLine> lines = live_lines(h.root());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].words, c.said);
    EXPECT_FALSE(lines[0].at_once);
  }
}

// An opening that fails is a failure, whoever pressed: told at once on the
// page and answered failed to a client.
TEST(ToolButtonsTest, AnOpeningThatFailsIsToldAtOnceAndAnsweredFailed) {
  sim_device::ScopedDeviceState device;
  forget_tool_outcomes();
  ASSERT_TRUE(sim_device::update("", [](sim_device::Json& state) -> kalu_ui::Status {
    state["faults"]["tool_intent.open_tool"] = "no desktop session";
    return {};
  }));
  const std::string said = "Could not open the identity backup: no desktop session";
  kalu_ui::harness::Harness h(tool_button(ToolButton::IdentityBackup));
  h.frame();
  ASSERT_TRUE(h.click_id("about.identity-backup.button"));
  ASSERT_TRUE(h.frames_until([&] { return !live_lines(h.root()).empty(); }));
  std::vector<LiveLine> lines = live_lines(h.root());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].words, said);
  EXPECT_TRUE(lines[0].at_once);

  const auto status = client_press(h, "about.identity-backup.button");
  ASSERT_TRUE(status);
  const auto* failed = std::get_if<kalu_ui::ResourceOperationStatus::Failed>(&status->value);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->message, said);
  EXPECT_TRUE((*sim_device::read())->at("tools").at("opened").empty());

  // A page built anew shows the same line; another pane shown forgets it.
  kalu_ui::harness::Harness rebuilt(tool_button(ToolButton::IdentityBackup));
  rebuilt.frame();
  EXPECT_EQ(live_lines(rebuilt.root()).size(), 1u);
  forget_tool_outcomes();
  rebuilt.frames(2);
  EXPECT_TRUE(live_lines(rebuilt.root()).empty());
}

}  // namespace
}  // namespace settings::lib
