// The Agent Models pane with its page: the local provider profile kept in
// step on the worker after every snapshot read, never on the UI thread; the
// page built from the pane's state; the provider card's jobs run on the
// pane's worker, their sentence shown as the pane's notice and in the
// provider's block, the API key kept out of everything outward.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kalu_ui/widget/text_input.h"
#include "model_provider/gateway.h"
#include "panes/agent_models/tests/pane_page_rig.h"

namespace settings::panes::agent_models {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using testing::has_text;
using testing::hosted;
using ::testing::IsEmpty;
using ::testing::Not;
namespace w = kalu_ui::widget;

// What the pane handed to the local profile sync, and on which thread.
struct ProfileCalls {
  void record(std::span<const stored::InstalledLocalModel> models) {
    std::lock_guard lock(mutex);
    threads.push_back(std::this_thread::get_id());
    model_counts.push_back(models.size());
  }
  std::vector<std::size_t> counts() {
    std::lock_guard lock(mutex);
    return model_counts;
  }
  std::mutex mutex;
  std::vector<std::thread::id> threads;
  std::vector<std::size_t> model_counts;
};

class AgentModelsPanePageTest : public ::testing::Test {
 protected:
  ~AgentModelsPanePageTest() override {
    EXPECT_TRUE(t_.settle());
    std::lock_guard lock(calls_->mutex);
    EXPECT_THAT(calls_->threads, Not(Contains(std::this_thread::get_id())));
    EXPECT_THAT(t_.store->on_watched(), IsEmpty());
  }

  std::string text_of(std::string_view id) {
    const auto* field = dynamic_cast<const w::TextInput*>(t_.harness->find(id));
    return field == nullptr ? std::string("(none)") : field->text();
  }
  void type_into(std::string_view id, std::string_view text) {
    ASSERT_TRUE(t_.harness->click_id(id));
    t_.harness->key(kalu_ui::Key::End);
    t_.harness->type_text(text);
    t_.harness->frames(2);
  }
  // Clicks the button and waits for its job's end.
  void click(std::string_view id) {
    ASSERT_TRUE(t_.harness->click_id(id));
    // The button writes its flag, the pane takes it and starts the job.
    t_.harness->frames(2);
    ASSERT_TRUE(t_.settle());
  }
  model_provider::ProviderProfile stored(std::string_view id) {
    const auto config = model_provider::ProviderConfig::load();
    const auto* profile = config.find(id);
    EXPECT_NE(profile, nullptr) << id;
    return profile ? *profile : model_provider::ProviderProfile{};
  }

