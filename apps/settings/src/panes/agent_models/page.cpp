/*
 * Builds the Agent Models settings page as a widget tree from a PageView. The page is a fixed
 * intro card, then a reading caption, an unavailable card or the local-model cards, and last the
 * hosted-providers section. Buttons are FlagButtons bound to control ids from model.h, so a press
 * sets a trigger in the pane's state rather than acting at once. Which questions and notices
 * appear depends on the view's pending_install, pending_remove and notice_model. AgentModelsPage
 * keeps the provider loaders and store, hands out a providers reader, and in build assembles the
 * ProvidersCard from the view and its drafts_ before handing off to build_page.
 */
#include "panes/agent_models/page.h"

#include <fmt/format.h>

#include <utility>
#include <variant>

#include "actions/agent_models_section.h"
#include "kalu_ui/widget/button.h"
#include "kalu_ui/widget/progress_bar.h"
#include "kalu_ui/widget/support.h"
#include "kalu_ui/widget/text.h"
#include "lib/flag_button.h"
#include "lib/overloaded.h"
#include "lib/question.h"
#include "lib/ui_rows.h"

namespace settings::panes::agent_models {

namespace {

namespace w = kalu_ui::widget;
namespace ph = stored::phase;
namespace acc = stored::accelerator;
using kalu_ui::WidgetBox;
using stored::LocalModelSnapshot;
using ui_rows::WidgetList;

std::string whole_gib(std::uint16_t gib) { return fmt::format("{} GiB", gib); }

// The widget id names the widget, and control names the trigger the press sets; the two are
// separate strings.
WidgetBox flag_button(std::string label, std::string id, std::string_view control) {
  return w::boxed(lib::FlagButton(std::move(label), std::move(id), std::string(control)));
}

WidgetBox one_button(WidgetBox button) {
  WidgetList list;
  list.push_back(std::move(button));
  return ui_rows::button_row(std::move(list));
}

// A missing fraction draws an indeterminate bar, for states where no byte or percent progress is
// known.
WidgetBox bar(std::optional<double> fraction, std::string label) {
  w::ProgressBar progress = fraction ? w::ProgressBar(*fraction) : w::ProgressBar::indeterminate();
  return w::boxed(std::move(progress).with_label(std::move(label)));
}

WidgetBox intro_card() {
  WidgetList rows;
  rows.push_back(
      ui_rows::caption("Models configured here supply inference only. They do not grant an agent "
                       "access to a workspace, app, file, message, or device."));
  rows.push_back(ui_rows::info_row("Local inference", "Loopback-only Kalu model gateway"));
  rows.push_back(ui_rows::info_row("Downloads", "Explicit, pinned, and visible here"));
  return ui_rows::section_card("Private by design", ui_rows::rows_column(std::move(rows)));
}

WidgetBox unavailable_card() {
  return ui_rows::section_card(
      "Local model service unavailable",
      ui_rows::caption("Install or start kalu-model-manager to inspect hardware, install models, "
                       "or manage local model lifecycle. Existing hosted providers remain "
                       "available below."));
}

// Only Available and Error draw a button, and both set kAcceleratorSetupControl, so a retry is the
// same request as a first setup. Queued and Staging show indeterminate bars and no action.
void accelerator_state_rows(WidgetList& rows, const stored::AcceleratorSetupState& status) {
  std::visit(
      lib::Overloaded{
          [&](const acc::Available&) {
            rows.push_back(ui_rows::caption(
                "Kalu found a signed accelerator stack matched to this device. Setup stages a new "
                "immutable system image; it does not install a driver into the running system."));
            rows.push_back(one_button(flag_button(
                "Set up accelerator", "agent-models-accelerator-setup", kAcceleratorSetupControl)));
          },
          [&](const acc::Queued&) {
            rows.push_back(bar(std::nullopt, "Preparing accelerator support"));
            rows.push_back(
                ui_rows::caption("The request is queued. You can leave Settings while Kalu "
                                 "verifies and stages the signed system image."));
          },
          [&](const acc::Staging&) {
            rows.push_back(bar(std::nullopt, "Staging accelerator support"));
            rows.push_back(
                ui_rows::caption("Kalu is building the next boot deployment. The current desktop "
                                 "keeps running normally."));
          },
          [&](const acc::RestartRequired&) {
            rows.push_back(ui_rows::caption(
                "Accelerator support is ready for the next boot. Restart from the system power "
                "menu when convenient; Kalu will verify the booted deployment before calling it "
                "active."));
          },
          [&](const acc::Active&) {
            rows.push_back(ui_rows::caption(
                "The signed accelerator stack is active and local model setup can use it."));
          },
          [&](const acc::Error& error) {
            rows.push_back(ui_rows::caption(error.message));
            rows.push_back(ui_rows::caption(
                "Nothing was installed into the running system. Retry rechecks this device "
                "against the signed hardware policy."));
            rows.push_back(
                one_button(flag_button("Retry accelerator setup", "agent-models-accelerator-retry",
                                       kAcceleratorSetupControl)));
          },
      },
      status);
}

// The card's description comes from accelerator_status_label on the same status, so the heading
// and the rows below cannot disagree.
WidgetBox accelerator_card(const stored::AcceleratorSetup& setup) {
  WidgetList rows;
  rows.push_back(ui_rows::info_row("Signed hardware match", setup.boot_pack_id));
  accelerator_state_rows(rows, setup.status);
  return ui_rows::section_card_with_description("Accelerator support",
                                                accelerator_status_label(setup.status),
                                                ui_rows::rows_column(std::move(rows)));
}

// The accelerator memory and storage rows appear only when the snapshot carries those values; fit,
// memory, accelerator text and reason are always shown.
void hardware_rows(WidgetList& rows, const stored::HardwareRecommendation& hardware) {
  rows.push_back(ui_rows::info_row("Hardware fit", fit_label(hardware.fit)));
  rows.push_back(ui_rows::info_row("System memory", whole_gib(hardware.memory_gib)));
  rows.push_back(ui_rows::info_row("Accelerator", hardware.accelerator));
  if (hardware.accelerator_memory_gib) {
    rows.push_back(
        ui_rows::info_row("Accelerator memory", whole_gib(*hardware.accelerator_memory_gib)));
  }
  if (hardware.free_storage_gib) {
    rows.push_back(ui_rows::info_row("Storage available", whole_gib(*hardware.free_storage_gib)));
  }
  rows.push_back(ui_rows::caption(hardware.reason));
}

// Drawn in place of the setup button while this package's install is pending. Confirm sets
// kLocalConfirmControl and Cancel sets kLocalCancelControl, and these two are the ways out of that
// state.
void licence_rows(WidgetList& rows, const stored::LocalModelPackage& package) {
  rows.push_back(ui_rows::info_row("Download", format_gib(package.download_bytes)));
  rows.push_back(ui_rows::info_row("Storage after install", format_gib(package.installed_bytes)));
  rows.push_back(ui_rows::info_row("Source", package.source));
  rows.push_back(ui_rows::info_row("Pinned revision", package.revision));
  rows.push_back(ui_rows::info_row("License", package.license));
  rows.push_back(ui_rows::caption(
      fmt::format("By continuing, you accept the model license at {}. Kalu downloads the pinned "
                  "snapshot once and keeps inference on this device.",
                  package.license_url)));
  WidgetList buttons;
  buttons.push_back(flag_button("Accept license & download", "agent-models-confirm-install",
                                kLocalConfirmControl));
  buttons.push_back(flag_button("Cancel", "agent-models-cancel-install", kLocalCancelControl));
  rows.push_back(ui_rows::button_row(std::move(buttons)));
}

WidgetBox recommendation_card(const PageView& view) {
  const LocalModelSnapshot& snapshot = view.snapshot;
  WidgetList rows;
  hardware_rows(rows, snapshot.hardware);
  // Without a recommendation, the setup button is a plain disabled Button with its own id, so it
  // is never bound to kLocalSetupControl.
  if (!snapshot.recommendation) {
    rows.push_back(ui_rows::info_row("Recommended model", "Waiting for signed model catalog"));
    rows.push_back(
        ui_rows::caption("Setup stays disabled until the local model service reports a verified, "
                         "immutable model release."));
    rows.push_back(one_button(w::boxed(w::Button("Set up unavailable")
                                           .with_id("agent-models-setup-unavailable")
                                           .with_enabled(false))));
    return ui_rows::section_card_with_description("Recommended for this device",
                                                  "Service unavailable",
                                                  ui_rows::rows_column(std::move(rows)));
  }
  const stored::LocalModelPackage& package = *snapshot.recommendation;
  rows.push_back(ui_rows::info_row("Recommended model", package.name));
  rows.push_back(ui_rows::caption(package.description));
  // The licence terms replace the setup button only when pending_install names this very package.
  // If the recommendation changes to another package, the plain setup button returns.
  if (view.pending_install == package.id) {
    licence_rows(rows, package);
  } else {
    lib::FlagButton setup("Set up on this device", "agent-models-setup-local",
                          std::string(kLocalSetupControl));
    // Setup stays disabled while the hardware is Unsupported, or while an accelerator setup exists
    // that is not yet Active.
    setup.with_enabled(local_setup_enabled(snapshot));
    rows.push_back(one_button(w::boxed(std::move(setup))));
  }
  return ui_rows::section_card_with_description("Recommended for this device",
                                                fit_label(snapshot.hardware.fit),
                                                ui_rows::rows_column(std::move(rows)));
}

void phase_rows(WidgetList& rows, const stored::InstalledLocalModel& model) {
  const std::string& name = model.package.name;
  std::visit(
      lib::Overloaded{
          [&](const ph::Downloading& d) {
            // phase_progress gives nullopt when total_bytes is 0, and value_or(0.0) then draws an
            // empty determinate bar instead of an indeterminate one.
            rows.push_back(bar(phase_progress(model.phase).value_or(0.0),
                               fmt::format("Downloading {}", name)));
            rows.push_back(ui_rows::caption(
                fmt::format("{} of {} downloaded · safe to leave this page",
                            format_gib(d.downloaded_bytes), format_gib(d.total_bytes))));
          },
          [&](const ph::Installing& i) {
            // Unlike downloading, the optional is passed straight through, so an install without a
            // percent shows an indeterminate bar.
            rows.push_back(bar(phase_progress(model.phase), fmt::format("Installing {}", name)));
            rows.push_back(ui_rows::caption(i.message));
          },
          [&](const ph::Ready& r) {
            rows.push_back(ui_rows::caption(
                r.running ? "Available to agents through the local Kalu gateway. Workspace "
                            "permissions still apply to every task."
                          : "Installed and verified. Start it when you want agents to use it; "
                            "stopped models consume no accelerator memory."));
          },
          [&](const ph::Error& e) {
            rows.push_back(ui_rows::caption(e.message));
            rows.push_back(
                ui_rows::caption("Retry resumes verified files where possible. Remove clears this "
                                 "model's local snapshot."));
          },
      },
      model.phase);
}

WidgetBox model_card(const stored::InstalledLocalModel& model, const PageView& view) {
  WidgetList rows;
  const std::string_view phase = phase_label(model.phase);
  rows.push_back(ui_rows::info_row("Status", phase));
  rows.push_back(ui_rows::info_row("Storage", format_gib(model.package.installed_bytes)));
  rows.push_back(ui_rows::info_row("License", model.package.license));
  phase_rows(rows, model);
  // Downloading and Installing yield no actions. Such a card therefore has no button row and,
  // since the question is built inside this block, no removal question either.
  const auto actions = model_actions(model.phase);
  if (!actions.empty()) {
    WidgetList buttons;
    for (const ModelAction action : actions) {
      const bool remove = action == ModelAction::Remove;
      const std::string label(action_label(action));
      // The widget id embeds the sanitised control id: Stop on package "a.b" gives
      // "agent-models-stop-agent_models.local.stop.a_b".
      lib::FlagButton button(label, model_button_id(action, model.package.id),
                             model_control_id(action, model.package.id));
      // Each model's buttons read alike: their names say which model, and
      // the removal deletes its files.
      button.with_name(remove ? fmt::format("Remove {}…", model.package.name)
                              : fmt::format("{} {}", label, model.package.name));
      // Only Remove is styled as dangerous and marked as asking a question; the question itself is
      // drawn below when pending_remove names this model.
      button.with_danger(remove).with_question(remove);
      // Start and Stop carry the change they name: pressed on a model
      // already so, they answer that it is and change nothing.
      if (action == ModelAction::Start || action == ModelAction::Stop) {
        button.with_direction(std::string(action_word(action)));
      }
      buttons.push_back(w::boxed(std::move(button)));
    }
    rows.push_back(ui_rows::button_row(std::move(buttons)));
    // The removal's question, under the model's own buttons.
    if (view.pending_remove == model.package.id) {
      // Each answer button uses one string as both widget id and control id; only the confirming
      // answer is danger-styled.
      const auto answer = [&](bool confirm, std::string label, std::string name) {
        const std::string id = removal_answer_id(confirm, model.package.id);
        auto button = std::make_unique<lib::FlagButton>(std::move(label), id, id);
        button->with_name(std::move(name)).with_danger(confirm);
        return button;
      };
      std::vector<std::unique_ptr<w::Button>> answers;
      answers.push_back(answer(true, "Remove", fmt::format("Remove {}", model.package.name)));
      // The answers list holds only the confirming choice; the cancel button is passed separately
      // as the block's last argument.
      rows.push_back(lib::question_block(
          remove_notice(model.package), std::move(answers),
          answer(false, "Cancel", fmt::format("Cancel, keep {}", model.package.name))));
    }
  }
  // Under the buttons, so that nothing above the one pressed moves.
  if (view.notice && view.notice_model == model.package.id) {
    // The notice appears only in the card whose package id equals notice_model. Failure notices
    // are announced assertively and others politely, with notice_serial passed alongside the
    // level.
    rows.push_back(w::boxed(
        w::Text(*view.notice)
            .with_size(ui_rows::kCaptionSize)
            .with_muted(true)
            .with_wrap(true)
            .with_id(model_notice_id(model.package.id))
            .with_live(view.notice_failed ? kalu_ui::live::kAssertive : kalu_ui::live::kPolite,
                       view.notice_serial)));
  }
  return ui_rows::section_card_with_description(model.package.name, phase,
                                                ui_rows::rows_column(std::move(rows)));
}

// Lets local_cards decide where a notice goes. It is drawn either in the matching model card or in
// a service card at the top, not both. A notice_model naming a model no longer in the snapshot
// sends the notice to the top card.
bool shown_in_model_card(const PageView& view) {
  if (!view.notice_model) return false;
  for (const auto& model : view.snapshot.models) {
    if (model.package.id == *view.notice_model) return true;
  }
  return false;
}

void local_cards(WidgetList& cards, const PageView& view) {
  if (view.notice && !shown_in_model_card(view)) {
    cards.push_back(ui_rows::section_card(
        "Local model service",
        ui_rows::live_caption(*view.notice, view.notice_failed, view.notice_serial)));
  }
  if (view.snapshot.accelerator_setup) {
    cards.push_back(accelerator_card(*view.snapshot.accelerator_setup));
  }
  cards.push_back(recommendation_card(view));
  // An empty model list gets a placeholder card; otherwise the loop adds one card per model in
  // snapshot order.
  if (view.snapshot.models.empty()) {
    cards.push_back(ui_rows::section_card(
        "Models on this device",
        ui_rows::caption("No local models are installed. Setup shows the download, storage, "
                         "source, revision, and license before anything changes.")));
  }
  for (const auto& model : view.snapshot.models) cards.push_back(model_card(model, view));
}

}  // namespace

std::string_view fit_label(stored::HardwareFit fit) {
  switch (fit) {
    case stored::HardwareFit::Excellent:
      return "Excellent fit";
    case stored::HardwareFit::Good:
      return "Good fit";
    case stored::HardwareFit::Tight:
      return "Will run, with limits";
    case stored::HardwareFit::Unsupported:
      return "Not enough memory";
  }
  // Reached only for a value outside the four enumerators, which is then labelled like
  // Unsupported.
  return "Not enough memory";
}

std::string_view phase_label(const stored::LocalModelPhase& phase) {
  return std::visit(
      lib::Overloaded{
          [](const ph::Downloading&) { return std::string_view("Downloading"); },
          [](const ph::Installing&) { return std::string_view("Installing"); },
          [](const ph::Ready& r) { return std::string_view(r.running ? "Running" : "Ready"); },
          [](const ph::Error&) { return std::string_view("Needs attention"); },
      },
      phase);
}

// For Downloading, 512 MiB of 2 GiB gives 0.25, and a zero total gives nullopt instead of dividing
// by zero. For Installing, a percent of 40 gives 0.4, and no percent falls through to nullopt, as
// do Ready and Error.
std::optional<double> phase_progress(const stored::LocalModelPhase& phase) {
  if (const auto* d = std::get_if<ph::Downloading>(&phase)) {
    if (d->total_bytes == 0) return std::nullopt;
    return static_cast<double>(d->downloaded_bytes) / static_cast<double>(d->total_bytes);
  }
  if (const auto* i = std::get_if<ph::Installing>(&phase)) {
    if (i->percent) return static_cast<double>(*i->percent) / 100.0;
  }
  return std::nullopt;
}

std::string_view accelerator_status_label(const stored::AcceleratorSetupState& status) {
  return std::visit(
      lib::Overloaded{
          [](const acc::Available&) { return std::string_view("Ready to set up"); },
          [](const acc::Queued&) { return std::string_view("Queued"); },
          [](const acc::Staging&) { return std::string_view("Staging"); },
          [](const acc::RestartRequired&) { return std::string_view("Restart required"); },
          [](const acc::Active&) { return std::string_view("Active"); },
          [](const acc::Error&) { return std::string_view("Needs attention"); },
      },
      status);
}

// For example, Good fit with an accelerator setup in Staging returns false, while the same fit
// with no accelerator_setup at all returns true.
bool local_setup_enabled(const LocalModelSnapshot& snapshot) {
  if (snapshot.hardware.fit == stored::HardwareFit::Unsupported) return false;
  return !snapshot.accelerator_setup ||
         std::holds_alternative<acc::Active>(snapshot.accelerator_setup->status);
}

std::string model_button_id(ModelAction action, std::string_view package_id) {
  return fmt::format("agent-models-{}-{}", action_word(action),
                     model_control_id(action, package_id));
}

// Unlike control ids, the package id goes in as given, without replacing any characters.
std::string model_notice_id(std::string_view package_id) {
  return fmt::format("agent-models-notice-{}", package_id);
}

WidgetBox build_page(const PageView& view, const ProvidersCard* providers) {
  WidgetList cards;
  cards.push_back(intro_card());
  // Reading takes precedence over service_available, so while a read is in flight neither the
  // unavailable card nor the local cards appear.
  if (view.reading) {
    cards.push_back(ui_rows::caption(kReadingCaption));
  } else if (!view.service_available) {
    cards.push_back(unavailable_card());
  } else {
    local_cards(cards, view);
  }
  // A null providers pointer draws the providers' reading placeholder in place of the section.
  cards.push_back(providers != nullptr ? hosted_providers_section(*providers)
                                       : hosted_providers_reading());
  return ui_rows::sections_column(std::move(cards));
}

AgentModelsPage::AgentModelsPage() : AgentModelsPage(Options{}) {}

// store_ comes from the options when one is given, and from system_provider_store() otherwise.
AgentModelsPage::AgentModelsPage(Options options)
    : load_config_(std::move(options.load_config)),
      key_probe_(std::move(options.key_probe)),
      store_(options.store ? std::move(options.store) : system_provider_store()) {}

// Supplying either load_config or key_probe switches the reader to those callables; the store is
// used only when both are absent. The lambdas capture copies, so the returned reader does not
// refer back to this page object.
std::function<ProvidersRead()> AgentModelsPage::reader() const {
  if (!load_config_ && !key_probe_) {
    return [store = store_] { return read_providers(*store); };
  }
  return [load = load_config_, probe = key_probe_] { return read_providers(load, probe); };
}

WidgetBox AgentModelsPage::build(const PageView& view) {
  // Without provider data, the page is built with the providers placeholder and no ProvidersCard.
  if (view.providers == nullptr) return build_page(view, nullptr);
  const model_provider::ProviderConfig& config = view.providers->config;
  // The section's local part follows the snapshot only while the service
  // answers; the page shows no local button otherwise.
  const kalu_ui::Result<stored::LocalModelSnapshot> snapshot =
      view.service_available && !view.reading
          ? kalu_ui::Result<stored::LocalModelSnapshot>(view.snapshot)
          : std::unexpected(std::string("model service is unavailable"));
  // The section gets the snapshot only under the same condition in which build_page draws the
  // local cards; otherwise it gets an error result.
  const kalu_actions::Resource section = actions::agent_models_resource(config, snapshot);
  // A function-level static empty Question is used when the view carries none; being static, it
  // lives past this call.
  static const lib::Question kNoQuestion;
  // drafts_ is the page's own state and the only part of the card not taken from the view.
  const ProvidersCard card{
      config,
      section,
      drafts_,
      view.providers->keys,
      view.providers->key_warning,
      view.provider_question != nullptr ? *view.provider_question : kNoQuestion,
      view.provider_said};
  return build_page(view, &card);
}

}  // namespace settings::panes::agent_models
