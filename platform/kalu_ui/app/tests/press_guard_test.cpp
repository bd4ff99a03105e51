// A control that takes the place of one just pressed, or the focus it had,
// takes no press for the double-click time: the second click of a double
// click, or a second Enter or Space, was aimed at the control the first
// one pressed (Apply, then the Keep that stands where it stood).

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kalu_ui/harness.h"
#include "kalu_ui/widget/button.h"
#include "kalu_ui/widget/column.h"
#include "kalu_ui/widget/controls.h"

namespace kalu_ui {
namespace {

using harness::Harness;
namespace w = widget;

// A page built anew at every layout from what it is told, as a pane's is:
// pressing a button only notes the press, and the next frame's sync builds
// the page that follows from it.
class GuardedPage : public Widget {
 public:
  explicit GuardedPage(std::function<WidgetBox(GuardedPage&)> make) : make_(std::move(make)) {}
  std::string_view type_name() const override { return "kalu_ui::press_guard_test::Page"; }
  layout::NodeId build_layout(layout::LayoutTree& tree, const RenderContext& context,
                              layout::NodeRegistry& registry) override {
    page_ = make_(*this);
    return page_->build_layout(tree, context, registry);
  }
  void apply_layout(const layout::LayoutTree& tree, layout::NodeId node, double x,
                    double y) override {
    page_->apply_layout(tree, node, x, y);
  }
  void draw(Scene& scene, const Affine& transform, text::TextRenderer& renderer, const Theme& theme,
            DrawContext& context) override {
    if (page_) page_->draw_with_presence(scene, transform, renderer, theme, context);
  }
  void handle_event(const Event& event, EventContext& context) override {
    if (page_) page_->handle_event(event, context);
  }
  void sync(doc::Document& document) override {
    if (page_) page_->sync(document);
  }
  std::vector<const Widget*> children() const override {
    return page_ ? std::vector<const Widget*>{page_.get()} : std::vector<const Widget*>{};
  }
  std::vector<Widget*> children_mut() override {
    return page_ ? std::vector<Widget*>{page_.get()} : std::vector<Widget*>{};
  }
  Rect get_rect() const override { return page_ ? page_->get_rect() : Rect{}; }
  bool take_structure_dirty() override { return std::exchange(rebuild_, false); }

  // What the buttons were pressed for, in order.
  std::vector<std::string> pressed;
  int step = 0;

  // The next step's page, built at the next frame (a job's answer).
  void advance() {
    ++step;
    rebuild_ = true;
  }
  // The same page built anew.
  void rebuild() { rebuild_ = true; }

  w::Button button(const std::string& label, bool next_step = true) {
    return w::Button(label).with_id(label).on_click([this, label, next_step] {
      pressed.push_back(label);
      if (next_step) {
        ++step;
        rebuild_ = true;
      }
      return press::Outcome::done(label + " pressed.");
    });
  }

