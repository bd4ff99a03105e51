/*
 * Drives the Printers pane inside a UI harness over a FakeBackend and checks what the page shows:
 * its texts, each row's buttons, the bindings of buttons to the Printers section's actions, layout
 * on a narrow page, the attention notice, the header labels while workers run, and that long lists
 * build only the rows near the view. The fixture makes the pane on the first harness() call, and
 * the pane starts a status read when it is made, so a test scripts the backend and the size before
 * that call. settle() opens both gates and runs frames until no worker runs; press() sets a
 * trigger in the state document and runs one frame, which is the road of the pane's own triggers.
 */
#include "panes/printers/page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kalu_actions/binding.h"
#include "kalu_ui/frame.h"
#include "kalu_ui/harness.h"
#include "kalu_ui/widget/badge.h"
#include "kalu_ui/widget/button.h"
#include "kalu_ui/widget/card.h"
#include "kalu_ui/widget/long_list.h"
#include "kalu_ui/widget/scrollable.h"
#include "kalu_ui/widget/text.h"
#include "lib/flag_button.h"
#include "panes/printers/printers_pane.h"
#include "panes/printers/tests/fake_backend.h"

namespace settings::panes::printers {
namespace {

namespace w = kalu_ui::widget;
using kalu_ui::Widget;
using ::testing::Contains;
using ::testing::ElementsAre;
using testing::FakeBackend;
using ::testing::Not;

// Every text a person reads, in tree order: texts, card titles, badges and
// button labels.
void collect_texts(const Widget& widget, std::vector<std::string>& out) {
  // The kinds are checked one by one and then the children are walked, so the output is in
  // pre-order; a card with an empty title adds nothing.
  if (const auto* text = dynamic_cast<const w::Text*>(&widget)) out.push_back(text->text());
  if (const auto* card = dynamic_cast<const w::Card*>(&widget)) {
    if (!card->title().empty()) out.push_back(card->title());
  }
  if (const auto* badge = dynamic_cast<const w::Badge*>(&widget)) out.push_back(badge->text());
  if (const auto* button = dynamic_cast<const w::Button*>(&widget)) out.push_back(button->label());
  // children() is what the frame's own walk meets, so rows of a long list that were never made are
  // not collected.
  for (const Widget* child : widget.children()) collect_texts(*child, out);
}

std::vector<std::string> texts_of(const Widget& root) {
  std::vector<std::string> out;
  collect_texts(root, out);
  return out;
}

// The labels of the buttons whose ids end with `suffix`, in order.
void collect_buttons(const Widget& widget, std::string_view suffix, std::vector<std::string>& out) {
  // Only buttons that have an id count; a suffix such as ".lab" picks that queue's row buttons,
  // the confirmation buttons shown under the row included.
  if (const auto* button = dynamic_cast<const w::Button*>(&widget)) {
    if (button->id() && button->id()->ends_with(suffix)) out.push_back(button->label());
  }
  for (const Widget* child : widget.children()) collect_buttons(*child, suffix, out);
}

std::vector<std::string> buttons_of(const Widget& root, std::string_view suffix) {
  std::vector<std::string> out;
  collect_buttons(root, suffix, out);
  return out;
}

// Depth-first search for the first button whose optional id equals `id`, so a button with no id
// never matches; nullptr when none does.
const w::Button* button_by_id(const Widget& widget, std::string_view id) {
  if (const auto* button = dynamic_cast<const w::Button*>(&widget)) {
    if (button->id() == id) return button;
  }
  for (const Widget* child : widget.children()) {
    if (const w::Button* found = button_by_id(*child, id)) return found;
  }
  return nullptr;
}

// 1200000 bytes, which the page shows as "1.2 MB".
PrintJob job(std::uint32_t id, JobState state, std::uint32_t done, std::uint32_t expected) {
  PrintJob j;
  j.id = id;
  j.destination = "Office";
  j.title = "Report.pdf";
  j.owner = "Submitted by you";
  j.size_bytes = 1200000;
  j.state = state;
  j.pages_completed = done;
  j.pages_expected = expected;
  return j;
}

class PrintersPage : public ::testing::Test {
 protected:
  // Opening the gates before the pane is destroyed lets a status read or a discovery that a test
  // held finish and be answered.
  ~PrintersPage() override {
    if (harness_) settle();
  }

