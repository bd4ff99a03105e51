#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "accounts/journal.h"
#include "actions/agent_models_section.h"
#include "app_fixture.h"
#include "kalu_ui/widget/button.h"
#include "model_provider/config.h"
#include "model_provider/gateway.h"
#include "operation_fixture.h"
#include "panes/agent_models/tests/held_store.h"
#include "prefs_store/paths.h"
#include "safe_write/safe_write.h"

namespace settings::settings_app {
namespace {

using Kind = kalu_ui::OperationKind;
using model_provider::ProviderConfig;
using model_provider::ProviderModel;
using model_provider::ProviderProfile;
using model_provider::ProviderProtocol;
using testing::AppFixture;
using testing::TempDir;

constexpr std::string_view kProviders = "settings.agent-provider-operation";
using enum panes::Pane;

// The application with a configuration directory of its own holding two
// providers: "on" (enabled, model "m1" listed and chosen) and "off"
// (disabled, no model), and an API key for "on".
struct ProviderFixture {
  ProviderFixture() {
    ProviderConfig config = ProviderConfig::load();
    ProviderProfile on;
    on.id = "on";
    on.label = "On";
    on.endpoint = "https://on.example.org/v1";
    on.models = {ProviderModel{"m1", "m1", 0, true}};
    on.model = "m1";
    ProviderProfile off;
    off.id = "off";
    off.enabled = false;
    config.upsert(on);
    config.upsert(off);
    EXPECT_TRUE(config.save().has_value());
    EXPECT_TRUE(kalu_model_gateway::set_api_key("on", kalu_ui::secret::SecretText::copy_of("sk-on"))
                    .has_value());
    t.harness.frame();
  }