 private:
  std::function<WidgetBox(GuardedPage&)> make_;
  WidgetBox page_;
  bool rebuild_ = false;
};

struct GuardedFixture {
  explicit GuardedFixture(std::function<WidgetBox(GuardedPage&)> make) {
    auto root = std::make_unique<GuardedPage>(std::move(make));
    page = root.get();
    harness.emplace(std::move(root), harness::Options::sized({400, 300}));
    harness->frame();
  }
  GuardedPage* page = nullptr;
  std::optional<Harness> harness;
};

// Apply, then a question: Keep where Apply stood, Revert below it as the
// default answer.
WidgetBox apply_then_question(GuardedPage& p) {
  w::Column column;
  if (p.step == 0) {
    column.push(w::boxed(p.button("Apply")));
  } else {
    column.push(w::boxed(p.button("Keep")));
    column.push(w::boxed(p.button("Revert").with_default_answer()));
  }
  return w::boxed(std::move(column));
}

const auto kGuardPassed = w::controls::kDoubleClickTime + std::chrono::milliseconds(10);
using std::chrono::milliseconds;

// A click the person made at `made` (its release 10 ms later).
void click_made_at(Harness& h, Point at, Instant made) {
  h.send(Event(PointerDown{at, PointerButton::Primary, {}, 1}, made));
  h.send(Event(PointerUp{at, PointerButton::Primary, {}}, made + milliseconds(10)));
}

TEST(PressGuard, TheSecondClickOfADoubleClickIsNotTakenByWhatAppearedInPlace) {
  GuardedFixture f(apply_then_question);
  Harness& h = *f.harness;
  const Point at = h.rect_of("Apply")->center();
  h.click(at);
  ASSERT_TRUE(h.rect_of("Keep")->contains(at));
  h.click(at);
  EXPECT_EQ(f.page->pressed, std::vector<std::string>{"Apply"});
  // Once it has stood there for the double-click time, it is pressed.
  h.driver().skip_time(kGuardPassed);
  h.click(at);
  EXPECT_EQ(f.page->pressed, (std::vector<std::string>{"Apply", "Keep"}));
}

// A busy machine: the loop hands the second click on long after the person
// made it, 150 ms after the first.
TEST(PressGuard, ADoubleClickIsJudgedOnTheClicksOwnTimesHoweverLateTheLoopHandsThemOn) {
  GuardedFixture f(apply_then_question);
  Harness& h = *f.harness;
  const Point at = h.rect_of("Apply")->center();
  const Instant made = h.driver().event_time();
  click_made_at(h, at, made);
  ASSERT_TRUE(h.rect_of("Keep")->contains(at));
  h.driver().skip_time(milliseconds(600));
  h.frame();
  click_made_at(h, at, made + milliseconds(150));
  EXPECT_EQ(f.page->pressed, std::vector<std::string>{"Apply"});
}

// The question comes 350 ms after the press, when its job answers: Keep
// counts from the frame that first showed it, not from the press.
TEST(PressGuard, AReplacementTakesNoPressUntilItHasBeenShownForTheDoubleClickTime) {
  GuardedFixture f([](GuardedPage& p) {
    w::Column column;
    column.push(w::boxed(p.step == 0 ? p.button("Apply", false) : p.button("Keep")));
    return w::boxed(std::move(column));
  });
  Harness& h = *f.harness;
  const Point at = h.rect_of("Apply")->center();
  h.click(at);
  h.driver().skip_time(milliseconds(350));
  f.page->advance();
  h.frame();
  ASSERT_TRUE(h.rect_of("Keep")->contains(at));
  const Instant shown = h.driver().event_time();
  h.driver().skip_time(milliseconds(100));
  click_made_at(h, at, shown + milliseconds(100));
  EXPECT_EQ(f.page->pressed, std::vector<std::string>{"Apply"});
  h.driver().skip_time(kGuardPassed);
  click_made_at(h, at, shown + kGuardPassed);
  EXPECT_EQ(f.page->pressed, (std::vector<std::string>{"Apply", "Keep"}));
}

// What comes where a press stood long after it is not what the press
// brought (the person scrolled to it, opened another page): pressed at once.
TEST(PressGuard, AControlThatCameLongAfterThePressTakesAPressAtOnce) {
  GuardedFixture f([](GuardedPage& p) {
    w::Column column;
    column.push(w::boxed(p.step == 0 ? p.button("Join", false) : p.button("Apply", false)));
    return w::boxed(std::move(column));
  });
  Harness& h = *f.harness;
  const Point at = h.rect_of("Join")->center();
  h.click(at);
  h.driver().skip_time(std::chrono::seconds(5));
  f.page->advance();
  h.frame();
  ASSERT_TRUE(h.rect_of("Apply")->contains(at));
  h.click(at);
  EXPECT_EQ(f.page->pressed, (std::vector<std::string>{"Join", "Apply"}));
}

// A button whose press its job has not taken yet while `held` says so (a
// pane that waits for work under way before it takes the press).
class HeldButton : public w::Button {
 public:
  HeldButton(w::Button button, const bool* held) : w::Button(std::move(button)), held_(held) {}
  bool press_held() const override { return *held_; }

