#include "kalu_ui/frame.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "kalu_ui/log.h"
#include "kalu_ui/never_wait.h"
#include "kalu_ui/widget/button.h"
#include "kalu_ui/widget/focus.h"
#include "kalu_ui/widget/long_list.h"
#include "kalu_ui/widget/place.h"
#include "kalu_ui/widget/scrollable.h"
#include "kalu_ui/widget/support.h"
#include "widget_contract/press.h"
#include "widget_contract/refusals.h"

namespace kalu_ui::frame {
namespace {

constexpr std::string_view kTarget = log::kToolkitTarget;
constexpr std::string_view kModule = "kalu_ui::frame";

template <typename W, typename Visit>
bool walk(W& widget, const Visit& visit) {
  if (visit(widget)) return true;
  if constexpr (std::is_const_v<W>) {
    for (const Widget* child : widget.children()) {
      if (child && walk(*child, visit)) return true;
    }
  } else {
    for (Widget* child : widget.children_mut()) {
      if (child && walk(*child, visit)) return true;
    }
  }
  return false;
}

bool is_pointer_event(const Event& event) {
  return event.is<PointerDown>() || event.is<PointerUp>() || event.is<PointerMove>();
}

bool is_keyboard_event(const Event& event) {
  return event.is<KeyDown>() || event.is<KeyUp>() || event.is<TextInput>() ||
         event.is<ImePreedit>();
}

// Closer than this (in logical pixels) two places are the same: far below
// what a pixel's coverage can tell apart.
constexpr double kSamePlaceWithin = 1e-6;

bool near(double a, double b) { return std::abs(a - b) <= kSamePlaceWithin; }
bool near(Point a, Point b) { return near(a.x, b.x) && near(a.y, b.y); }

// How far `a`'s shape must move, in its own coordinates, to land where `b`
// puts its shape: the two transforms differ only in their translation. None
// when they turn, scale or skew differently.
std::optional<Vec2> local_move(const Affine& a, const Affine& b) {
  for (std::size_t i = 0; i < 4; ++i) {
    if (a.m[i] != b.m[i]) return std::nullopt;
  }
  const Affine linear{{a.m[0], a.m[1], a.m[2], a.m[3], 0.0, 0.0}};
  if (!(std::abs(linear.determinant()) > 0.0)) return std::nullopt;
  return (linear.inverse() * Point{a.m[4] - b.m[4], a.m[5] - b.m[5]}).to_vec2();
}

bool moved_onto(const Rect& a, Vec2 v, const Rect& b) {
  return near(a.x0 + v.x, b.x0) && near(a.y0 + v.y, b.y0) && near(a.x1 + v.x, b.x1) &&
         near(a.y1 + v.y, b.y1);
}

// Whether shape `a` moved by `v` is shape `b`.
bool moved_onto(const Shape& a, Vec2 v, const Shape& b) {
  if (a.index() != b.index()) return false;
  return std::visit(
      [&](const auto& x) -> bool {
        using T = std::decay_t<decltype(x)>;
        const T& y = std::get<T>(b);
        if constexpr (std::is_same_v<T, Rect>) {
          return moved_onto(x, v, y);
        } else if constexpr (std::is_same_v<T, RoundedRect>) {
          return x.radius == y.radius && moved_onto(x.rect, v, y.rect);
        } else if constexpr (std::is_same_v<T, Circle>) {
          return x.radius == y.radius && near(x.center + v, y.center);
        } else if constexpr (std::is_same_v<T, Ellipse>) {
          return x.radii == y.radii && x.rotation == y.rotation && near(x.center + v, y.center);
        } else if constexpr (std::is_same_v<T, Line>) {
          return near(x.p0 + v, y.p0) && near(x.p1 + v, y.p1);
        } else {
          const auto& xs = x.elements();
          const auto& ys = y.elements();
          if (xs.size() != ys.size()) return false;
          for (std::size_t i = 0; i < xs.size(); ++i) {
            const PathEl& p = xs[i];
            const PathEl& q = ys[i];
            if (p.kind != q.kind) return false;
            // The points each kind uses: the rest are not drawn.
            using Kind = PathEl::Kind;
            if (p.kind == Kind::ClosePath) continue;
            if (!near(p.p0 + v, q.p0)) return false;
            if (p.kind == Kind::MoveTo || p.kind == Kind::LineTo) continue;
            if (!near(p.p1 + v, q.p1)) return false;
            if (p.kind == Kind::CurveTo && !near(p.p2 + v, q.p2)) return false;
          }
          return true;
        }
      },
      a);
}

// Whether `a` under `ta` covers what `b` under `tb` covers. A scroll view
// draws a small scroll as its last layout moved (the shift in the
// transform), and the next layout places the same children anew (the shift
// in their coordinates): the same place.
template <typename S>
bool same_place(const S& a, const Affine& ta, const S& b, const Affine& tb) {
  if (ta == tb && a == b) return true;
  const std::optional<Vec2> v = local_move(ta, tb);
  return v && moved_onto(a, *v, b);
}

// Two commands that put the same pixels on the same places, however their
// transforms and coordinates share the placing. A text is the same when its
// layout is, or when both shape the same text in the same style to the same
// size; an image when its pixels are.
bool same_command(const SceneCmd& a, const SceneCmd& b) {
  if (a.index() != b.index()) return false;
  return std::visit(
      [&b](const auto& x) -> bool {
        using T = std::decay_t<decltype(x)>;
        const T& y = std::get<T>(b);
        if constexpr (std::is_same_v<T, FillCmd>) {
          return x.color == y.color && x.rule == y.rule &&
                 same_place(x.shape, x.transform, y.shape, y.transform);
        } else if constexpr (std::is_same_v<T, StrokeCmd>) {
          return x.color == y.color && x.style == y.style &&
                 same_place(x.shape, x.transform, y.shape, y.transform);
        } else if constexpr (std::is_same_v<T, TextCmd>) {
          if (!(x.color == y.color && same_place(x.box, x.transform, y.box, y.transform))) {
            return false;
          }
          if (x.layout == y.layout) return true;
          return x.layout && y.layout && x.layout->text() == y.layout->text() &&
                 x.layout->style() == y.layout->style() &&
                 x.layout->metrics() == y.layout->metrics();
        } else if constexpr (std::is_same_v<T, ImageCmd>) {
          if (!(x.filter == y.filter && x.opacity == y.opacity &&
                same_place(x.dest, x.transform, y.dest, y.transform))) {
            return false;
          }
          if (x.image == y.image) return true;
          return x.image && y.image && x.image->width == y.image->width &&
                 x.image->height == y.image->height && x.image->pixels == y.image->pixels;
        } else if constexpr (std::is_same_v<T, PushClipCmd>) {
          return same_place(x.shape, x.transform, y.shape, y.transform);
        } else {
          return true;
        }
      },
      a);
}

// Where each command can show: its bounds within the clips open around it
// and the window.
std::vector<Rect> visible_bounds(const Scene& scene, const Rect& window) {
  std::vector<Rect> out;
  out.reserve(scene.size());
  std::vector<Rect> clips{window};
  for (const SceneCmd& cmd : scene.commands()) {
    if (std::holds_alternative<PopClipCmd>(cmd)) {
      if (clips.size() > 1) clips.pop_back();
      out.push_back(Rect{});
      continue;
    }
    const Rect shown = Scene::bounds(cmd).intersect(clips.back());
    if (std::holds_alternative<PushClipCmd>(cmd)) clips.push_back(shown);
    out.push_back(shown);
  }
  return out;
}

// More rectangles than this are sent as the one that holds them all.
constexpr std::size_t kMostDamageRects = 48;

// The rectangles to repaint between the frame on screen and the next: the
// places of the commands that differ (before and after), each widened by
// the reach of anti-aliasing and focus rings, overlapping ones merged.
DamageList scene_damage(const Scene& before, const Scene& after, const Rect& window) {
  const auto& a = before.commands();
  const auto& b = after.commands();
  std::size_t prefix = 0;
  while (prefix < a.size() && prefix < b.size() && same_command(a[prefix], b[prefix])) ++prefix;
  std::size_t suffix = 0;
  while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
         same_command(a[a.size() - 1 - suffix], b[b.size() - 1 - suffix])) {
    ++suffix;
  }
  const std::size_t changed_a = a.size() - prefix - suffix;
  const std::size_t changed_b = b.size() - prefix - suffix;
  if (changed_a == 0 && changed_b == 0) return {};
  const std::vector<Rect> shown_a = visible_bounds(before, window);
  const std::vector<Rect> shown_b = visible_bounds(after, window);
  DamageList rects;
  const auto add = [&](const Rect& r) {
    if (!(r.width() > 0.0 && r.height() > 0.0)) return;
    rects.push_back(r.inflate(widget::kFocusRingReach, widget::kFocusRingReach).intersect(window));
  };
  if (changed_a == changed_b) {
    // The same number of commands: only those that differ, pair by pair.
    for (std::size_t i = prefix; i < prefix + changed_a; ++i) {
      if (same_command(a[i], b[i])) continue;
      add(shown_a[i]);
      add(shown_b[i]);
    }
  } else {
    for (std::size_t i = prefix; i < prefix + changed_a; ++i) add(shown_a[i]);
    for (std::size_t i = prefix; i < prefix + changed_b; ++i) add(shown_b[i]);
  }
  if (rects.size() > kMostDamageRects) {
    Rect all = rects.front();
    for (const Rect& r : rects) all = all.union_with(r);
    return {all};
  }
  // Overlapping rectangles become one, until none overlap.
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < rects.size() && !merged; ++i) {
      for (std::size_t j = i + 1; j < rects.size(); ++j) {
        if (rects[i].intersect(rects[j]).area() > 0.0) {
          rects[i] = rects[i].union_with(rects[j]);
          rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
          merged = true;
          break;
        }
      }
    }
  }
  return rects;
}

}  // namespace