  // Started as a client starts it and polled to its end: true once it
  // succeeded, else the refusal or the failure.
  kalu_ui::Result<bool> run(std::string_view payload, kalu_ui::OperationKind kind = Kind::kEffect) {
    auto said = outcome(payload, kind);
    if (!said) return std::unexpected(std::move(said.error()));
    return true;
  }
  // What the succeeded outcome says, or "refused: " and the refusal or
  // failure.
  std::string said(std::string_view payload) {
    auto said = outcome(payload, Kind::kEffect);
    return said ? *said : "refused: " + said.error();
  }
  kalu_ui::Result<std::string> outcome(std::string_view payload, kalu_ui::OperationKind kind) {
    const kalu_ui::ResourceOperationId id = testing::op_id(++operations);
    const auto started = testing::start(*t.app, id, kind, kProviders, payload);
    if (const auto* refused = std::get_if<kalu_ui::DeviceLocalOutcome::Rejected>(&started.value)) {
      return kalu_ui::fail(refused->message);
    }
    if (!std::holds_alternative<kalu_ui::DeviceLocalOutcome::Accepted>(started.value)) {
      return kalu_ui::fail("(not accepted)");
    }
    const auto status = testing::poll_until_final(*t.app, id);
    if (!status) return kalu_ui::fail("(no outcome)");
    if (const auto* done =
            std::get_if<kalu_ui::ResourceOperationStatus::Succeeded>(&status->value)) {
      EXPECT_EQ(done->outcome.value_json, nlohmann::json(done->outcome.text).dump());
      return done->outcome.text;
    }
    if (const auto* failed =
            std::get_if<kalu_ui::ResourceOperationStatus::Failed>(&status->value)) {
      return kalu_ui::fail(failed->message);
    }
    return kalu_ui::fail("(cancelled)");
  }
  std::string file_text() const {
    std::ifstream in(*model_provider::config_file());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  TempDir config_dir;
  prefs_store::ScopedConfigDir scoped{config_dir.path()};
  AppFixture t;
  std::uint8_t operations = 0;
};

kalu_ui::Result<bool> error(std::string text) { return std::unexpected(std::move(text)); }

// Refusals leave the file and the pane as they were.
TEST(ProviderOperations, RefusalsChangeNothing) {
  struct Case {
    kalu_ui::OperationKind kind;
    std::string_view payload;
    std::string message;
  };
  const Case cases[] = {
      {Kind::kInterface, R"({"Add":{"protocol":"anthropic"}})",
       "provider configuration requires an effect operation"},
      {Kind::kSetting, R"({"Remove":{"id":"on"}})",
       "provider configuration requires an effect operation"},
      {Kind::kEffect, R"({"Add":{"protocol":"Anthropic"}})", "unsupported provider protocol"},
      {Kind::kEffect, R"({"SetProtocol":{"id":"gone","protocol":"anthropic"}})",
       "provider is no longer available"},
      {Kind::kEffect, R"({"SetProtocol":{"id":"on","protocol":"openai"}})",
       "unsupported provider protocol"},
      {Kind::kEffect, R"({"SetEnabled":{"id":"ON","enabled":false}})",
       "provider is no longer available"},
      {Kind::kEffect, R"({"Remove":{"id":"gone"}})", "provider is no longer available"},
      {Kind::kEffect, R"({"SetDefault":{"id":"off"}})",
       "provider cannot currently be selected as default"},
      {Kind::kEffect, R"({"SetDefault":{"id":"gone"}})",
       "provider cannot currently be selected as default"},
      {Kind::kEffect, R"({"SetDetails":{"id":"on","label":" \t","endpoint":"https://x"}})",
       "provider name and endpoint are required"},
      {Kind::kEffect, R"({"SetDetails":{"id":"gone","label":"A","endpoint":"  "}})",
       "provider name and endpoint are required"},
      {Kind::kEffect, R"({"SetDetails":{"id":"gone","label":"A","endpoint":"https://x"}})",
       "provider is no longer available"},
      // Endpoints that are no http(s) URL of a host of their own, and names
      // that would break a line: refused before anything is stored, and the
      // refusal never repeats a password.
      {Kind::kEffect,
       R"({"SetDetails":{"id":"on","label":"A","endpoint":"https://user:hunter2@api.example.com/v1"}})",
       "the endpoint must not hold a user name or password; keep the API key in the vault "
       "instead"},
      {Kind::kEffect, R"({"SetDetails":{"id":"on","label":"A","endpoint":"file:///etc/shadow"}})",
       "the endpoint must be an http or https URL"},
      {Kind::kEffect, R"({"SetDetails":{"id":"on","label":"A","endpoint":"gopher://x.example"}})",
       "the endpoint must be an http or https URL"},
      {Kind::kEffect, R"({"SetDetails":{"id":"on","label":"A","endpoint":"-oProxyCommand=x"}})",
       "the endpoint must not start with \"-\""},
      {Kind::kEffect,
       R"({"SetDetails":{"id":"on","label":"A","endpoint":"https://x.example\nX-Injected: 1"}})",
       "the endpoint must not hold control characters (a line break, a tab)"},
      {Kind::kEffect, R"({"SetDetails":{"id":"on","label":"A","endpoint":"https://:443/v1"}})",
       "the endpoint must name a host"},
      {Kind::kEffect, R"({"SetDetails":{"id":"on","label":"A\u001b[2J","endpoint":"https://x"}})",
       "the provider name must not hold control characters (a line break, a tab)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    ProviderFixture f;
    const std::string before = f.file_text();
    EXPECT_EQ(f.run(c.payload, c.kind), error(c.message));
    EXPECT_EQ(f.file_text(), before);
    EXPECT_EQ(f.t.app->selected_category(), panes::Pane::kNetwork);
    EXPECT_EQ(kalu_model_gateway::secret_configured("on"), true);
  }
  ProviderFixture f;
  auto unreadable = f.run(R"({"Add":{}})");
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_FALSE(unreadable.error().empty());
  // A disabled provider with a model chosen is no default either.
  ASSERT_EQ(f.run(R"({"SetEnabled":{"id":"on","enabled":false}})"), true);
  EXPECT_EQ(f.run(R"({"SetDefault":{"id":"on"}})"),
            error("provider cannot currently be selected as default"));
  EXPECT_EQ(ProviderConfig::load().default_provider, std::nullopt);
}

TEST(ProviderOperations, EachVariantChangesTheFileAndShowsAgentModels) {
  ProviderFixture f;
  // Started like a client would: offered down the tree, then carried out here.
  const std::string added = f.said(R"({"Add":{"protocol":"anthropic"}})");
  EXPECT_TRUE(added.starts_with("Added provider Anthropic (anthropic-")) << added;
  EXPECT_EQ(f.t.app->selected_category(), kAgentModels);
  ASSERT_EQ(f.run(R"({"Add":{"protocol":"anthropic"}})"), true);
  ASSERT_EQ(f.run(R"({"Add":{"protocol":"openai-compatible"}})"), true);
  ProviderConfig config = ProviderConfig::load();
  ASSERT_EQ(config.providers.size(), 5u);
  EXPECT_NE(config.providers[2].id, config.providers[3].id);
  EXPECT_EQ(config.providers[3].protocol, ProviderProtocol::kAnthropic);
  EXPECT_EQ(config.providers[4].protocol, ProviderProtocol::kOpenAiCompatible);

  // Each says what it did, or that nothing needed doing.
  EXPECT_EQ(f.said(R"({"SetProtocol":{"id":"on","protocol":"anthropic"}})"),
            "On now uses the anthropic protocol.");
  EXPECT_EQ(f.said(R"({"SetEnabled":{"id":"off","enabled":true}})"), "off enabled.");
  EXPECT_EQ(f.said(R"({"SetEnabled":{"id":"off","enabled":true}})"), "off already enabled.");
  EXPECT_EQ(f.said(R"({"SetDefault":{"id":"on"}})"), "On is now the default provider.");
  EXPECT_EQ(f.said(R"({"SetDefault":{"id":"on"}})"), "On is already the default provider.");
  config = ProviderConfig::load();
  EXPECT_EQ(config.find("on")->protocol, ProviderProtocol::kAnthropic);
  EXPECT_TRUE(config.find("off")->enabled);
  EXPECT_EQ(config.default_provider, "on");

  EXPECT_EQ(f.said(R"({"Remove":{"id":"on"}})"), "Removed provider On (on) and its API key.");
  config = ProviderConfig::load();
  EXPECT_EQ(config.find("on"), nullptr);
  EXPECT_EQ(config.default_provider, std::nullopt);
  EXPECT_EQ(kalu_model_gateway::secret_configured("on"), false);
  // A provider without a key goes as well.
  ASSERT_EQ(f.run(R"({"Remove":{"id":"off"}})"), true);
  EXPECT_EQ(ProviderConfig::load().providers.size(), 3u);
}

// With Agent Models already shown, the page follows the file at the next
// frame; the pane is not built again, so its drafts and operations stay.
TEST(ProviderOperations, TheShownPageFollowsTheApplicationsChange) {
  ProviderFixture f;
  f.t.app->select_pane(kAgentModels);
  f.t.harness.frame();
  const int builds = (*f.t.counts)[kAgentModels];
  // The provider's Enable or Disable, read on the pane's worker.
  const auto label = [&] {
    for (const char* id : {"agent-models-disable-on", "agent-models-enable-on"}) {
      if (const auto* button = dynamic_cast<const kalu_ui::widget::Button*>(f.t.harness.find(id))) {
        return button->label();
      }
    }
    return std::string("(none)");
  };
  ASSERT_TRUE(f.t.harness.frames_until([&] { return label() == "Disable"; }));
  ASSERT_EQ(f.run(R"({"SetEnabled":{"id":"on","enabled":false}})"), true);
  EXPECT_TRUE(f.t.harness.frames_until([&] { return label() == "Enable"; }));
  ASSERT_EQ(f.run(R"({"Remove":{"id":"on"}})"), true);
  EXPECT_TRUE(f.t.harness.frames_until([&] { return label() == "(none)"; }));
  EXPECT_EQ((*f.t.counts)[kAgentModels], builds);
}

TEST(ProviderOperations, DetailsKeepNameAndEndpointAsSentAndTrimTheModel) {
  ProviderFixture f;
  ASSERT_EQ(
      f.run(
          R"({"SetDetails":{"id":"off","label":" Team ","endpoint":" https://t/ ","model":" m2 "}})"),
      true);
  ProviderProfile off = *ProviderConfig::load().find("off");
  EXPECT_EQ(off.label, " Team ");
  EXPECT_EQ(off.endpoint, " https://t/ ");
  EXPECT_EQ(off.model, "m2");
  EXPECT_EQ(off.models, (std::vector<ProviderModel>{ProviderModel{"m2", "m2", 0, true}}));
  EXPECT_EQ(f.t.app->selected_category(), kAgentModels);

  // A model already listed is chosen, not listed twice; an absent or blank
  // one leaves list and choice alone.
  for (std::string_view model : {R"("m2")", "null", R"("  ")"}) {
    SCOPED_TRACE(model);
    ASSERT_EQ(
        f.run(fmt::format(
            R"({{"SetDetails":{{"id":"off","label":"T","endpoint":"https://e","model":{}}}}})",
            model)),
        true);
    off = *ProviderConfig::load().find("off");
    EXPECT_EQ(off.model, "m2");
    EXPECT_EQ(off.models.size(), 1u);
  }
  EXPECT_EQ(f.said(R"({"SetDetails":{"id":"on","label":"On","endpoint":"https://e"}})"),
            "Saved the details of provider On: endpoint https://e, default model m1.");
  EXPECT_EQ(ProviderConfig::load().find("on")->model, "m1");
}

TEST(ProviderOperations, ARemovalWhoseSaveFailsPutsTheKeyBack) {
  ProviderFixture f;
  const std::string before = f.file_text();
  const auto config_file = *model_provider::config_file();
  safe_write::testing::ScopedRenameHook hook(
      [&](const std::filesystem::path& from, const std::filesystem::path& to) {
        if (to == config_file) return EIO;
        return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
      });
  auto answer = f.run(R"({"Remove":{"id":"on"}})");
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().starts_with("provider settings were not saved: ")) << answer.error();
  EXPECT_EQ(f.file_text(), before);
  EXPECT_EQ(kalu_model_gateway::secret_configured("on"), true);
  EXPECT_EQ(f.t.app->selected_category(), panes::Pane::kNetwork);
}

TEST(ProviderOperations, AVaultThatCannotBeReadKeepsTheProvider) {
  ProviderFixture f;
  const std::string before = f.file_text();
  std::ofstream(kalu_model_gateway::vault_file()->parent_path() / "vault.key") << "short";
  auto answer = f.run(R"({"Remove":{"id":"on"}})");
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().starts_with(
      "provider vault key was not removed: credential vault could not be read: "))
      << answer.error();
  EXPECT_EQ(f.file_text(), before);
}

TEST(ProviderOperations, AnUnreadableConfigurationIsLeftInPlace) {
  ProviderFixture f;
  std::ofstream(*model_provider::config_file()) << R"({"providers":[{"id":7}]})";
  auto answer = f.run(R"({"Add":{"protocol":"anthropic"}})");
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().starts_with(
      "provider settings were not saved: the provider configuration could not be read: "))
      << answer.error();
  EXPECT_EQ(f.file_text(), R"({"providers":[{"id":7}]})");
  EXPECT_EQ(f.t.app->selected_category(), panes::Pane::kNetwork);
}

// The application never waits on the provider file or the vault: each
// operation whose store call is held leaves the frames running and its poll
// unanswered until the call is released, then answers as it would at once;
// the action tree meanwhile shows the providers as last read. No call of
// the store is made on the test's thread, where the UI thread runs.
TEST(ProviderOperations, TheUiThreadNeverWaitsOnTheProviderFileOrTheVault) {
  struct Case {
    const char* call;  // the store's call held
    std::string_view payload;
    std::string said;  // the outcome, or "refused: " and the failure
  };
  const Case cases[] = {
      {"load", R"({"SetEnabled":{"id":"off","enabled":true}})", "off enabled."},
      {"save", R"({"SetEnabled":{"id":"on","enabled":false}})", "On disabled."},
      {"save", R"({"SetDefault":{"id":"on"}})", "On is already the default provider."},
      {"take_key", R"({"Remove":{"id":"on"}})", "Removed provider On (on) and its API key."},
      // Judged on the file as the worker finds it.
      {"load", R"({"Remove":{"id":"gone"}})", "refused: provider is no longer available"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    ProviderFixture f;
    {
      // "on" is the default already.
      ProviderConfig config = ProviderConfig::load();
      config.default_provider = "on";
      ASSERT_TRUE(config.save().has_value());
    }
    auto store = std::make_shared<panes::agent_models::testing::HeldProviderStore>();
    store->watch(std::this_thread::get_id());
    const panes::agent_models::testing::ReleaseAtEnd release{*store};
    f.t.app->provider_operations().use_store(store);
    store->hold(c.call);
    const kalu_ui::ResourceOperationId id = testing::op_id(200);
    ASSERT_EQ(testing::start(*f.t.app, id, Kind::kEffect, kProviders, c.payload),
              testing::accepted());
    ASSERT_TRUE(f.t.harness.frames_until(
        [&] { return store->waits(c.call) || !store->on_watched().empty(); }));
    ASSERT_TRUE(store->waits(c.call)) << "the call was never made on a worker";
    // Frames go on and the tree is built; nothing is answered yet.
    for (int i = 0; i < 5; ++i) {
      f.t.harness.frame();
      EXPECT_EQ(testing::poll(*f.t.app, id), std::nullopt);
    }
    (void)f.t.app->resources(f.t.harness.document());
    EXPECT_EQ(f.t.app->selected_category(), kNetwork);
    store->release();
    const auto status = testing::poll_until_final(*f.t.app, id);
    ASSERT_TRUE(status.has_value());
    if (const auto* done =
            std::get_if<kalu_ui::ResourceOperationStatus::Succeeded>(&status->value)) {
      EXPECT_EQ(done->outcome.text, c.said);
      EXPECT_EQ(f.t.app->selected_category(), kAgentModels);
    } else if (const auto* failed =
                   std::get_if<kalu_ui::ResourceOperationStatus::Failed>(&status->value)) {
      EXPECT_EQ("refused: " + failed->message, c.said);
    } else {
      ADD_FAILURE() << "cancelled";
    }
    EXPECT_THAT(store->on_watched(), ::testing::IsEmpty());
  }
}

// The action tree shows the providers as a worker read them: a client's
// change shows at once, without a read of the file by the tree.
TEST(ProviderOperations, TheTreeShowsTheProvidersAWorkerRead) {
  ProviderFixture f;
  const std::string added = f.said(R"({"Add":{"protocol":"openai-compatible"}})");
  ASSERT_TRUE(added.starts_with("Added provider")) << added;
  const std::string id = added.substr(added.find('(') + 1, added.find(')') - added.find('(') - 1);
  const auto section = actions::agent_models_resource();
  EXPECT_TRUE(std::ranges::any_of(section.children, [&](const kalu_actions::Resource& child) {
    return child.id == "settings.agent-provider:" + id;
  }));
  // Invoked afresh, no longer carried out at once.
  EXPECT_EQ(f.t.app->selected_category(), kAgentModels);
  EXPECT_EQ(testing::invoke(*f.t.app, Kind::kEffect, kProviders, R"({"Remove":{"id":"on"}})"),
            error("the provider operation runs on a worker: start it and poll its outcome"));
}

// Provider keys sit in a vault of their own: rolling an account change back
// rewrites the accounts' vault and leaves the provider keys alone.
TEST(ProviderOperations, AccountRollBacksNeverTouchProviderKeys) {
  TempDir dir;
  prefs_store::ScopedConfigDir scoped(dir.path());
  ASSERT_TRUE(accounts::begin_account_mutation(std::nullopt, {}, {}).has_value());
  ASSERT_TRUE(kalu_model_gateway::set_api_key("p", kalu_ui::secret::SecretText::copy_of("sk-p"))
                  .has_value());
  ASSERT_TRUE(accounts::roll_back_account_mutation(std::nullopt).has_value());
  EXPECT_EQ(kalu_model_gateway::secret_configured("p"), true);
}

}  // namespace
}  // namespace settings::settings_app