 private:
  const bool* held_;
};

// Remove… asks its question only once its job takes the press, five seconds
// on: a press held all that time opened it, and its default answer takes the
// focus (so Escape brings it back to the row); a press long answered did
// not, and the focus stays where the person has it.
TEST(PressGuard, AQuestionAHeldPressOpensLateTakesTheFocus) {
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held);
    GuardedFixture f([&held](GuardedPage& p) {
      w::Column column;
      column.push(w::boxed(HeldButton(p.button("Remove", false), &held)));
      if (p.step > 0) column.push(w::boxed(p.button("Cancel", false).with_default_answer()));
      return w::boxed(std::move(column));
    });
    Harness& h = *f.harness;
    h.click(h.rect_of("Remove")->center());
    ASSERT_EQ(h.focused(), h.find("Remove"));
    h.driver().skip_time(std::chrono::seconds(5));
    h.frame();
    f.page->advance();
    h.frame();
    EXPECT_EQ(h.focused(), h.find(held ? "Cancel" : "Remove"));
  }
}

// A page built anew shows the same Keep where it stood: it has stood there
// since it first appeared, and takes a press once that is long enough ago.
TEST(PressGuard, AControlBuiltAnewWhereItStoodKeepsItsTime) {
  GuardedFixture f(apply_then_question);
  Harness& h = *f.harness;
  const Point at = h.rect_of("Apply")->center();
  h.click(at);
  h.driver().skip_time(kGuardPassed);
  f.page->rebuild();
  h.frame();
  h.click(at);
  EXPECT_EQ(f.page->pressed, (std::vector<std::string>{"Apply", "Keep"}));
}

// A double click on Forget… whose pane has not yet shown Confirm forget in
// its place: the second click is the same aim, not the confirmation.
TEST(PressGuard, TheSecondClickOfADoubleClickOnTheSameControlIsNoSecondPress) {
  GuardedFixture f([](GuardedPage& p) {
    w::Column column;
    column.push(w::boxed(p.button("Forget", false)));
    return w::boxed(std::move(column));
  });
  Harness& h = *f.harness;
  const Point at = h.rect_of("Forget")->center();
  const Instant made = h.driver().event_time();
  click_made_at(h, at, made);
  h.send(Event(PointerDown{at, PointerButton::Primary, {}, 2}, made + milliseconds(150)));
  h.send(Event(PointerUp{at, PointerButton::Primary, {}}, made + milliseconds(160)));
  EXPECT_EQ(f.page->pressed, std::vector<std::string>{"Forget"});
  // Pressed again on purpose, a moment later, it is pressed.
  click_made_at(h, at, made + kGuardPassed);
  EXPECT_EQ(f.page->pressed, (std::vector<std::string>{"Forget", "Forget"}));
}

TEST(PressGuard, ASecondSpaceDoesNotPressTheAnswerTheFocusWasHandedTo) {
  GuardedFixture f(apply_then_question);
  Harness& h = *f.harness;
  h.key(Key::Tab);
  ASSERT_EQ(h.focused(), h.find("Apply"));
  h.key(Key::Space);
  // The question's default answer took the focus.
  ASSERT_EQ(h.focused(), h.find("Revert"));
  h.key(Key::Space);
  h.key(Key::Enter);
  EXPECT_EQ(f.page->pressed, std::vector<std::string>{"Apply"});
  h.driver().skip_time(kGuardPassed);
  h.key(Key::Space);
  EXPECT_EQ(f.page->pressed, (std::vector<std::string>{"Apply", "Revert"}));
}

