// The Agent Models page in the headless harness: its words, the cards by
// the pane's state, the hosted providers card, and renders to look at. Its
// provider jobs, which the pane runs, are in pane_page_test.cpp.

#include "panes/agent_models/page.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kalu_ui/widget/progress_bar.h"
#include "kalu_ui/widget/text_input.h"
#include "model_provider/gateway.h"
#include "panes/agent_models/tests/page_fixture.h"

namespace settings::panes::agent_models {
namespace {

using namespace testing;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;
using ::testing::Not;
namespace acc = stored::accelerator;

// Checks the pure wording helpers on their own, without building a page: byte sizes, phase labels
// and progress, accelerator states and hardware fit.
TEST(AgentModelsWords, GibPhasesProgressAndAccelerator) {
  // 1'610'612'736 is 1.5 × 2^30, so the helper divides by 2^30 and keeps one decimal place.
  EXPECT_EQ(format_gib(1'610'612'736), "1.5 GiB");
  // Zero bytes still gets one decimal place rather than an empty or bare "0".
  EXPECT_EQ(format_gib(0), "0.0 GiB");

  // One phase with the label the page shows for it and the fraction its bar gets; nullopt means
  // the phase gives no fraction.
  struct PhaseCase {
    stored::LocalModelPhase phase;
    std::string_view label;
    std::optional<double> progress;
  };
  // Downloading{1, 4} gives 1/4 = 0.25, so the fraction is bytes done over total; a zero total
  // gives no fraction instead of dividing by zero. Installing carries a percent, so 40 gives 0.4,
  // and no percent gives no fraction. Ready is "Running" only when its first field is true.
  const std::vector<PhaseCase> phases = {
      {ph::Downloading{1, 4}, "Downloading", 0.25},
      {ph::Downloading{0, 0}, "Downloading", std::nullopt},
      {ph::Installing{40, "Unpacking"}, "Installing", 0.4},
      {ph::Installing{std::nullopt, "Verifying"}, "Installing", std::nullopt},
      {ph::Ready{false, std::nullopt}, "Ready", std::nullopt},
      {ph::Ready{true, std::nullopt}, "Running", std::nullopt},
      {ph::Error{"x"}, "Needs attention", std::nullopt},
  };
  for (const auto& c : phases) {
    EXPECT_EQ(phase_label(c.phase), c.label);
    EXPECT_EQ(phase_progress(c.phase), c.progress) << c.label;
  }

  // Every accelerator setup state has its own label; an error reads the same "Needs attention" as
  // a model in error.
  const std::vector<std::pair<stored::AcceleratorSetupState, std::string_view>> states = {
      {acc::Available{}, "Ready to set up"},
      {acc::Queued{}, "Queued"},
      {acc::Staging{}, "Staging"},
      {acc::RestartRequired{}, "Restart required"},
      {acc::Active{}, "Active"},
      {acc::Error{"x"}, "Needs attention"},
  };
  for (const auto& [state, label] : states) EXPECT_EQ(accelerator_status_label(state), label);

  // Unsupported hardware is worded as a memory shortfall, and Tight still says the model will run.
  EXPECT_EQ(fit_label(stored::HardwareFit::Excellent), "Excellent fit");
  EXPECT_EQ(fit_label(stored::HardwareFit::Good), "Good fit");
  EXPECT_EQ(fit_label(stored::HardwareFit::Tight), "Will run, with limits");
  EXPECT_EQ(fit_label(stored::HardwareFit::Unsupported), "Not enough memory");
}

// Each test starts from the full snapshot in PaneState and a configuration folder of its own.
class AgentModelsPageTest : public ::testing::Test {
 protected:
  // The page as the pane shows it once its worker read the providers.
  kalu_ui::harness::Harness& show() {
    // The previous harness and the page it holds are destroyed before the providers are read again
    // and a new page is built.
    harness_.reset();
    // reader() returns a callable; calling it here does the configuration read the pane's worker
    // would do, so build() only formats what it is handed.
    state_.providers = page_.reader()();
    // A 6000-pixel height lets the whole page lay out in one viewport, so rect_of and find reach
    // every card.
    harness_.emplace(page_.build(state_.view()), kalu_ui::harness::Options::sized({1280, 6000}));
    // One frame lays the page out; find, rect_of and click_id rely on it.
    harness_->frame();
    return *harness_;
  }
  // Only valid after show() or an emplace, because harness_ is empty until then.
  kalu_ui::Widget& root() { return harness_->root(); }
  // Null when no widget has the id or the widget is not a Button, so tests that expect a button
  // check for null first.
  const w::Button* button(std::string_view id) {
    return dynamic_cast<const w::Button*>(harness_->find(id));
  }

  // Declared first, so the configuration folder exists before the page is built and is torn down
  // last, after harness_ and page_.
  ConfigHome home_;
  PaneState state_;
  AgentModelsPage page_;
  std::optional<kalu_ui::harness::Harness> harness_;
};

TEST_F(AgentModelsPageTest, TheNormalPageShowsEveryCardInOrder) {
  show();
  // The local cards come before the hosted providers card, and the installed models keep the
  // snapshot's order.
  EXPECT_THAT(card_titles(root()),
              ElementsAre("Private by design", "Accelerator support", "Recommended for this device",
                          "Lumen 8B Instruct", "Lumen 1B", "Lumen 3B Instruct", "Model 7B",
                          "Hosted and compatible providers"));
  const auto texts = page_texts(root());
  // Byte sizes are built from the snapshot, e.g. Downloading{3 GiB, 4 GiB} reads "3.0 GiB of 4.0
  // GiB downloaded"; the error model offers "Retry install" and the running one "Stop".
  EXPECT_THAT(texts, IsSupersetOf({"Ready to set up", "Good fit", "16 GiB", "8 GiB", "120 GiB",
                                   "3.0 GiB of 4.0 GiB downloaded · safe to leave this page",
                                   "Verifying the signature", "Running", "Needs attention",
                                   "Retry install", "Remove…", "Stop"}));
  // Accelerator support is not active yet, so local setup waits for it.
  EXPECT_FALSE(button("agent-models-setup-local")->is_enabled());
  // The accelerator's setup button stays usable while it waits in Available.
  EXPECT_TRUE(button("agent-models-accelerator-setup")->is_enabled());
}

// A model's sentence stands in its card under its buttons; one about a model
// no longer listed falls back to the service card.
TEST_F(AgentModelsPageTest, AModelsNoticeStandsInItsCardUnderItsButtons) {
  // A notice tied to a model that is listed goes into that model's card, and no separate service
  // card is added.
  state_.notice = "Stop failed: the service is busy";
  state_.notice_model = "lumen-3b-instruct";
  show();
  EXPECT_THAT(card_titles(root()), Not(Contains("Local model service")));
  const auto said = harness_->rect_of(model_notice_id("lumen-3b-instruct"));
  const auto stop = harness_->rect_of(model_button_id(ModelAction::Stop, "lumen-3b-instruct"));
  const auto next_card = harness_->rect_of(model_button_id(ModelAction::Retry, "org/model-7b"));
  ASSERT_TRUE(said && stop && next_card);
  // The notice starts at or below the Stop button's bottom edge and ends before the next model's
  // Retry button, so it sits inside its own card.
  EXPECT_GE(said->y0, stop->y1);
  EXPECT_LT(said->y1, next_card->y0);

  // "gone-model" is not in the snapshot, so the same notice is shown in the "Local model service"
  // card instead.
  state_.notice_model = "gone-model";
  show();
  EXPECT_THAT(card_titles(root()), Contains("Local model service"));
  EXPECT_TRUE(has_text(root(), *state_.notice));
}

TEST_F(AgentModelsPageTest, ProgressBarsFollowThePhase) {
  // Three phases that each give a different bar: a zero-total download, an install with no
  // percent, and one with 30.
  state_.snapshot.models = {installed("a", "A", ph::Downloading{0, 0}),
                            installed("b", "B", ph::Installing{std::nullopt, "Verifying"}),
                            installed("c", "C", ph::Installing{30, "Unpacking"})};
  show();
  std::vector<std::optional<double>> bars;
  for (auto* widget : kalu_ui::frame::collect(root(), [](const kalu_ui::Widget& w) {
         return dynamic_cast<const w::ProgressBar*>(&w) != nullptr;
       })) {
    bars.push_back(static_cast<w::ProgressBar*>(widget)->fraction());
  }
  // Here the zero-total download draws a 0.0 bar, even though phase_progress gives it no fraction;
  // the install with no percent gets an indeterminate bar, and 30 becomes 0.3.
  EXPECT_THAT(bars, ElementsAre(0.0, std::nullopt, 0.3));
  // The byte line still shows for a zero total, as "0.0 GiB of 0.0 GiB".
  EXPECT_TRUE(has_text(root(), "0.0 GiB of 0.0 GiB downloaded · safe to leave this page"));
}

TEST_F(AgentModelsPageTest, LocalSetupIsOfferedOnlyWhenTheDeviceCanTakeIt) {
  struct Case {
    const char* what;
    stored::HardwareFit fit;
    std::optional<stored::AcceleratorSetupState> accelerator;
    bool enabled;
  };
  // Setup is enabled when memory suffices and the accelerator is either not needed or Active;
  // Tight memory alone does not block it, and any setup still in progress does.
  const std::vector<Case> cases = {
      {"no accelerator setup", stored::HardwareFit::Tight, std::nullopt, true},
      {"staging", stored::HardwareFit::Excellent, acc::Staging{}, false},
      {"queued", stored::HardwareFit::Good, acc::Queued{}, false},
      {"restart required", stored::HardwareFit::Good, acc::RestartRequired{}, false},
      {"active", stored::HardwareFit::Good, acc::Active{}, true},
      {"not enough memory", stored::HardwareFit::Unsupported, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    state_.snapshot.hardware.fit = c.fit;
    // Reset each time round, since state_ is shared across cases and a previous case's accelerator
    // would otherwise carry over.
    state_.snapshot.accelerator_setup.reset();
    if (c.accelerator)
      state_.snapshot.accelerator_setup = stored::AcceleratorSetup{"pack", *c.accelerator};
    show();
    ASSERT_NE(button("agent-models-setup-local"), nullptr);
    EXPECT_EQ(button("agent-models-setup-local")->is_enabled(), c.enabled);
    // The accelerator card appears only when the snapshot has an accelerator setup.
    EXPECT_EQ(has_text(root(), "Accelerator support"), c.accelerator.has_value());
  }
}

TEST_F(AgentModelsPageTest, ModelButtonsWriteTheirControls) {
  // In the control id the "/" and "-" of the model id both become "_", after the
  // "agent_models.local.start." prefix.
  EXPECT_EQ(model_control_id(ModelAction::Start, "org/model-7b"),
            "agent_models.local.start.org_model_7b");
  // The button id is the action's "agent-models-start-" prefix followed by the whole control id.
  EXPECT_EQ(model_button_id(ModelAction::Start, "org/model-7b"),
            "agent-models-start-agent_models.local.start.org_model_7b");
  state_.snapshot.models = {installed("org/model-7b", "Model 7B", ph::Ready{})};
  // A pending removal adds its confirm and cancel buttons under the model's own buttons.
  state_.pending_remove = "org/model-7b";
  show();
  ASSERT_NE(button("agent-models-start-agent_models.local.start.org_model_7b"), nullptr);
  // The removal's question stands under the buttons, with its answers.
  EXPECT_EQ(button("agent-models-remove-agent_models.local.remove.org_model_7b")->label(),
            "Remove…");
  EXPECT_EQ(button("agent_models.local.remove_confirm.org_model_7b")->label(), "Remove");
  EXPECT_EQ(button("agent_models.local.remove_cancel.org_model_7b")->label(), "Cancel");
  // click_id is false when no clickable widget has the id, hence ASSERT.
  ASSERT_TRUE(harness_->click_id("agent-models-start-agent_models.local.start.org_model_7b"));
  // Two frames are run so the click's binding has been written into the document before it is
  // read.
  harness_->frames(2);
  EXPECT_EQ(
      harness_->document().read_bool(kalu_ui::doc::kRoot, "agent_models.local.start.org_model_7b"),
      true);
}

TEST_F(AgentModelsPageTest, TheLicenceStepShowsWhatWillBeDownloaded) {
  // A pending install replaces the setup step with the licence step for that package.
  state_.pending_install = "lumen-8b-instruct";
  show();
  // 4 GiB + GiB/2 prints as "4.5 GiB" for the download and 9 GiB as "9.0 GiB" once installed; the
  // sentence names the license URL from the package.
  EXPECT_THAT(page_texts(root()),
              IsSupersetOf({"4.5 GiB", "9.0 GiB", "models.kalu.example/lumen", "2025.03.2",
                            "By continuing, you accept the model license at "
                            "https://models.kalu.example/lumen/LICENSE. Kalu downloads the pinned "
                            "snapshot once and keeps inference on this device.",
                            "Accept license & download", "Cancel"}));
  // The setup button is gone while the licence question is open.
  EXPECT_EQ(button("agent-models-setup-local"), nullptr);
}

TEST_F(AgentModelsPageTest, UnavailableReadingAndEmptyLayouts) {
  state_.service_available = false;
  state_.notice = "model service is unavailable: gone";
  show();
  // The pane still holds the last list; the page shows none of it.
  EXPECT_THAT(card_titles(root()),
              ElementsAre("Private by design", "Local model service unavailable",
                          "Hosted and compatible providers"));
  // The unavailable card carries its own wording; the raw notice text is not shown.
  EXPECT_FALSE(has_text(root(), *state_.notice));

  // service_available is still false here; while reading, only the two cards that do not depend on
  // the service are shown.
  state_.reading = true;
  show();
  EXPECT_TRUE(has_text(root(), "Reading the local model service…"));
  EXPECT_THAT(card_titles(root()),
              ElementsAre("Private by design", "Hosted and compatible providers"));

  // Starts again from a fresh full snapshot, then empties it to get the empty layouts.
  state_ = PaneState{};
  state_.snapshot.models.clear();
  state_.snapshot.recommendation.reset();
  state_.snapshot.accelerator_setup.reset();
  state_.notice = "Provider details saved.";
  show();
  EXPECT_THAT(card_titles(root()),
              ElementsAre("Private by design", "Local model service", "Recommended for this device",
                          "Models on this device", "Hosted and compatible providers"));
  // With no recommendation the catalog is said to be awaited, and with no models the setup button
  // reads as unavailable.
  EXPECT_THAT(page_texts(root()),
              IsSupersetOf({"Provider details saved.", "Waiting for signed model catalog",
                            "Service unavailable", "Set up unavailable"}));
  EXPECT_FALSE(button("agent-models-setup-unavailable")->is_enabled());
}

TEST_F(AgentModelsPageTest, HostedProvidersLeaveTheLocalProfileOutAndOfferDefaultsByModel) {
  // The local vLLM profile is saved with the hosted ones but must not get a hosted card or a label
  // field.
  auto local = model_provider::ProviderProfile::local_vllm();
  local.label = "Local gateway";
  local.model = "m";
  home_.save(
      {local, hosted("team", "Team", "claude-x"), hosted("spare", "Spare", std::nullopt),
       hosted("other", "Other", "gpt-y", model_provider::ProviderProtocol::kOpenAiCompatible)},
      "team");
  show();
  EXPECT_FALSE(has_text(root(), "Local gateway"));
  EXPECT_EQ(harness_->find("agent-models-label-local-vllm"), nullptr);
  // "team" is the saved default, so its button reads as the current default; "spare" has no model,
  // so it gets no default button at all.
  EXPECT_EQ(button("agent-models-default-team")->label(), "Default for new tasks");
  EXPECT_EQ(button("agent-models-default-other")->label(), "Use by default");
  EXPECT_EQ(button("agent-models-default-spare"), nullptr);
  // Each carries the change its label names, in its id and its binding.
  EXPECT_EQ(button("agent-models-use-openai-compatible-team")->label(),
            "Use OpenAI-compatible protocol");
  EXPECT_EQ(button("agent-models-use-openai-compatible-team")->direction(),
            "use-openai-compatible");
  EXPECT_EQ(button("agent-models-use-anthropic-other")->label(), "Use Anthropic protocol");
  EXPECT_EQ(button("agent-models-disable-team")->label(), "Disable");
  EXPECT_EQ(button("agent-models-disable-team")->binding()->action, "disable");
  // The protocol is switched by a button that names the target protocol; there is no general
  // protocol button.
  EXPECT_EQ(button("agent-models-protocol-team"), nullptr);
  // Each is bound to the section's action, built from the configuration.
  for (const char* id : {"agent-models-add-anthropic", "agent-models-add-openai",
                         "agent-models-use-openai-compatible-team", "agent-models-disable-team",
                         "agent-models-default-team"}) {
    EXPECT_TRUE(button(id)->is_enabled()) << id;
  }
  // The removals ask first; no answer shows without its question.
  for (const char* id : {"agent-models-remove-provider-team", "agent-models-remove-api-key-team"}) {
    // Removal buttons open a question rather than acting at once.
    EXPECT_TRUE(button(id)->opens_question()) << id;
  }
  // The confirm buttons exist only once their question is open, which no click has done here.
  EXPECT_EQ(button("agent-models-confirm-remove-provider-team"), nullptr);
  EXPECT_EQ(button("agent-models-confirm-remove-api-key-team"), nullptr);
  EXPECT_TRUE(has_text(root(), "No API key stored."));
}

TEST_F(AgentModelsPageTest, AButtonTheSectionDoesNotOfferIsDisabled) {
  const kalu_actions::Resource empty;
  // An empty Resource offers no actions, so a button bound to "disable" comes out disabled.
  auto box = provider_action_button(empty, "b", "Disable", "team", "disable");
  EXPECT_FALSE(box->is_enabled());
}

TEST_F(AgentModelsPageTest, ValidationErrorsAreCaptioned) {
  auto compat =
      hosted("c", "Compat", std::nullopt, model_provider::ProviderProtocol::kOpenAiCompatible);
  // An OpenAI-compatible provider with an empty endpoint fails validation when the configuration
  // is read.
  compat.endpoint.clear();
  home_.save({compat});
  show();
  // The caption names the provider by its label, not its id.
  EXPECT_TRUE(has_text(root(), "Provider configuration: Compat has no endpoint"));
}

// The card says it is reading until the pane's worker read the providers,
// and names the file when it cannot be read.
TEST_F(AgentModelsPageTest, TheProvidersCardSaysItReadsAndNamesAFileThatDoesNotRead) {
  // Built without calling the reader, so state_.providers is still nullopt and the card shows its
  // reading caption and no add buttons.
  harness_.emplace(page_.build(state_.view()), kalu_ui::harness::Options::sized({1280, 6000}));
  harness_->frame();
  EXPECT_TRUE(has_text(root(), std::string(kProvidersReadingCaption)));
  EXPECT_EQ(harness_->find("agent-models-add-anthropic"), nullptr);
  const auto file = model_provider::config_file();
  ASSERT_TRUE(file);
  std::filesystem::create_directories(file->parent_path());
  // Invalid JSON written where the configuration file lives, so the next read fails.
  std::ofstream(*file) << "{ not json";
  show();
  EXPECT_FALSE(has_text(root(), std::string(kProvidersReadingCaption)));
  // Only the start of the message is compared: the reason after "(" comes from the parser.
  const std::string named = file->string() + " could not be read (";
  EXPECT_TRUE(std::ranges::any_of(page_texts(root()), [&](const std::string& text) {
    return text.starts_with(named);
  })) << ::testing::PrintToString(page_texts(root()));
}

// A vault that cannot be read may hold a key: the page does not say that
// there is none.
TEST_F(AgentModelsPageTest, AnUnreadableVaultIsNoMissingKey) {
  home_.save({hosted("team", "Team", "claude-x")});
  const auto vault = kalu_model_gateway::vault_file();
  ASSERT_TRUE(vault);
  std::filesystem::create_directories(vault->parent_path());
  // The read then fails because the path holds a directory, not because the vault is missing.
  std::filesystem::create_directory(*vault);  // a directory in the vault's place
  show();
  // An unknown key state must not be reported as no key; the page words it as not known.
  EXPECT_FALSE(has_text(root(), "No API key stored."));
  EXPECT_TRUE(has_text(root(),
                       "Whether an API key is stored is not known: credential vault could not be "
                       "read: could not read " +
                           vault->string() + ": not a regular file (a directory)."));
  std::filesystem::remove(*vault);
}

// A vault key that others may read is said on the page, as External Accounts
// says it of its own.
TEST_F(AgentModelsPageTest, AVaultKeyOpenToOthersIsSaid) {
  home_.save({hosted("team", "Team", "claude-x")});
  // Saving a key creates the vault and its vault.key beside the vault file.
  ASSERT_TRUE(
      kalu_model_gateway::set_api_key("team", kalu_ui::secret::SecretText::copy_of("sk-1")));
  const std::filesystem::path key = kalu_model_gateway::vault_file()->parent_path() / "vault.key";
  // Adding others_read to a key that is 0600 gives 0604, the mode the message quotes.
  std::filesystem::permissions(key, std::filesystem::perms::others_read,
                               std::filesystem::perm_options::add);
  show();
  EXPECT_TRUE(has_text(root(), "Saved API keys are at risk: the vault key " + key.string() +
                                   " can be read or changed by other users (mode 0604); only its "
                                   "owner should have access to it (chmod 600)"));
}

TEST_F(AgentModelsPageTest, Renders) {
  // The output directory comes from a compile-time macro; each render is written there under its
  // own name.
  const std::string dir = SETTINGS_TEST_ARTIFACTS;
  home_.save({hosted("team", "Team Anthropic", "claude-x"),
              hosted("lab", "Lab gateway", std::nullopt,
                     model_provider::ProviderProtocol::kOpenAiCompatible)},
             "team");
  // Same steps as show(), but with the given height and two frames, so the layout has settled
  // before the PNG is drawn.
  auto render = [&](const std::string& name, double height) {
    harness_.reset();
    state_.providers = page_.reader()();
    harness_.emplace(page_.build(state_.view()), kalu_ui::harness::Options::sized({1280, height}));
    harness_->frames(2);
    EXPECT_TRUE(harness_->render_png(dir + "/" + name)) << name;
  };
  render("agent_models.png", 3400);
  // State carries over between renders: the licence render has no models, and the unavailable
  // render keeps that and the pending install.
  state_.pending_install = "lumen-8b-instruct";
  state_.snapshot.models.clear();
  render("agent_models_licence.png", 2200);
  state_.service_available = false;
  render("agent_models_unavailable.png", 1400);
}

}  // namespace
}  // namespace settings::panes::agent_models