Widget* find_by_id(Widget& root, std::string_view id) {
  // A control of a long list's row is found wherever the row stands.
  const widget::WholeTreeWalk every_row;
  Widget* found = nullptr;
  walk(root, [&](Widget& w) {
    if (w.id() == id) found = &w;
    return found != nullptr;
  });
  return found;
}

const Widget* find_by_id(const Widget& root, std::string_view id) {
  const widget::WholeTreeWalk every_row;
  const Widget* found = nullptr;
  walk(root, [&](const Widget& w) {
    if (w.id() == id) found = &w;
    return found != nullptr;
  });
  return found;
}

bool contains(const Widget& root, const Widget* target) {
  if (!target) return false;
  const auto is_target = [&](const Widget& w) { return &w == target; };
  if (walk(root, is_target)) return true;
  // Not near a long list's view: perhaps one of its other rows.
  const widget::WholeTreeWalk every_row;
  return walk(root, is_target);
}

std::vector<Widget*> collect(Widget& root, const std::function<bool(const Widget&)>& pick) {
  std::vector<Widget*> out;
  walk(root, [&](Widget& w) {
    if (pick(w)) out.push_back(&w);
    return false;
  });
  return out;
}

namespace {

bool is_focus_stop(const Widget& widget) { return widget.is_focusable() && widget.is_enabled(); }

// One step of the focus order: a stop (or the widget holding the focus), or
// rows of a long list away from its view, [rows.first, rows.second).
struct FocusStep {
  Widget* widget = nullptr;
  widget::LongList* list = nullptr;
  std::pair<std::size_t, std::size_t> rows;
};

// The steps of the tree in order, as the frame walks it: a long list's
// window row by row, the rows before and after it as a step each.
void focus_steps(Widget& widget, const Widget* current, std::vector<FocusStep>& out) {
  if (is_focus_stop(widget) || &widget == current) out.push_back({&widget, nullptr, {}});
  auto* list = dynamic_cast<widget::LongList*>(&widget);
  const auto [first, last] =
      list != nullptr ? list->window() : std::pair<std::size_t, std::size_t>{};
  if (list != nullptr && first > 0) out.push_back({nullptr, list, {0, first}});
  for (Widget* child : widget.children_mut()) {
    if (child != nullptr) focus_steps(*child, current, out);
  }
  if (list != nullptr && last < list->row_count()) {
    out.push_back({nullptr, list, {last, list->row_count()}});
  }
}

// The first stop of the rows (the last, backwards), looked for from their
// near end one row at a time.
Widget* stop_in_rows(widget::LongList& list, std::pair<std::size_t, std::size_t> rows,
                     bool backwards) {
  // A long list inside a row shows all its rows to this walk.
  const widget::WholeTreeWalk every_row;
  for (std::size_t n = rows.first; n < rows.second; ++n) {
    const std::size_t index = backwards ? rows.second - 1 - (n - rows.first) : n;
    Widget* found = nullptr;
    walk(list.row(index), [&](Widget& w) {
      if (is_focus_stop(w)) found = &w;
      // Forwards the first stop ends the walk; backwards the row's last is wanted.
      return found != nullptr && !backwards;
    });
    if (found != nullptr) return found;
  }
  return nullptr;
}

// Whether a long list's row away from its view holds the focus.
bool focus_outside_windows(Widget& root) {
  return walk(root, [](Widget& w) {
    const auto* list = dynamic_cast<const widget::LongList*>(&w);
    return list != nullptr && list->focus_outside_window();
  });
}

}  // namespace

