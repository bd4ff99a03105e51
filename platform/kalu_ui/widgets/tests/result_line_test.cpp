// A result line tells what a press or a change came to while what it was
// about holds: a change of that value by any road takes it, for good.

#include "kalu_ui/widget/result_line.h"

#include <gtest/gtest.h>

#include "control_harness.h"
#include "kalu_ui/document.h"
#include "kalu_ui/widget/column.h"
#include "widget_contract/press.h"

namespace kalu_ui::widget {
namespace {

using testing::child;
using testing::Harness;

ResultLine line_of(press::Outcome outcome) {
  return ResultLine(std::move(outcome), Text().with_size(12.0f).with_wrap());
}

TEST(ResultLine, ItGoesForGoodOnceAValueItWasAboutChanges) {
  doc::Document document;
  ASSERT_TRUE(document.put(doc::kRoot, "audio.volume", doc::Scalar(0.4)));
  const press::Outcome failed =
      press::Outcome::failed("Volume could not be changed: the sink is gone")
          .about({"audio.volume"});
  Column column;
  column.push(boxed(line_of(failed)));
  Harness h(column);
  column.sync(document);
  h.layout();
  auto& line = child<ResultLine>(column, 0);
  EXPECT_EQ(line.text(), "Volume could not be changed: the sink is gone");
  EXPECT_GT(line.get_rect().height(), 0.0);
  ASSERT_TRUE(line.accessibility());
  EXPECT_EQ(line.accessibility()->live, live::kAssertive);
  EXPECT_EQ(line.accessibility()->live_serial, failed.serial);

  // Written again with the same value: it holds.
  ASSERT_TRUE(document.put(doc::kRoot, "audio.volume", doc::Scalar(0.4)));
  column.sync(document);
  EXPECT_FALSE(line.text().empty());

  // Another road changes the volume: the line goes, takes no room, is not
  // heard, and a page built anew from the kept outcome does not show it,
  // though the value comes back.
  ASSERT_TRUE(document.put(doc::kRoot, "audio.volume", doc::Scalar(0.7)));
  column.sync(document);
  h.layout();
  EXPECT_EQ(line.text(), "");
  EXPECT_EQ(line.get_rect().height(), 0.0);
  EXPECT_FALSE(line.accessibility());
  EXPECT_TRUE(failed.gone());
  ASSERT_TRUE(document.put(doc::kRoot, "audio.volume", doc::Scalar(0.4)));
  Column rebuilt;
  rebuilt.push(boxed(line_of(failed)));
  rebuilt.sync(document);
  EXPECT_EQ(child<ResultLine>(rebuilt, 0).text(), "");
}

TEST(ResultLine, EachOutcomeIsToldOnceAndOneAboutNothingStays) {
  doc::Document document;
  const press::Outcome first = press::Outcome::done("Device profile set.");
  const press::Outcome second = press::Outcome::done("Device profile set.");
  EXPECT_EQ(first, second);
  EXPECT_NE(first.serial, second.serial);
  ResultLine line = line_of(first);
  line.sync(document);
  ASSERT_TRUE(line.accessibility());
  EXPECT_EQ(line.accessibility()->live, live::kPolite);
  EXPECT_EQ(line.accessibility()->live_serial, first.serial);
  ASSERT_TRUE(document.put(doc::kRoot, "anything", doc::Scalar(true)));
  line.sync(document);
  EXPECT_EQ(line.text(), "Device profile set.");
}

// The line a press brings into view: the first told after it, and for a job
// that runs on, the line of its end as well, however late it comes; nothing
// told after a finished answer.
TEST(ResultLine, APressAwaitsTheLineOfItsJobsEndPastALineThatItRunsOn) {
  doc::Document document;
  press::person_pressed();
  Column running;
  running.push(boxed(line_of(press::Outcome::goes_on("Unlocking SIM…"))));
  running.sync(document);
  EXPECT_EQ(press::take_answer(), &child<ResultLine>(running, 0));
  // Told again at each sync: no new answer.
  running.sync(document);
  EXPECT_EQ(press::take_answer(), nullptr);

  Column ended;
  ended.push(boxed(line_of(press::Outcome::failed("Wrong SIM PIN; 2 attempts left"))));
  ended.sync(document);
  EXPECT_EQ(press::take_answer(), &child<ResultLine>(ended, 0));

  Column later;
  later.push(boxed(line_of(press::Outcome::done("Connected."))));
  later.sync(document);
  EXPECT_EQ(press::take_answer(), nullptr);
}

// A job that ended within the frame that first showed its running line:
// its end was made before the running line was taken, and is still the
// line brought into view once it shows.
TEST(ResultLine, TheEndOfAJobMadeBeforeItsRunningLineWasTakenIsStillBroughtIntoView) {
  doc::Document document;
  press::person_pressed();
  Column running;
  running.push(boxed(line_of(press::Outcome::goes_on("Unlocking SIM…"))));
  const press::Outcome end = press::Outcome::failed("Wrong SIM PIN; 2 attempts left");
  running.sync(document);
  EXPECT_EQ(press::take_answer(), &child<ResultLine>(running, 0));

  Column ended;
  ended.push(boxed(line_of(end)));
  ended.sync(document);
  EXPECT_EQ(press::take_answer(), &child<ResultLine>(ended, 0));
}

}  // namespace
}  // namespace kalu_ui::widget