// A row's "Move down" takes its row a place down, the focus with it: a
// second Enter 150 ms later was aimed where it stood, and moves nothing.
TEST(PressGuard, ASecondEnterOnTheControlItsPressMovedIsNoSecondPress) {
  GuardedFixture f([](GuardedPage& p) {
    w::Column column;
    auto down = w::boxed(p.button("Move down"));
    auto other = w::boxed(p.button("Other", false));
    column.push(p.step % 2 == 0 ? std::move(down) : std::move(other));
    column.push(p.step % 2 == 0 ? std::move(other) : std::move(down));
    return w::boxed(std::move(column));
  });
  Harness& h = *f.harness;
  const Rect stood = *h.rect_of("Move down");
  h.driver().set_focus(h.find("Move down"));
  const Instant made = h.driver().event_time();
  h.send(Event(KeyDown{Key::Enter, {}, false}, made));
  h.send(Event(KeyUp{Key::Enter, {}}, made + milliseconds(10)));
  ASSERT_NE(*h.rect_of("Move down"), stood);
  ASSERT_EQ(h.focused(), h.find("Move down"));
  h.send(Event(KeyDown{Key::Enter, {}, false}, made + milliseconds(150)));
  h.send(Event(KeyUp{Key::Enter, {}}, made + milliseconds(160)));
  EXPECT_EQ(f.page->pressed, std::vector<std::string>{"Move down"});
  // Pressed again on purpose, a moment later, it moves again.
  h.driver().skip_time(kGuardPassed);
  h.key(Key::Enter);
  EXPECT_EQ(f.page->pressed, (std::vector<std::string>{"Move down", "Move down"}));
}

// Return twice on a button that opens a window (a VPN's editor): one
// press; a click and then Space is two aims, each pressed.
TEST(PressGuard, ReturnTwiceOnAControlThatStaysIsOnePress) {
  GuardedFixture f([](GuardedPage& p) {
    w::Column column;
    column.push(w::boxed(p.button("Open", false)));
    return w::boxed(std::move(column));
  });
  Harness& h = *f.harness;
  h.driver().set_focus(h.find("Open"));
  const Instant made = h.driver().event_time();
  h.send(Event(KeyDown{Key::Enter, {}, false}, made));
  h.send(Event(KeyUp{Key::Enter, {}}, made + milliseconds(10)));
  h.send(Event(KeyDown{Key::Enter, {}, false}, made + milliseconds(150)));
  h.send(Event(KeyUp{Key::Enter, {}}, made + milliseconds(160)));
  EXPECT_EQ(f.page->pressed, std::vector<std::string>{"Open"});
  h.driver().skip_time(kGuardPassed);
  h.key(Key::Enter);
  EXPECT_EQ(f.page->pressed, (std::vector<std::string>{"Open", "Open"}));
}

// A list whose first row goes when it is joined: the next row's button
// moves up under the pointer.
TEST(PressGuard, ARowThatMovedUpUnderThePointerTakesNoPressAtOnce) {
  GuardedFixture f([](GuardedPage& p) {
    w::Column column;
    if (p.step == 0) column.push(w::boxed(p.button("Join")));
    column.push(w::boxed(p.button("Connect")));
    return w::boxed(std::move(column));
  });
  Harness& h = *f.harness;
  const Point at = h.rect_of("Join")->center();
  h.click(at);
  ASSERT_TRUE(h.rect_of("Connect")->contains(at));
  h.click(at);
  EXPECT_EQ(f.page->pressed, std::vector<std::string>{"Join"});
}

TEST(PressGuard, WhatThePersonAimsAtIsPressedAtOnce) {
  GuardedFixture f([](GuardedPage& p) {
    w::Column column;
    column.push(w::boxed(p.button("Refresh", false)));
    column.push(w::boxed(p.button("Other", false)));
    column.push(w::boxed(p.button("Third", false)));
    return w::boxed(std::move(column));
  });
  Harness& h = *f.harness;
  // The same control twice, as a double click on it does.
  h.click_id("Refresh");
  h.click_id("Refresh");
  // Another control, elsewhere.
  h.click_id("Other");
  // The keyboard: Tab aims anew.
  h.key(Key::Space);
  h.key(Key::Tab);
  h.key(Key::Space);
  EXPECT_EQ(f.page->pressed,
            (std::vector<std::string>{"Refresh", "Refresh", "Other", "Other", "Third"}));
}

}  // namespace
}  // namespace kalu_ui