  std::shared_ptr<ProfileCalls> calls_ = std::make_shared<ProfileCalls>();
  testing::PanePageRig t_{[calls = calls_](std::span<const stored::InstalledLocalModel> models) {
    calls->record(models);
  }};
};

TEST_F(AgentModelsPanePageTest, EverySnapshotReadUpdatesTheLocalProfileOnTheWorker) {
  ASSERT_TRUE(t_.settle());
  EXPECT_THAT(calls_->counts(), ElementsAre(4u));
  EXPECT_THAT(testing::card_titles(t_.harness->root()),
              Contains("Hosted and compatible providers"));
  EXPECT_TRUE(has_text(t_.harness->root(), "Lumen 3B Instruct"));

  ASSERT_TRUE(t_.pane->refresh());
  ASSERT_TRUE(t_.settle());
  EXPECT_THAT(calls_->counts(), ElementsAre(4u, 4u));

  // A read that fails leaves the profile alone and the page unavailable.
  t_.backend->edit([](testing::FakeBackend& b) { b.snapshot_ = kalu_ui::fail("gone"); });
  ASSERT_TRUE(t_.pane->refresh());
  ASSERT_TRUE(t_.settle());
  EXPECT_THAT(calls_->counts(), ElementsAre(4u, 4u));
  EXPECT_TRUE(has_text(t_.harness->root(), "Local model service unavailable"));
}

TEST_F(AgentModelsPanePageTest, AProviderJobsSentenceShowsAsTheNotice) {
  ASSERT_TRUE(t_.settle());
  EXPECT_FALSE(has_text(t_.harness->root(), "Local model service"));
  t_.status->publish(std::string("Provider details saved."));
  t_.harness->frames(2);
  EXPECT_TRUE(has_text(t_.harness->root(), "Provider details saved."));
}

TEST_F(AgentModelsPanePageTest, ATypedLabelSurvivesARebuildAndIsSavedByItsJob) {
  t_.home.save({hosted("team", "Team", "claude-x")});
  ASSERT_TRUE(t_.show_providers());
  type_into("agent-models-label-team", " Research");
  ASSERT_TRUE(t_.show_providers());  // read again and rebuilt
  EXPECT_EQ(text_of("agent-models-label-team"), "Team Research");
  click("agent-models-save-provider-team");
  EXPECT_EQ(t_.said(), "Provider details saved.");
  EXPECT_EQ(stored("team").label, "Team Research");
  // Saved again as it stands: nothing to write.
  click("agent-models-save-provider-team");
  EXPECT_EQ(t_.said(), "The details of Team Research are already saved.");
}

// A client's change of the details reaches every field the person has not
// typed into, and "Save details" writes the person's edit over the newest
// stored values, never the older ones the page was built with.
TEST_F(AgentModelsPanePageTest, DetailsFollowTheStoreAndSaveWritesOnlyTheEdit) {
  t_.home.save({hosted("team", "Team", "claude-x")});
  ASSERT_TRUE(t_.show_providers());
  type_into("agent-models-model-team", "-2");
  auto changed = hosted("team", "Team Lab", "claude-x");
  changed.endpoint = "https://lab.example.com/v1";
  t_.home.save({changed});
  ASSERT_TRUE(t_.show_providers());
  EXPECT_EQ(text_of("agent-models-label-team"), "Team Lab");
  EXPECT_EQ(text_of("agent-models-url-team"), "https://lab.example.com/v1");
  EXPECT_EQ(text_of("agent-models-model-team"), "claude-x-2");

  // Changed once more while this page stands; the button is pressed before
  // the pane read it.
  changed.label = "Team Lab 2";
  t_.home.save({changed});
  click("agent-models-save-provider-team");
  EXPECT_EQ(t_.said(), "Provider details saved.");
  const model_provider::ProviderProfile now = stored("team");
  EXPECT_EQ(now.label, "Team Lab 2");
  EXPECT_EQ(now.endpoint, "https://lab.example.com/v1");
  EXPECT_EQ(now.model, "claude-x-2");
  EXPECT_EQ(text_of("agent-models-label-team"), "Team Lab 2");
  EXPECT_EQ(text_of("agent-models-model-team"), "claude-x-2");
}

TEST_F(AgentModelsPanePageTest, SaveKeyStoresItAndLeavesNoByteOfItAnywhere) {
  t_.home.save({hosted("team", "Team", "claude-x")});
  ASSERT_TRUE(t_.show_providers());
  kalu_ui::Widget& root = t_.harness->root();
  type_into("agent-models-api-key-team", "sk-very-secret-4711");
  EXPECT_EQ(testing::outward_texts(root, t_.harness->document()).find("4711"), std::string::npos);
  click("agent-models-set-api-key-team");
  EXPECT_EQ(t_.said(), "API key saved in the Kalu vault.");
  EXPECT_EQ(kalu_model_gateway::secret_configured("team"), true);
  EXPECT_EQ(text_of("agent-models-api-key-team"), "");
  EXPECT_EQ(testing::outward_texts(root, t_.harness->document()).find("4711"), std::string::npos);
  EXPECT_EQ(t_.button("agent-models-set-api-key-team")->label(), "Replace key");
  EXPECT_TRUE(has_text(root, "API key is stored in the Kalu vault."));
  // Its removal asks, then its answer removes.
  click("agent-models-remove-api-key-team");
  click("agent-models-confirm-remove-api-key-team");
  EXPECT_EQ(t_.said(), "API key removed from the Kalu vault.");
  EXPECT_EQ(kalu_model_gateway::secret_configured("team"), false);
  EXPECT_TRUE(has_text(root, "No API key stored."));
}

// A client's press of a key button answers what its job did, in the page's
// words, once its worker answered: an empty field is refused; a key already
// gone is said so; "Remove <provider> key" is destructive.
TEST_F(AgentModelsPanePageTest, AKeyButtonsPressAnswersItsJob) {
  t_.home.save({hosted("team", "Team", "claude-x")});
  ASSERT_TRUE(t_.show_providers());
  const auto press = [&](std::string_view id, std::uint8_t n) -> std::string {
    kalu_ui::ResourceOperationId op;
    op.bytes.fill(n);
    kalu_ui::ResourceOperationContext context{&t_.harness->document()};
    const kalu_ui::DeviceLocalOutcome started =
        t_.harness->root().start_resource_operation_with_document(
            op, kalu_ui::OperationKind::kEffect, "kalu.ui.control.invoke",
            kalu_actions::bytes_of(fmt::format("\"{}\"", id)), context);
    if (!std::holds_alternative<kalu_ui::DeviceLocalOutcome::Accepted>(started.value)) {
      return "not accepted";
    }
    std::optional<kalu_ui::ResourceOperationStatus> status;
    if (!t_.harness->frames_until(
            [&] { return (status = kalu_ui::press::poll(op)).has_value(); })) {
      return "no answer";
    }
    if (const auto* done =
            std::get_if<kalu_ui::ResourceOperationStatus::Succeeded>(&status->value)) {
      return done->outcome.text;
    }
    if (const auto* no = std::get_if<kalu_ui::ResourceOperationStatus::Failed>(&status->value)) {
      return "failed: " + no->message;
    }
    return "other";
  };
  EXPECT_EQ(press("agent-models-set-api-key-team", 1),
            "failed: API key was not saved: the key field is empty.");
  EXPECT_EQ(kalu_model_gateway::secret_configured("team"), false);

  EXPECT_EQ(t_.button("agent-models-remove-api-key-team")->label(), "Remove Team key");
  (void)press("agent-models-remove-api-key-team", 2);
  t_.harness->frames(2);
  const w::Button* remove = t_.button("agent-models-confirm-remove-api-key-team");
  ASSERT_NE(remove, nullptr);
  const auto published = remove->resources(t_.harness->document());
  ASSERT_EQ(published.size(), 1u);
  EXPECT_TRUE(published[0].actions[0].is_destructive);
  EXPECT_EQ(press("agent-models-confirm-remove-api-key-team", 3),
            "The API key of Team is already removed.");
  EXPECT_EQ(t_.said(), "The API key of Team is already removed.");
}

// A job's sentence also stands in the block of the provider whose button
// ran it, below that button and above the next provider, until the next job.
TEST_F(AgentModelsPanePageTest, AJobsSentenceStandsInItsProvidersBlock) {
  t_.home.save({hosted("team", "Team", "claude-x"), hosted("lab", "Lab", "m1"),
                hosted("spare", "Spare", std::nullopt)});
  ASSERT_TRUE(t_.show_providers());
  const auto status_of = [&](std::string_view id) -> std::optional<std::string> {
    const auto* text = dynamic_cast<const w::Text*>(
        t_.harness->find(fmt::format("agent-models-job-status-{}", id)));
    if (text == nullptr) return std::nullopt;
    return text->text();
  };
  EXPECT_EQ(status_of("lab"), std::nullopt);
  type_into("agent-models-api-key-lab", "sk-lab-key");
  click("agent-models-set-api-key-lab");
  EXPECT_EQ(status_of("lab"), "API key saved in the Kalu vault.");
  EXPECT_EQ(status_of("team"), std::nullopt);
  EXPECT_EQ(status_of("spare"), std::nullopt);
  const kalu_ui::Rect shown = *t_.harness->rect_of("agent-models-job-status-lab");
  EXPECT_GT(shown.y0, t_.harness->rect_of("agent-models-set-api-key-lab")->y1);
  EXPECT_LT(shown.y1, t_.harness->rect_of("agent-models-label-spare")->y0);

  // The next job, of another provider, moves it there.
  type_into("agent-models-label-team", " 2");
  click("agent-models-save-provider-team");
  EXPECT_EQ(status_of("team"), "Provider details saved.");
  EXPECT_EQ(status_of("lab"), std::nullopt);
}

// A press of a provider removed since the page was read is judged on the
// file as the worker finds it: it fails, naming the provider, and stores
// nothing.
TEST_F(AgentModelsPanePageTest, AStalePressOfAProviderGoneFailsNamingIt) {
  t_.home.save({hosted("team", "Team", "claude-x")});
  ASSERT_TRUE(t_.show_providers());
  type_into("agent-models-api-key-team", "sk-late");
  t_.home.save({});
  click("agent-models-set-api-key-team");
  EXPECT_EQ(t_.said(), "API key was not saved: provider Team is no longer available.");
  EXPECT_EQ(kalu_model_gateway::secret_configured("team"), false);
  EXPECT_EQ(t_.harness->find("agent-models-set-api-key-team"), nullptr);
}

}  // namespace
}  // namespace settings::panes::agent_models
