#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "kalu_ui/widget/controls.h"
#include "kalu_ui/widget/support.h"
#include "widget_contract/press.h"

namespace kalu_ui::widget {

// A push button. A button with a click job is published to automation as
// the control resource "kalu.control:<id>" with the action "invoke", so a
// client presses it exactly as a click does. The job states what it came to
// (widget_contract/press.h), so the one type of job a button takes returns
// its `press::Outcome`:
//   boxed(Button("Check for updates").with_id("settings.updates.check")
//             .on_click([this] { return check(); }))
// Whether `label` names the direction of the change its control makes
// ("Pause", "Make standard", "Hide QR", "Disable automatic login"): such a
// button carries that direction (Button::with_direction).
bool names_direction(std::string_view label);

class Button : public BoundControl {
 public:
  static constexpr std::string_view kTypeName = type_names::kButton;
  static constexpr float kTextSize = 14.0f;
  static constexpr float kPaddingX = 16.0f;
  static constexpr float kMinHeight = 36.0f;

  // What a click runs, on the UI thread: its outcome in the words its page
  // shows. A job that would say nothing does not compile.
  using ClickJob = std::move_only_function<press::Outcome()>;

  explicit Button(std::string label);
  Button(Button&&) noexcept = default;
  Button& operator=(Button&&) noexcept = default;

  Button& with_id(std::string id) &;
  Button& with_tooltip(std::string tooltip) &;
  // The words that name the button to a screen reader and to a client (its
  // accessible name, its control's label) where its label alone does not
  // say what it acts on: a repeated "Retry" is "Retry install Llama 3".
  Button& with_name(std::string name) &;
  // Its job's last outcome is told as its own live line (the node's status)
  // rather than by a result line of its page: for a page that has none (a
  // hand-over to another program's window).
  Button& with_own_outcome(bool own = true) &;
  // The change its label names ("pause", "make_admin", "hide"), for a button
  // whose label names the direction of its change (names_direction): its id
  // carries it, so a press read as one direction never lands on the opposite
  // button built in its place, and its job acts in that direction only,
  // answering "already" when its subject is so. A walk over every page holds
  // every such label to one.
  Button& with_direction(std::string direction) &;
  Button& with_enabled(bool enabled) &;
  // The danger look, for destructive actions.
  Button& with_danger(bool danger = true) &;
  // The default answer of the question it stands in (a dialog's Keep, a
  // confirmation's safer choice): it takes the keyboard focus when it
  // appears where the focus was lost (default_answer, focus.h).
  Button& with_default_answer(bool answer = true) &;
  // The answer that dismisses the question it stands in (a Cancel): Escape
  // presses it (cancel_answer, focus.h).
  Button& with_cancel_answer(bool answer = true) &;
  // Its press opens a question before the change it names ("Forget…",
  // "Remove…"): the mark by which a walk over every page finds every
  // question and holds each to being heard, dismissed by Escape and
  // disarmed once its words are gone.
  Button& with_question(bool asks = true) &;
  // At least this size; a label that needs more (a larger text size, a
  // longer translation) widens it rather than running past its edges.
  Button& with_size(float width, float height) &;
  // At least this tall (kMinHeight otherwise).
  Button& with_min_height(float height) &;
  // bind_control_invoke with availability true.
  Button& on_click(ClickJob job) &;
  // A job that receives a value captured now, on every click.
  template <typename V, typename F>
  requires std::is_invocable_r_v<press::Outcome, F&, V&> Button& on_click(F job, V captured) & {
    return on_click(
        ClickJob([j = std::move(job), v = std::move(captured)]() mutable { return j(v); }));
  }
  // Publishes the control resource, binds the button to its "invoke" action
  // and keeps the job; a job bound before is dropped.
  Button& bind_control_invoke(bool available, ClickJob job) &;
  // Ties the button to an action (replacing any earlier binding); none
  // leaves the button as it is. An action marked destructive gives it the
  // danger look. A press of a bound button is that action only, by one
  // road: a click records it for the control replay, and a button that
  // publishes its own control (a job, a deferred job) keeps it published,
  // its "invoke" carrying out the action with the click's arguments; its
  // job no longer runs.
  Button& on_action(std::optional<kalu_actions::ActionBinding> binding) &;
  KALU_UI_RVALUE_BUILDER(Button, with_id)
  KALU_UI_RVALUE_BUILDER(Button, with_tooltip)
  KALU_UI_RVALUE_BUILDER(Button, with_name)
  KALU_UI_RVALUE_BUILDER(Button, with_own_outcome)
  KALU_UI_RVALUE_BUILDER(Button, with_direction)
  KALU_UI_RVALUE_BUILDER(Button, with_enabled)
  KALU_UI_RVALUE_BUILDER(Button, with_danger)
  KALU_UI_RVALUE_BUILDER(Button, with_default_answer)
  KALU_UI_RVALUE_BUILDER(Button, with_cancel_answer)
  KALU_UI_RVALUE_BUILDER(Button, with_question)
  KALU_UI_RVALUE_BUILDER(Button, with_size)
  KALU_UI_RVALUE_BUILDER(Button, with_min_height)
  KALU_UI_RVALUE_BUILDER(Button, on_click)
  KALU_UI_RVALUE_BUILDER(Button, bind_control_invoke)
  KALU_UI_RVALUE_BUILDER(Button, on_action)