FrameDriver::FrameDriver(WidgetBox root, doc::Document document, Theme theme)
    : root_(std::move(root)),
      document_(std::move(document)),
      base_theme_(theme),
      theme_(std::move(theme)) {
  renderer_.set_text_scale(theme_.text_scale);
}

void FrameDriver::adopt_renderer(text::TextRenderer renderer) {
  renderer_ = std::move(renderer);
  renderer_.set_text_scale(theme_.text_scale);
  layout_stale_ = true;
}

FrameDriver::~FrameDriver() {
  // The registry points into the tree; forget it before the widgets go.
  registry_.clear();
}

void FrameDriver::set_surface(int physical_width, int physical_height, double window_scale) {
  if (!std::isfinite(window_scale) || window_scale <= 0.0) window_scale = 1.0;
  physical_width = std::max(physical_width, 0);
  physical_height = std::max(physical_height, 0);
  if (physical_width == physical_width_ && physical_height == physical_height_ &&
      window_scale == window_scale_) {
    return;
  }
  physical_width_ = physical_width;
  physical_height_ = physical_height;
  window_scale_ = window_scale;
  layout_stale_ = true;
  force_redraw_ = true;
}

Size FrameDriver::logical_size() const {
  const double s = scale();
  return {physical_width_ / s, physical_height_ / s};
}