  kalu_ui::harness::Harness& harness() {
    // The clock and the device notices are left empty: the monotonic clock, and a status read
    // every kStatusInterval instead of a watch.
    if (!harness_) {
      harness_.emplace(kalu_ui::widget::boxed(PrintersPane(Dependencies{backend_, {}, {}})),
                       kalu_ui::harness::Options::sized(size_));
    }
    return *harness_;
  }
  PrintersPane& pane() { return dynamic_cast<PrintersPane&>(harness().root()); }

  // Frames until no worker runs (or a long while passed), then one more, so
  // the page shows the answers.
  void settle() {
    // Both gates open first; otherwise a held read never answers and the loop runs until its cap.
    backend_->hold_status(false);
    backend_->hold_discovery(false);
    // 4000 tries with a 5 ms sleep each cap the wait at about 20 seconds.
    for (int i = 0; i < 4000; ++i) {
      harness().frame();
      if (!pane().refreshing() && !pane().discovering()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    harness().frame();
  }

  // The trigger `id` set in the state document, as the pane's own buttons
  // (and a bound button whose action is missing) set it, then one frame.
  void press(std::string_view id) {
    (void)harness().document().put(kalu_ui::doc::kRoot, id, kalu_ui::doc::Scalar(true));
    // The frame's sync takes the trigger once and runs its handler.
    harness().frame();
  }

  // Shared by the test and the pane, so the scripting and the records reach the same fake.
  std::shared_ptr<FakeBackend> backend_ = std::make_shared<FakeBackend>();
  // A test can change this before its first harness() call, as the narrow-page test does.
  kalu_ui::Size size_{1000.0, 1600.0};
  std::optional<kalu_ui::harness::Harness> harness_;
};

// Every read succeeds with empty lists, so each section shows its empty text, no attention notice
// comes first, and the header shows the idle "Refresh".
TEST_F(PrintersPage, NothingConfigured) {
  settle();
  EXPECT_THAT(texts_of(harness().root()),
              ElementsAre("Printers", "Refresh",
                          "No configured printers. Use Find printers to discover secure driverless "
                          "IPP devices on this network.",
                          "Nearby", "Find printers",
                          "Only driverless IPP printers are offered automatically; legacy drivers "
                          "are never downloaded silently.",
                          "Current activity", "No active print jobs.", "Scanners",
                          "No SANE-compatible scanners found. Network eSCL/WSD scanners appear "
                          "here through sane-airscan."));
}

// Office is the paused default queue with detail "Laser", Lab has supply levels unreported; job 4
// is Stopped with 0 of 0 impressions, hence "Page progress not reported".
TEST_F(PrintersPage, QueuesJobsAndTheirButtons) {
  backend_->edit([](FakeBackend& b) {
    PrintQueue office;
    office.name = "Office";
    office.is_default = true;
    office.state = QueueState::Paused;
    office.detail = "Laser";
    PrintQueue lab;
    lab.name = "Lab";
    lab.supply_levels_unreported = true;
    b.queues_ = std::vector<PrintQueue>{office, lab};
    b.jobs_ =
        std::vector<PrintJob>{job(3, JobState::Processing, 3, 12), job(4, JobState::Stopped, 0, 0),
                              job(5, JobState::Completed, 2, 2),   job(6, JobState::Canceled, 1, 4),
                              job(7, JobState::Aborted, 0, 4),     job(8, JobState::Held, 0, 1)};
  });
  settle();
  const Widget& root = harness().root();
  const auto texts = texts_of(root);
  EXPECT_THAT(texts, Contains("Paused"));
  EXPECT_THAT(texts, Contains("Default · Laser"));
  EXPECT_THAT(texts, Contains("Accepting jobs"));
  EXPECT_THAT(texts, Contains("Supply levels not reported by this printer"));
  EXPECT_THAT(texts, Contains("3 → Office"));
  EXPECT_THAT(texts, Contains("Report.pdf · 1.2 MB · Submitted by you"));
  EXPECT_THAT(texts, Contains("Printing · 3 of 12 impressions · 25%"));
  EXPECT_THAT(texts, Contains("Stopped · Page progress not reported"));
  // The paused default queue: Resume, and no Make default.
  EXPECT_THAT(buttons_of(root, ".office"), ElementsAre("Resume", "Remove…"));
  EXPECT_THAT(buttons_of(root, ".lab"), ElementsAre("Make default", "Pause", "Remove…"));
  EXPECT_THAT(buttons_of(root, ".3"), ElementsAre("Cancel"));
  EXPECT_THAT(buttons_of(root, ".4"), ElementsAre("Retry", "Cancel"));
  // A completed job offers neither retry nor cancel.
  EXPECT_THAT(buttons_of(root, ".5"), ElementsAre());
  // Retry for stopped, cancelled and failed jobs; a held one is cancelled.
  EXPECT_THAT(buttons_of(root, ".6"), ElementsAre("Retry"));
  EXPECT_THAT(buttons_of(root, ".7"), ElementsAre("Retry"));
  EXPECT_THAT(buttons_of(root, ".8"), ElementsAre("Cancel"));

  // Remove… asks for a confirmation on that queue only.
  ASSERT_TRUE(harness().click_id(remove_id("lab")));
  harness().frame();
  // The question stands under the row, which keeps its buttons in place.
  EXPECT_THAT(buttons_of(root, ".lab"),
              ElementsAre("Make default", "Pause", "Remove…", "Remove printer", "Cancel"));
  EXPECT_THAT(buttons_of(root, ".office"), ElementsAre("Resume", "Remove…"));
  EXPECT_TRUE(backend_->changes().empty());
  // The confirmation is the section's "remove" on that queue: the page
  // records it for the application to carry out and removes nothing itself.
  // (The frame's replay takes it; with no application here it cannot carry
  // it out.)
  (void)harness().take_replayed();
  // The confirmation is bound, so the click is recorded with the queue's name, not its trigger id,
  // in the resource.
  ASSERT_TRUE(harness().click_id(confirm_remove_id("lab")));
  const auto replayed = harness().take_replayed();
  ASSERT_EQ(replayed.size(), 1u);
  EXPECT_EQ(replayed[0].invocation.resource_id, "settings.printer:Lab");
  EXPECT_EQ(replayed[0].invocation.action, "remove");
  harness().frame();
  EXPECT_TRUE(backend_->changes().empty());
  // Its trigger, set in the document, still removes (the road of a button
  // whose action is missing).
  press(confirm_remove_id("lab"));
  // The fake records the change as "remove " followed by the queue's name.
  EXPECT_THAT(backend_->changes(), ElementsAre("remove Lab"));
}

// Every button that changes the device is bound to the Printers section's
// action for what it shows; "Remove…" and "Add" stay the page's own.
TEST_F(PrintersPage, ButtonsAreBoundToThePrintersSectionsActions) {
  backend_->edit([](FakeBackend& b) {
    PrintQueue office;
    office.name = "Office Printer (2nd)";
    office.state = QueueState::Paused;
    PrintQueue lab;
    lab.name = "Lab";
    lab.is_default = true;
    b.queues_ = std::vector<PrintQueue>{office, lab};
    b.jobs_ = std::vector<PrintJob>{job(4, JobState::Stopped, 0, 0)};
    b.nearby_ = std::vector<DriverlessPrinter>{{"Hall", "ipp://hall.local"}};
  });
  settle();
  // The Add button of a nearby printer exists only after a discovery has answered, hence Discover
  // and a second settle.
  press(kDiscoverId);
  settle();
  ASSERT_FALSE(pane().candidates().empty());
  // The Office queue's trigger id is taken from the pane, since distinct_ids may give it more than
  // its sanitized name.
  const std::string office = pane().queue_trigger_ids()[0];
  const struct {
    std::string id;
    const char* resource;
    const char* action;
    const char* payload;
  } bound_buttons[] = {
      {std::string(kRefreshId), "settings.section:printers", "refresh", R"("Refresh")"},
      {std::string(kDiscoverId), "settings.section:printers", "discover", R"("Discover")"},
      {default_id(office), "settings.printer:Office Printer (2nd)", "set-default",
       R"j({"SetDefault":{"name":"Office Printer (2nd)"}})j"},
      {enabled_id(office, true), "settings.printer:Office Printer (2nd)", "enable",
       R"j({"SetEnabled":{"name":"Office Printer (2nd)","enabled":true}})j"},
      {enabled_id("lab", false), "settings.printer:Lab", "pause",
       R"({"SetEnabled":{"name":"Lab","enabled":false}})"},
      {"settings.printers.job.retry.4", "settings.print-job:4", "retry",
       R"({"RetryJob":{"id":"4"}})"},
      {"settings.printers.job.cancel.4", "settings.print-job:4", "cancel",
       R"({"CancelJob":{"id":"4"}})"},
  };
  // Queue payloads carry the printer's name, job payloads the job id as a quoted string; the
  // section buttons carry a bare variant name.
  for (const auto& c : bound_buttons) {
    const w::Button* button = button_by_id(harness().root(), c.id);
    ASSERT_NE(button, nullptr) << c.id;
    ASSERT_TRUE(button->binding().has_value()) << c.id;
    EXPECT_EQ(button->binding()->resource_id, c.resource) << c.id;
    EXPECT_EQ(button->binding()->action, c.action) << c.id;
    // These buttons take no input, so an empty ControlValue is encoded.
    EXPECT_EQ(button->binding()->encode(kalu_actions::ControlValue())->payload_text(), c.payload)
        << c.id;
  }
  // A press records the action and changes nothing on the page's own road.
  (void)harness().take_replayed();
  // The bound Pause is recorded for the application to carry out; the backend sees no change.
  ASSERT_TRUE(harness().click_id(enabled_id("lab", false)));
  const auto replayed = harness().take_replayed();
  ASSERT_EQ(replayed.size(), 1u);
  EXPECT_EQ(replayed[0].invocation.action, "pause");
  harness().frame();
  EXPECT_TRUE(backend_->changes().empty());

  // Remove… and Add are checked to be FlagButtons, which set the page's own triggers.
  for (const std::string& id : {remove_id(office), add_id(pane().candidate_trigger_ids()[0])}) {
    const w::Button* button = button_by_id(harness().root(), id);
    ASSERT_NE(button, nullptr) << id;
    EXPECT_NE(dynamic_cast<const lib::FlagButton*>(button), nullptr) << id;
  }
}

TEST_F(PrintersPage, AQueuesButtonsGoOnToFurtherLinesInsideItsCardOnANarrowPage) {
  backend_->edit([](FakeBackend& b) {
    PrintQueue lab;
    lab.name = "Laboratory colour printer";
    lab.state = QueueState::Printing;
    b.queues_ = std::vector<PrintQueue>{lab};
  });
  // Set before settle() first calls harness(), so the harness is built 400 wide.
  size_ = {400.0, 1600.0};
  settle();
  // Remove… is the page's own, so setting its trigger opens the confirmation row.
  press(remove_id("laboratory_colour_printer"));
  const std::string last = confirm_remove_id("laboratory_colour_printer");
  ASSERT_NE(harness().find(last), nullptr);
  const auto first = harness().rect_of(default_id("laboratory_colour_printer"));
  const auto confirm = harness().rect_of(last);
  ASSERT_TRUE(first && confirm);
  // The confirmation lies lower than the row's first button, on a line of its own; the loop below
  // checks that no button spills past its card's left or right edge.
  EXPECT_GT(confirm->y0, first->y0);
  for (Widget* card : kalu_ui::frame::collect(harness().root(), [](const Widget& wd) {
         return dynamic_cast<const w::Card*>(&wd) != nullptr;
       })) {
    for (Widget* b : kalu_ui::frame::collect(*card, [](const Widget& wd) {
           return dynamic_cast<const w::Button*>(&wd) != nullptr;
         })) {
      EXPECT_GE(b->get_rect().x0, card->get_rect().x0) << b->id().value_or("");
      EXPECT_LE(b->get_rect().x1, card->get_rect().x1) << b->id().value_or("");
    }
  }
}

// The first settle shows the empty page; Refresh then reads the scripted lists, the queues
// succeeding and the scanners failing, so the new queue shows together with the notice card on
// top.
TEST_F(PrintersPage, AScannerFailureShowsTheAttentionCardWithFreshData) {
  settle();
  backend_->edit([](FakeBackend& b) {
    PrintQueue fresh;
    fresh.name = "Fresh";
    b.queues_ = std::vector<PrintQueue>{fresh};
    b.scanners_ = kalu_ui::fail(std::string("sane-airscan crashed"));
  });
  press(kRefreshId);
  settle();
  const auto texts = texts_of(harness().root());
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[0], "Printer needs attention");
  EXPECT_EQ(texts[1], "Scanners: sane-airscan crashed");
  EXPECT_THAT(texts, Contains("Fresh"));
}

// With the discovery gate held, its worker cannot answer, so the label reads "Searching…" in the
// same frame as the press.
TEST_F(PrintersPage, HeaderButtonsFollowTheWorkers) {
  settle();
  backend_->hold_discovery(true);
  press(kDiscoverId);
  EXPECT_THAT(texts_of(harness().root()), Contains("Searching…"));
  EXPECT_THAT(texts_of(harness().root()),
              Contains("Looking for AirPrint/Mopria-compatible IPP printers…"));
  // A Refresh the person asked for is not quiet, so the header shows "Refreshing…" while its read
  // is held.
  backend_->hold_status(true);
  press(kRefreshId);
  EXPECT_THAT(texts_of(harness().root()), Contains("Refreshing…"));
  settle();
  const auto texts = texts_of(harness().root());
  EXPECT_THAT(texts, Contains("Refresh"));
  EXPECT_THAT(texts, Not(Contains("Searching…")));
}

// A long list of printers and of jobs opens at the cost of the rows near the
// view: the frame's own walks meet only those, while a lookup by id (as the
// focus order and the accessibility tree) reaches the last one.
TEST(PrintersLongLists, OpenWithOnlyTheRowsNearTheView) {
  // 5000 queues and 5000 jobs; 80 is the bound on rows built near an 800-pixel view.
  constexpr std::size_t kCount = 5000;
  constexpr std::size_t kRowsNearView = 80;
  auto backend = std::make_shared<FakeBackend>();
  backend->edit([&](FakeBackend& b) {
    std::vector<PrintQueue> queues(kCount);
    std::vector<PrintJob> jobs;
    for (std::size_t i = 0; i < kCount; ++i) {
      queues[i].name = "Printer " + std::to_string(i);
      jobs.push_back(job(static_cast<std::uint32_t>(i + 1), JobState::Pending, 0, 1));
    }
    b.queues_ = std::move(queues);
    b.jobs_ = std::move(jobs);
  });
  // The pane sits in a Scrollable only 800 high, so most rows lie below the view.
  auto pane_box = kalu_ui::widget::boxed(PrintersPane(Dependencies{backend, {}, {}}));
  auto& pane = dynamic_cast<PrintersPane&>(*pane_box);
  w::Scrollable view;
  view.with_child(std::move(pane_box));
  kalu_ui::harness::Harness h(kalu_ui::widget::boxed(std::move(view)),
                              kalu_ui::harness::Options::sized({1000.0, 800.0}));
  // No gate is held here, so these frames wait only for the first status read, with the same cap
  // as settle().
  for (int i = 0; i < 4000 && pane.refreshing(); ++i) {
    h.frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(pane.refreshing());
  // Two more frames lay out the page built from the answer.
  h.frames(2);
  // The frame's own walk, as drawing and the pointer see the page.
  std::size_t printers = 0;
  std::size_t jobs = 0;
  const std::function<void(const Widget&)> walk = [&](const Widget& widget) {
    const std::string id = widget.id().value_or("");
    // Each queue row carries a remove button and each Pending job a cancel button, so these id
    // prefixes count the rows made.
    if (id.starts_with("settings.printers.remove.")) ++printers;
    if (id.starts_with("settings.printers.job.cancel.")) ++jobs;
    for (const Widget* child : widget.children()) walk(*child);
  };
  walk(h.root());
  EXPECT_GT(printers, 0u);
  EXPECT_LT(printers, kRowsNearView);
  EXPECT_LT(jobs, kRowsNearView);
  std::size_t made = 0;
  for (Widget* list : kalu_ui::frame::collect(h.root(), [](const Widget& widget) {
         return dynamic_cast<const w::LongList*>(&widget) != nullptr;
       })) {
    made += static_cast<w::LongList*>(list)->rows_made();
  }
  // Both lists together stay below twice the bound.
  EXPECT_LT(made, 2 * kRowsNearView);
  // Job id kCount is the last job, far outside the view, yet a lookup by id still finds its cancel
  // button.
  EXPECT_NE(
      kalu_ui::frame::find_by_id(h.root(), job_cancel_id(job(kCount, JobState::Pending, 0, 1))),
      nullptr);
}

}  // namespace
}  // namespace settings::panes::printers
