#include "kalu_ui/widget/result_line.h"

#include <array>
#include <charconv>
#include <utility>
#include <variant>

#include "kalu_ui/document.h"

namespace kalu_ui::widget {
namespace {

// The value under `key` in words that tell every two values apart (a kind
// mark, then the value).
std::string words_under(const doc::Document& document, const std::string& key) {
  const std::optional<doc::Value> held = document.get(doc::kRoot, key);
  if (!held) return "-";
  const auto* scalar = std::get_if<doc::Scalar>(&*held);
  if (scalar == nullptr) {
    const std::optional<std::string> text = document.read_text(doc::kRoot, key);
    return text ? "s" + *text : "o";
  }
  if (const auto* flag = std::get_if<bool>(scalar)) return *flag ? "b1" : "b0";
  if (const auto* i = std::get_if<std::int64_t>(scalar)) return "i" + std::to_string(*i);
  if (const auto* u = std::get_if<std::uint64_t>(scalar)) return "u" + std::to_string(*u);
  if (const auto* d = std::get_if<double>(scalar)) {
    std::array<char, 32> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), *d);
    return error == std::errc() ? "d" + std::string(buffer.data(), end) : "d";
  }
  if (const auto* s = std::get_if<std::string>(scalar)) return "s" + *s;
  return "n";
}

}  // namespace

ResultLine::ResultLine(press::Outcome outcome, Text look)
    : Text(std::move(look)), outcome_(std::move(outcome)) {
  if (outcome_.gone()) return;
  set_text(outcome_.text);
  with_live(outcome_.is_failure() ? live::kAssertive : live::kPolite, outcome_.serial);
}

void ResultLine::sync(doc::Document& document) {
  Text::sync(document);
  if (!text().empty()) {
    press::told(*this, outcome_.serial, outcome_.state != press::Outcome::State::kGoesOn);
  }
  const std::shared_ptr<press::OutcomeTie>& tie = outcome_.tie;
  if (!tie) return;
  if (tie->gone) {
    if (!text().empty()) set_text(std::string());
    return;
  }
  // The first line to show the outcome records what it was about; any line
  // of it sees a change.
  const bool first = tie->seen.empty();
  for (std::size_t i = 0; i < tie->keys.size(); ++i) {
    std::string words = words_under(document, tie->keys[i]);
    if (first) {
      tie->seen.push_back(std::move(words));
    } else if (i < tie->seen.size() && tie->seen[i] != words) {
      tie->gone = true;
      set_text(std::string());
      return;
    }
  }
}

layout::LayoutSize ResultLine::measure(layout::KnownDimensions known,
                                       layout::AvailableSize available,
                                       text::TextRenderer& renderer) {
  // Gone, it takes no room.
  if (text().empty()) return {known.width.value_or(0.0f), known.height.value_or(0.0f)};
  return Text::measure(known, available, renderer);
}

void ResultLine::draw(Scene& scene, const Affine& transform, text::TextRenderer& renderer,
                      const Theme& theme, DrawContext& context) {
  if (text().empty()) return;
  Text::draw(scene, transform, renderer, theme, context);
}

std::optional<AccessibilityNode> ResultLine::accessibility() const {
  if (text().empty()) return std::nullopt;
  return Text::accessibility();
}

}  // namespace kalu_ui::widget