void FrameDriver::set_theme(Theme theme) {
  base_theme_ = std::move(theme);
  const std::optional<ThemeOverride> look = root_->theme_override();
  apply_theme(look ? theme_for(*look, base_theme_) : base_theme_);
}

Theme FrameDriver::theme_for(const ThemeOverride& look, const Theme& base) {
  Theme theme = look.high_contrast ? Theme::high_contrast() : look.theme ? *look.theme : base;
  return theme.with_ui_scale(look.ui_scale)
      .with_text_scale(look.text_scale)
      .with_reduce_motion(look.reduce_motion);
}

void FrameDriver::apply_theme(Theme theme) {
  if (theme == theme_) return;
  const bool rescaled = theme.ui_scale != theme_.ui_scale || theme.text_scale != theme_.text_scale;
  theme_ = std::move(theme);
  renderer_.set_text_scale(theme_.text_scale);
  // The tree is built for the physical pixels of a logical one: a new UI
  // scale builds it anew, and a new text scale measures every text again.
  if (rescaled) layout_stale_ = true;
  force_redraw_ = true;
}

void FrameDriver::follow_theme_override() {
  const std::optional<ThemeOverride> look = root_->theme_override();
  apply_theme(look ? theme_for(*look, base_theme_) : base_theme_);
}

Widget* FrameDriver::focused() {
  Widget* found = nullptr;
  walk(*root_, [&](Widget& w) {
    if (w.is_focused()) found = &w;
    return found != nullptr;
  });
  return found;
}

void FrameDriver::set_focus(Widget* widget) {
  if (widget && !contains(*root_, widget)) return;
  Widget* previous = focused();
  if (previous == widget) return;
  if (previous) previous->set_focus(false);
  if (widget) widget->set_focus(true);
}

