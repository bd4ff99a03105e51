// What one long text without a break costs a page that shows it: measured
// at its width and at none (a label that wraps, asked its narrowest and its
// widest), drawn, and its caret positions taken (a field), each shaped
// afresh. From 2,000 to 300,000 characters: ten times the text should cost
// about ten times, or less once the text is longer than what is shown.
#include <benchmark/benchmark.h>

#include <string>

#include "kalu_ui/scene.h"
#include "kalu_ui/text.h"

namespace {

using namespace kalu_ui;

std::string unbroken(std::size_t chars) {
  std::string text;
  text.reserve(chars);
  for (std::size_t i = 0; i < chars; ++i) text.push_back(static_cast<char>('a' + i % 26));
  return text;
}

// A wrapped label as a page lays it out and draws it.
void BM_LongLabel(benchmark::State& state) {
  const std::string text = unbroken(static_cast<std::size_t>(state.range(0)));
  text::TextRenderer renderer;
  const auto style = renderer.renderer_input_style(text::TextStyle::sized(13.0f));
  for (auto _ : state) {
    renderer.clear_cache();
    Scene scene;
    benchmark::DoNotOptimize(renderer.measure(text, style, 0.0, text::LayoutOption::Wrap));
    benchmark::DoNotOptimize(renderer.measure(text, style, std::nullopt, text::LayoutOption::Wrap));
    renderer.draw_text(scene, text, style, {0, 0}, 640.0, text::LayoutOption::Wrap);
  }
  state.counters["shaped_bytes"] =
      static_cast<double>(renderer.cache_stats().shaped_bytes) / state.iterations();
}
BENCHMARK(BM_LongLabel)
    ->Arg(2'000)
    ->Arg(20'000)
    ->Arg(200'000)
    ->Arg(300'000)
    ->Unit(benchmark::kMillisecond);

// A field holding the text: drawn on one line, its caret positions and its
// caret taken.
void BM_LongField(benchmark::State& state) {
  const std::string text = unbroken(static_cast<std::size_t>(state.range(0)));
  text::TextRenderer renderer;
  const auto style = renderer.renderer_input_style(text::TextStyle::sized(13.0f));
  for (auto _ : state) {
    renderer.clear_cache();
    Scene scene;
    renderer.draw_text(scene, text, style, {0, 0}, std::nullopt, text::LayoutOption::SingleLine);
    benchmark::DoNotOptimize(
        renderer.caret_stops(text, style, std::nullopt, text::LayoutOption::SingleLine));
    benchmark::DoNotOptimize(renderer.caret_rect(text, style, std::nullopt,
                                                 text::LayoutOption::SingleLine, text.size()));
  }
}
BENCHMARK(BM_LongField)
    ->Arg(2'000)
    ->Arg(20'000)
    ->Arg(200'000)
    ->Arg(300'000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
