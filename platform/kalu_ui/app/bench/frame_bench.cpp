// What a frame costs on a long page: opening a scrolled list of a few hundred
// rows (built, laid out and drawn), and a label changing on a built page (a
// clock's minute tick).

#include <benchmark/benchmark.h>

#include <string>

#include "kalu_ui/harness.h"
#include "kalu_ui/widget/button.h"
#include "kalu_ui/widget/column.h"
#include "kalu_ui/widget/row.h"
#include "kalu_ui/widget/scrollable.h"
#include "kalu_ui/widget/text.h"

namespace kalu_ui {
namespace {

// A scrolled page of `rows` rows (a title, a detail, a button) with a clock
// label at its top.
WidgetBox page(int rows, widget::Text** clock) {
  auto column = std::make_unique<widget::Column>();
  column->with_gap(6.0f);
  auto time = std::make_unique<widget::Text>("12:00");
  *clock = time.get();
  column->push(std::move(time));
  for (int i = 0; i < rows; ++i) {
    auto row = std::make_unique<widget::Row>();
    row->with_gap(8.0f)
        .push(widget::boxed(widget::Text("Account number " + std::to_string(i))))
        .push(widget::boxed(widget::Text("synced " + std::to_string(i) + " minutes ago")))
        .push(widget::boxed(widget::Button("Edit " + std::to_string(i))));
    column->push(std::move(row));
  }
  auto scroll = std::make_unique<widget::Scrollable>();
  scroll->with_child(std::move(column));
  return scroll;
}

// One renderer for all rounds, as the window keeps one: its layout cache is
// warm after the first opening, as on a second visit.
void BM_OpenLongList(benchmark::State& state) {
  text::TextRenderer warm;
  for (auto _ : state) {
    widget::Text* clock = nullptr;
    harness::Harness h(page(static_cast<int>(state.range(0)), &clock),
                       harness::Options::sized({900, 700}));
    h.driver().adopt_renderer(std::move(warm));
    h.frame();
    warm = std::move(h.driver().renderer());
  }
}
BENCHMARK(BM_OpenLongList)->Arg(30)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_LabelTick(benchmark::State& state) {
  widget::Text* clock = nullptr;
  harness::Harness h(page(static_cast<int>(state.range(0)), &clock),
                     harness::Options::sized({900, 700}));
  h.frame();
  int minute = 0;
  for (auto _ : state) {
    clock->set_text("12:" + std::to_string(10 + minute++ % 50));
    h.frame();
  }
}
BENCHMARK(BM_LabelTick)->Arg(30)->Arg(300)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kalu_ui