void FrameDriver::move_focus(bool backwards) {
  Widget* current = focused();
  // The focus on a long list's row away from its view (reached before a
  // frame took it in): the order through every row.
  if (current == nullptr && focus_outside_windows(*root_)) {
    move_focus_through_every_row(backwards);
    return;
  }
  // The order as the frame walks the tree, a long list's rows away from its
  // view standing as one step each side of its window; a step of rows is
  // looked into only when the order reaches it, one row at a time from its
  // near end, so a Tab costs what lies near the view.
  std::vector<FocusStep> steps;
  focus_steps(*root_, current, steps);
  const std::size_t count = steps.size();
  std::size_t at = count;  // none holds the focus: from the start (the end)
  if (current != nullptr) {
    at = static_cast<std::size_t>(std::ranges::find(steps, current, &FocusStep::widget) -
                                  steps.begin());
    if (at == count) {
      move_focus_through_every_row(backwards);
      return;
    }
  }
  Widget* next = nullptr;
  for (std::size_t k = 0; k < count && next == nullptr; ++k) {
    // The k-th step after (before) the focused one, round the end.
    const std::size_t from = at == count ? (backwards ? 0 : count - 1) : at;
    const std::size_t index = backwards ? (from + count - 1 - k) % count : (from + 1 + k) % count;
    if (index == at) continue;
    const FocusStep& step = steps[index];
    next = step.widget != nullptr ? step.widget : stop_in_rows(*step.list, step.rows, backwards);
  }
  // The focus resting on a row or card that is no Tab stop moves on from
  // where it stands; a stop that is the only one keeps it.
  if (next == nullptr && current != nullptr && is_focus_stop(*current)) next = current;
  if (next == nullptr) return;
  if (next != current) {
    if (current != nullptr) current->set_focus(false);
    next->set_focus(true);
  }
  // A row of a long sidebar or page that the keyboard reaches below the fold
  // is scrolled into view, so the focus never moves where it cannot be seen.
  if (next->is_focused()) reveal(*next);
}

void FrameDriver::move_focus_through_every_row(bool backwards) {
  // The order runs through every row of a long list, near its view or not;
  // the reveal walks what is laid out (a row not near the view joins it at
  // the next frame, and is revealed once laid out there).
  std::optional<widget::WholeTreeWalk> every_row(std::in_place);
  Widget* current = focused();
  // The focus resting on a row or card is no Tab stop, but Tab goes on from
  // where it stands in tree order.
  std::vector<Widget*> order = collect(*root_, [current](const Widget& w) {
    return (w.is_focusable() && w.is_enabled()) || &w == current;
  });
  auto at = std::find(order.begin(), order.end(), current);
  const bool resting = at != order.end() && !((*at)->is_focusable() && (*at)->is_enabled());
  if (resting) {
    const std::size_t index = static_cast<std::size_t>(at - order.begin());
    order.erase(at);
    if (order.empty()) return;
    // The next one stands at the resting one's index; the previous before it.
    at = order.begin() + static_cast<std::ptrdiff_t>((index + order.size() - 1) % order.size());
    if (!backwards) at = order.begin() + static_cast<std::ptrdiff_t>(index % order.size());
    set_focus(*at);
    every_row.reset();
    if ((*at)->is_focused()) reveal(**at);
    return;
  }
  if (order.empty()) return;
  std::size_t next = 0;
  if (at == order.end()) {
    next = backwards ? order.size() - 1 : 0;
  } else {
    const std::size_t index = static_cast<std::size_t>(at - order.begin());
    next = backwards ? (index + order.size() - 1) % order.size() : (index + 1) % order.size();
  }
  set_focus(order[next]);
  every_row.reset();
  // A row of a long sidebar or page that the keyboard reaches below the fold
  // is scrolled into view, so the focus never moves where it cannot be seen.
  if (order[next]->is_focused()) reveal(*order[next]);
}

void FrameDriver::reveal(Widget& widget) {
  root_->reveal_descendant(widget);
  // Where it lay may have been estimated (out of view): once measured in
  // view, the next layout brings it wholly into view again.
  revealed_ = &widget;
}