  const std::string& label() const { return label_; }
  // The change it carries (with_direction), if any.
  const std::optional<std::string>& direction() const { return direction_; }
  // What names it to a screen reader and a client: `with_name`'s words, else
  // its label.
  const std::string& name() const { return name_ ? *name_ : label_; }
  // Whether it has the danger look (a destructive action).
  bool danger() const { return danger_; }
  // Whether its press opens a question (with_question).
  bool opens_question() const { return question_; }
  void set_label(std::string label);
  void set_enabled(bool enabled);
  // Runs the click as a user's click does: the job (or the hand-on of a
  // deferred one), then the recorded invocation. Nothing happens while the
  // button is not enabled.
  void click();
  // A press handed on to a job that has not taken it yet (its pane waits
  // for work under way): what the job opens once it takes the press (a
  // question) is still what the press opened, however long it waited.
  virtual bool press_held() const { return false; }

  std::string_view type_name() const override { return kTypeName; }
  void set_interaction_environment(InteractionEnvironment environment) override;
  layout::LayoutSize measure(layout::KnownDimensions known, layout::AvailableSize available,
                             text::TextRenderer& renderer) override;
  bool adjust_layout_style(layout::Style& style) override;
  bool adjust_layout_with_measure(layout::Style& style, layout::LayoutSize measured) override;
  void draw(Scene& scene, const Affine& transform, text::TextRenderer& renderer, const Theme& theme,
            DrawContext& context) override;
  void handle_event(const Event& event, EventContext& context) override;
  ActionIdSet resource_operation_handlers() const override;
  std::optional<std::string> id() const override { return id_; }
  std::optional<CursorKind> cursor_icon_at(double x, double y) const override;
  std::optional<std::string> tooltip() const override { return tooltip_; }
  void set_focus(bool focused) override;
  std::optional<WidgetPlace> place() const override { return press_.place(); }
  void take_place(const WidgetPlace& place) override { press_.take_place(place); }
  std::optional<AccessibilityNode> accessibility() const override;
  bool perform_action(const SemanticAction& action,
                      const kalu_actions::ActionContext& context) override;
  bool is_enabled() const override { return control_enabled(); }
  bool has_action_control_bindings() const override { return binding().has_value(); }
  std::optional<PresenceKey> presence_key() const override;
  std::vector<kalu_actions::Resource> resources(const doc::Document& document) const override;
  // Presses the button for "kalu.ui.control.invoke" whose payload is this
  // button's id (a JSON string); a disabled button rejects it. The plain
  // invoke keeps the provided routing (a leaf handles nothing there), so the
  // press arrives through a start, whose fallback is this answer.
  ResourceInvokeResult invoke_resource_operation_v2(OperationKind kind, std::string_view action_id,
                                                    Payload payload,
                                                    ResourceOperationContext& context) override;
  // A client's press ("kalu.control:<id>" invoked) answers what the job
  // came to (widget_contract/press.h): its sentence, a refusal or a failure
  // as rejected; `Accepted` under the operation id when the job runs later
  // (bind_deferred_job), polled until the job reports.
  DeviceLocalOutcome start_resource_operation(const ResourceOperationId& operation_id,
                                              OperationKind kind, std::string_view action_id,
                                              Payload payload,
                                              ResourceOperationContext& context) override;
  void apply_layout(const layout::LayoutTree& tree, layout::NodeId node, double origin_x,
                    double origin_y) override;
  bool needs_redraw() const override { return redraw_requested(); }
  bool is_layout_dirty() const override { return layout_dirty_ || is_zero_rect(rect_); }

 protected:
  // Publishes the control for a button whose click only hands the press on
  // (`hand_on`) to a job that runs later, at its pane's next sync, and
  // reports under `press_job_key` (press::report); a job bound before is
  // dropped.
  Button& bind_deferred_job(bool available = true) &;
  virtual void hand_on() {}
  bool defers_job() const { return deferred_; }
  virtual std::string press_job_key() const { return id_.value_or(std::string()); }
  layout::Style leaf_style() const override;
  bool shows_own_label() const override { return true; }

 private:
  bool addressed(OperationKind kind, std::string_view action_id, Payload payload) const;
  // Bound to an action other than its own control (on_action).
  bool bound_to_action() const;
  // Runs the job (or hands the press on); what it said, kept when the
  // button words its own outcome.
  std::optional<press::Outcome> run_job();
  // Runs the job for a client's press; what it said.
  std::optional<press::Outcome> press_now();
  void rebind_control_invoke();
  bool apply_fixed_size(layout::Style& style) const;

  std::optional<std::string> tooltip_;
  std::optional<std::string> name_;
  std::optional<std::string> direction_;
  bool own_outcome_ = false;
  std::optional<press::Outcome> said_;
  bool danger_ = false;
  bool question_ = false;
  std::optional<layout::LayoutSize> fixed_size_;
  float min_height_ = kMinHeight;
  std::optional<ClickJob> job_;
  bool deferred_ = false;
  // The binding is the control resource of bind_control_invoke, rebuilt
  // when the id or label changes.
  bool control_invoke_ = false;
  bool control_available_ = true;
  InteractionEnvironment environment_;
  detail::PressTracker press_;
  bool layout_dirty_ = true;
};

}  // namespace kalu_ui::widget