bool FrameDriver::dispatch(const Event& event, Clipboard* clipboard) {
  const NeverWait on_the_loop;
  EventContext context;
  context.scale_factor = scale();
  context.clipboard = clipboard;
  context.now = event.time.value_or(event_time());
  context.last_press = &last_press_;
  context.shown = &shown_;

  if (capture_ && !contains(*root_, capture_)) capture_ = nullptr;
  Widget* focus_before = focused();

  if (is_pointer_event(event) && capture_) {
    capture_->handle_event(event, context);
  } else if (is_keyboard_event(event) && focus_before && focus_before != root_.get()) {
    focus_before->handle_event(event, context);
    if (!context.handled) root_->handle_event(event, context);
  } else {
    root_->handle_event(event, context);
  }

  // When the loop took the press: a question it opens, or a control that
  // comes where the pressed one stood, is what the press brought for as long
  // after that as the program takes to answer one.
  if (context.pressed && last_press_) {
    press_handled_at_ = event_time();
    last_press_->replaced_until = press_handled_at_ + kOpenedByPressWithin;
  }

  if (const auto* key = event.as<KeyDown>(); key && !context.handled && key->key == Key::Tab &&
                                             !key->modifiers.ctrl && !key->modifiers.alt &&
                                             !key->modifiers.super) {
    move_focus(key->modifiers.shift);
    context.handled = true;
    last_press_.reset();
    activated_at_.reset();
  }

  if (context.focus_request) {
    if (context.focus_request != focus_before) {
      last_press_.reset();
      activated_at_.reset();
    }
    set_focus(context.focus_request);
    // A key that moved the focus (arrows in a list) brings what it reached
    // into view, as Tab does.
    if (is_keyboard_event(event) && context.focus_request->is_focused()) {
      reveal(*context.focus_request);
    }
  } else if (const auto* down = event.as<PointerDown>(); down && focus_before) {
    // A press outside the focused widget takes the focus away from it.
    if (contains(*root_, focus_before) && !focus_before->get_rect().contains(down->position)) {
      focus_before->set_focus(false);
    }
  }

  // A release of the button ends any capture; a request made by the same
  // event still wins, so a widget may keep the pointer across clicks.
  if (context.release_pointer_capture || event.is<PointerUp>() || event.is<PointerLeave>()) {
    capture_ = nullptr;
  }
  if (context.pointer_capture_request && !context.release_pointer_capture &&
      contains(*root_, context.pointer_capture_request)) {
    capture_ = context.pointer_capture_request;
  }
  return context.handled;
}

FrameReport FrameDriver::run_frame() {
  // Every step of the frame, the clients' answers among them, is the loop's:
  // a reader it calls answers from what it last read rather than wait.
  const NeverWait on_the_loop;
  FrameReport report = run_frame_steps();
  for (auto& hook : end_hooks_) hook(*root_, report);
  // What this frame drew is on screen about now, after the hooks and just
  // before the window sends it.
  shown_.frame_shown(event_time());
  return report;
}

FrameReport FrameDriver::run_frame_steps() {
  FrameReport report;
  ++frames_;
  // Taken before anything of this frame may replace a page, so the page
  // built in its place gets it back.
  const widget::TreePlace place = widget::TreePlace::capture(*root_);
  hold_open_press();
  sync_and_replay();
  lay_out(place, report);
  draw(report);
  return report;
}

void FrameDriver::hold_open_press() {
  // The person's press that its job has not taken yet (its pane waits for
  // work under way, however long under load): what the job opens when it
  // takes it, in this frame's sync, is still what the press opened.
  const auto* button = dynamic_cast<const widget::Button*>(focused());
  if (button == nullptr || !button->press_held()) return;
  if (last_press_) {
    press_handled_at_ = event_time();
    last_press_->replaced_until = press_handled_at_ + kOpenedByPressWithin;
  } else if (activated_at_) {
    activated_at_ = event_time();
  }
}

void FrameDriver::sync_and_replay() {
  // What the controls recorded (a click since the last frame, a screen
  // reader's activation carried out by a hook) is gathered before a hook or
  // the sync may rebuild the page that holds them: a page rebuilt in this
  // very frame (a device read, a countdown's tick) loses no press.
  replay_.gather(*root_);
  for (auto& hook : hooks_) hook(*root_, document_);
  replay_.gather(*root_);
  root_->sync(document_);
  // A refusal whose control and line the sync no longer found (its page
  // closed) goes, so a page opened again starts without it.
  refusals::sweep();
  // After sync, so a control's own write has landed in the document before
  // its action runs; what the action changes is synced by the next frame.
  replay_follow_up_ = replay_.run(*root_, document_) > 0 || replay_.more_waiting();
  // After the replay: a look a control just chose is drawn in this frame.
  follow_theme_override();
}

void FrameDriver::build_layout(FrameReport& report) {
  // Node ids and registry entries from the old build name widgets that may be gone.
  registry_.clear();
  tree_.clear();
  root_node_ = root_->build_layout(tree_, RenderContext{scale(), kBaseTextSize}, registry_);
  layout_stale_ = false;
  report.layout_built = true;
  revealed_ = nullptr;
  // The scroll containers, whose offsets tell the layout what is in view.
  views_.clear();
  registry_.for_each([this](layout::NodeId node, Widget* widget) {
    if (widget->type_name() != widget::Scrollable::kTypeName) return;
    if (const auto* view = dynamic_cast<const widget::Scrollable*>(widget)) {
      views_.emplace_back(node, view);
    }
  });
}

void FrameDriver::show_views() {
  for (const auto& [node, view] : views_) {
    tree_.set_scroll_offset(node, static_cast<float>(view->offset()));
  }
}

bool FrameDriver::remeasure_changed(FrameReport& report) {
  // Only the leaves whose measurement may have changed (a new text) are
  // measured again; the rest of the tree keeps its answers, and where their
  // sizes stay the same the layout stands as it is.
  const layout::MeasureFunction measure = measuring(false);
  bool any = false;
  registry_.for_each([&](layout::NodeId node, Widget* widget) {
    const auto below = tree_.children(node);
    if (!below || !below->empty() || !widget->layout_needs_measure()) return;
    any = true;
    tree_.remeasure(node, measure);
    report.leaves_measured += tree_.last_counts().measured;
  });
  return any;
}

layout::MeasureFunction FrameDriver::measuring(bool estimate) {
  if (!estimate) {
    return [this](layout::NodeId node, layout::KnownDimensions known,
                  layout::AvailableSize space) -> layout::LayoutSize {
      Widget* widget = registry_.find(node);
      return widget ? widget->measure(known, space, renderer_) : layout::LayoutSize{};
    };
  }
  // Out of a scrolled view a leaf is sized from its font's metrics, unshaped.
  return [this](layout::NodeId node, layout::KnownDimensions known,
                layout::AvailableSize space) -> layout::LayoutSize {
    Widget* widget = registry_.find(node);
    if (widget == nullptr) return {};
    renderer_.set_estimating(true);
    const layout::LayoutSize size = widget->measure(known, space, renderer_);
    renderer_.set_estimating(false);
    return size;
  };
}

void FrameDriver::compute_and_apply(const layout::AvailableSize& available, FrameReport& report) {
  const layout::MeasureFunction measure = measuring(false);
  const layout::MeasureFunction estimate = measuring(true);
  if (auto status = tree_.compute_layout(root_node_, available, measure, estimate); !status) {
    log::warn(kTarget, kModule, "layout failed",
              {{"op", "compute_layout"}, {"error", status.error()}});
  }
  root_->apply_layout(tree_, root_node_, 0.0, 0.0);
  report.layout_computed = true;
  const layout::LayoutTree::ComputeCounts counts = tree_.last_counts();
  report.leaves_measured += counts.measured;
  report.leaves_estimated += counts.estimated;
}

Widget* FrameDriver::rebuild(const widget::TreePlace& place, FrameReport& report) {
  build_layout(report);
  // Widgets built by this layout get the person's place back and show the
  // document's values, and what the panes' first sync wrote, in the frame
  // that first draws them. A sync that replaces widgets in turn is built
  // again, so the layout never names a widget that is gone. Every build,
  // the last one too, gets the place back: a page replaced twice (a change
  // ended, then the reading it caused) would otherwise drop the focus to
  // the window.
  Widget* rested = nullptr;
  for (int settle = 0;; ++settle) {
    if (Widget* passed = place.restore(*root_)) rested = passed;
    if (settle == 2) break;
    root_->sync(document_);
    if (!root_->take_structure_dirty()) break;
    build_layout(report);
  }
  // A question or form that the person's press opened takes the focus on
  // its default answer (a removal's Cancel, a form's first field); one that
  // a client or the device opened leaves it where the person has it.
  std::optional<Instant> pressed = activated_at_;
  if (last_press_ && (!pressed || press_handled_at_ > *pressed)) pressed = press_handled_at_;
  if (pressed && *pressed != opened_by_ && event_time() - *pressed < kOpenedByPressWithin) {
    if (Widget* answer = place.new_answer(*root_)) {
      opened_by_ = *pressed;
      set_focus(answer);
      return answer;
    }
  }
  // A question the rebuilt page asks (a safety test, a confirmation) takes
  // the focus that the page lost on its default answer; a row or card that
  // took it in its control's stead is brought into view.
  if (Widget* now = focused()) return now == rested ? rested : nullptr;
  Widget* answer = widget::default_answer(*root_);
  if (answer != nullptr) set_focus(answer);
  return answer;
}

void FrameDriver::lay_out(const widget::TreePlace& place, FrameReport& report) {
  const Size size = logical_size();
  const layout::AvailableSize available{
      layout::AvailableSpace::definite(static_cast<float>(size.width)),
      layout::AvailableSpace::definite(static_cast<float>(size.height))};
  bool rebuild_now = root_->take_structure_dirty() || layout_stale_ || !root_node_.is_valid();
  // A widget whose structure follows its laid-out size (a shell that turns
  // narrow) reports the change from apply_layout: one more pass settles it
  // within the same frame.
  for (int pass = 0; pass < 2; ++pass) {
    // The focus a build moved, brought into view once laid out.
    Widget* const asked_reveal = revealed_;
    Widget* reveal_built = rebuild_now ? rebuild(place, report) : nullptr;
    // A reveal asked before the build (a long list's row that the focus
    // reached away from the view, built only now) still stands.
    if (rebuild_now && reveal_built == nullptr && asked_reveal != nullptr &&
        contains(*root_, asked_reveal) && asked_reveal->is_focused()) {
      reveal_built = asked_reveal;
    }
    const bool remeasured =
        !rebuild_now && root_->layout_needs_measure() && remeasure_changed(report);
    show_views();
    if (!rebuild_now && remeasured && !tree_.needs_layout(root_node_, available)) {
      // Nothing moved: the widgets that asked take the same layout again.
      root_->apply_layout(tree_, root_node_, 0.0, 0.0);
      report.layout_computed = true;
    } else if (rebuild_now || tree_.needs_layout(root_node_, available)) {
      compute_and_apply(available, report);
      if (reveal_built != nullptr && reveal_built->is_focused()) reveal(*reveal_built);
      // The offsets the layout clamped, or a reveal moved, may show what was
      // only estimated: laid out again, measured, before it is drawn.
      for (int settle = 0; settle < 3; ++settle) {
        if (revealed_ != nullptr) {
          if (revealed_->is_focused() && contains(*root_, revealed_)) {
            root_->reveal_descendant(*revealed_);
          }
          revealed_ = nullptr;
        }
        show_views();
        if (!tree_.needs_layout(root_node_, available)) break;
        compute_and_apply(available, report);
      }
    }
    if (!report.layout_computed || pass == 1) break;
    rebuild_now = root_->take_structure_dirty();
    if (!rebuild_now) break;
  }
  // A reveal that needed no layout has shown what it reveals as laid out.
  revealed_ = nullptr;
  // The line that answers the person's press (a result, a refusal) is seen
  // where it stands: brought into view once laid out.
  if (Widget* answer = press::take_answer(); answer != nullptr && contains(*root_, answer)) {
    root_->reveal_descendant(*answer);
    show_views();
    if (tree_.needs_layout(root_node_, available)) compute_and_apply(available, report);
  }
}

void FrameDriver::draw(FrameReport& report) {
  const Rect window = Rect::from_origin_size({0.0, 0.0}, logical_size());
  // Whether anything may look different: a surface, theme or structure
  // change, or a widget that asks for a redraw (a leaf keeping the
  // contract's defaults always does).
  bool maybe_changed = force_redraw_ || report.layout_built;
  if (!maybe_changed) {
    DamageList asked;
    collect_tree_damage(*root_, asked);
    maybe_changed = !asked.empty();
  }
  if (!maybe_changed) return;

  // The scene is drawn anew and held against the one on screen: only what
  // differs is repainted, and a frame that changed nothing repaints nothing,
  // whatever the widgets answered.
  Scene next;
  shown_.begin_frame();
  DrawContext draw_context{window, scale(), &shown_};
  root_->draw_with_presence(next, Affine::identity(), renderer_, theme_, draw_context);
  DrawContext overlay_context{window, scale(), &shown_};
  root_->draw_overlay(next, Affine::identity(), renderer_, theme_, overlay_context);
  root_->mark_drawn();
  if (force_redraw_) {
    report.damage.push_back(window);
  } else {
    report.damage = scene_damage(scene_, next, window);
  }
  scene_ = std::move(next);
  force_redraw_ = false;
  report.drawn = !report.damage.empty();
}

std::optional<Instant> FrameDriver::next_deadline(Instant now) const {
  if (replay_follow_up_) return now;
  std::optional<Instant> due = root_->next_wake_deadline();
  if (root_->needs_animation_frame()) due = earliest(due, now + kAnimationFrameInterval);
  if (root_->needs_idle_sync()) due = earliest(due, now + kIdleSyncInterval);
  if (replay_.in_flight() > 0) due = earliest(due, now + kReplayPollInterval);
  return due;
}

std::optional<CursorKind> FrameDriver::cursor_at(Point logical) const {
  return cursor_in_tree(*root_, logical.x, logical.y);
}

}  // namespace kalu_ui::frame
