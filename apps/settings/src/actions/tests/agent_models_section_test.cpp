// The Agent Models section: provider items from the configuration (profiles
// served on this device left out), the local part from the model service's
// snapshot by phase and readiness, a failed snapshot, and the page's
// binding.

#include "actions/agent_models_section.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "actions/resource_tree.h"
#include "actions/specs.h"
#include "actions/tests/section_support.h"
#include "limited_exec/fake_programs.h"
#include "limited_exec/programs.h"
#include "prefs_store/paths.h"
#include "sim_device/state.h"
#include "vocabulary/model_service.h"
#include "vocabulary/provider_store.h"

namespace settings::actions {
namespace {

using kalu_actions::ControlValue;
using kalu_actions::Resource;
using model_provider::ProviderLocation;
using model_provider::ProviderProfile;
using model_provider::ProviderProtocol;
using stored::LocalModelSnapshot;
using namespace section_testing;

// Operation ids that invoke() is given for the provider actions and for the local-model actions;
// every expected payload below is encoded under one of these two.
constexpr std::string_view kProviderId = "settings.agent-provider-operation";
constexpr std::string_view kModelId = "settings.agent-model-operation";

// Labels are "Team " followed by the id, which is why the label checks read "Team a1". Profiles
// default to enabled and hosted, so only profiles that must differ pass the last two arguments.
ProviderProfile profile(std::string id, ProviderProtocol protocol, bool enabled = true,
                        ProviderLocation location = ProviderLocation::kHosted) {
  ProviderProfile p;
  p.id = std::move(id);
  p.label = "Team " + p.id;
  p.protocol = protocol;
  p.enabled = enabled;
  p.location = location;
  return p;
}

// A failed snapshot. Sections built with it have no local part, so their only children are
// provider items.
kalu_ui::Result<LocalModelSnapshot> no_snapshot() {
  return kalu_ui::fail("model service is unavailable: gone");
}

// Every installed model gets revision "r1" and the name "Model " followed by its id. The Retry
// payload below echoes that revision.
stored::InstalledLocalModel installed(std::string id, stored::LocalModelPhase phase) {
  stored::InstalledLocalModel model;
  model.package.id = id;
  model.package.name = "Model " + id;
  model.package.revision = "r1";
  model.phase = std::move(phase);
  return model;
}

TEST(AgentModelsSectionTest, ProvidersOfferTheOtherProtocolTheFlippedStateAndTheirDefault) {
  // Three profiles: one served on this device, one hosted Anthropic profile, and a disabled
  // OpenAI-compatible profile on the private network that has a model set.
  model_provider::ProviderConfig config;
  // This profile is served on this device. It is expected neither among the children nor as a
  // target for a binding.
  config.providers.push_back(
      profile("local", ProviderProtocol::kOpenAiCompatible, true, ProviderLocation::kThisDevice));
  config.providers.push_back(profile("a1", ProviderProtocol::kAnthropic));
  // Differs from a1 in protocol, state, location and model, and unlike a1 it is offered
  // set-default. It is still listed although disabled.
  ProviderProfile compatible =
      profile("c1", ProviderProtocol::kOpenAiCompatible, false, ProviderLocation::kPrivateNetwork);
  compatible.model = "m1";
  config.providers.push_back(compatible);

  // With no snapshot the section holds only the add actions and the two profiles that are not on
  // this device.
  const Resource section = agent_models_resource(config, no_snapshot());
  EXPECT_EQ(section.id, "settings.section:agent_models");
  EXPECT_EQ(section.kind, "settings.agent-models");
  // The section offers one add action per protocol, whatever profiles exist.
  EXPECT_EQ(names(section), (std::vector<std::string>{"add-anthropic", "add-openai-compatible"}));
  EXPECT_EQ(invoke(section, "add-anthropic", "{}", kProviderId),
            R"({"Add":{"protocol":"anthropic"}})");
  // Add actions carry the same two tags as each action on a provider item.
  EXPECT_EQ(tags_of(action(section, "add-openai-compatible")),
            (std::vector<std::string>{"device-local", "agent-provider"}));
  // "local" is absent and the rest keep the configuration's order; ids are the kind prefix and the
  // profile id.
  EXPECT_EQ(child_ids(section),
            (std::vector<std::string>{"settings.agent-provider:a1", "settings.agent-provider:c1"}));

  const Resource& anthropic = section.children[0];
  EXPECT_EQ(anthropic.kind, "settings.agent-provider");
  EXPECT_EQ(anthropic.label, "Team a1");
  // Each direction an action of its own, whatever the provider is now.
  EXPECT_EQ(names(anthropic),
            (std::vector<std::string>{"use-anthropic", "use-openai-compatible", "enable", "disable",
                                      "remove", "set-details"}));
  // Labels follow the pattern "Use <protocol> protocol".
  EXPECT_EQ(action(anthropic, "use-openai-compatible").label, "Use openai-compatible protocol");
  EXPECT_EQ(invoke(anthropic, "use-openai-compatible", "{}", kProviderId),
            R"({"SetProtocol":{"id":"a1","protocol":"openai-compatible"}})");
  // Asking for the protocol a1 already has still yields a SetProtocol payload rather than a
  // refusal.
  EXPECT_EQ(invoke(anthropic, "use-anthropic", "{}", kProviderId),
            R"({"SetProtocol":{"id":"a1","protocol":"anthropic"}})");
  EXPECT_EQ(invoke(anthropic, "disable", "{}", kProviderId),
            R"({"SetEnabled":{"id":"a1","enabled":false}})");
  EXPECT_EQ(invoke(anthropic, "enable", "{}", kProviderId),
            R"({"SetEnabled":{"id":"a1","enabled":true}})");
  EXPECT_TRUE(action(anthropic, "remove").is_destructive);
  EXPECT_FALSE(action(anthropic, "disable").is_destructive);
  // Every provider action, destructive or not, is an effect with exactly these two tags.
  for (const auto& spec : anthropic.actions) {
    EXPECT_EQ(spec.operation_kind, kalu_actions::OperationKind::kEffect);
    EXPECT_EQ(tags_of(spec), (std::vector<std::string>{"device-local", "agent-provider"}));
  }

  const auto& details = action(anthropic, "set-details");
  // set-details takes three parameters; the section's checks fix the second as the required
  // endpoint and the third as optional.
  ASSERT_EQ(details.parameters.size(), 3u);
  EXPECT_EQ(details.description, "Provider name");
  EXPECT_EQ(details.parameters[1].label, "HTTPS API endpoint");
  EXPECT_TRUE(details.parameters[1].required);
  EXPECT_FALSE(details.parameters[2].required);
  // All three fields are passed through, with the provider's id added in front.
  EXPECT_EQ(invoke(anthropic, "set-details",
                   R"({"label":"Work","endpoint":"https://e","model":"m2"})", kProviderId),
            R"({"SetDetails":{"id":"a1","label":"Work","endpoint":"https://e","model":"m2"}})");
  // The model may be left out; the label and the endpoint may not.
  EXPECT_EQ(
      invoke(anthropic, "set-details", R"({"label":"Work","endpoint":"https://e"})", kProviderId),
      R"({"SetDetails":{"id":"a1","label":"Work","endpoint":"https://e","model":null}})");
  // An empty object fails on the label first, with the error text the invoke helper reports.
  EXPECT_EQ(invoke(anthropic, "set-details", "{}", kProviderId),
            "(failed: set-details: label is required: a string)");

  // c1 has the same six actions plus set-default at the end.
  const Resource& other = section.children[1];
  EXPECT_EQ(names(other),
            (std::vector<std::string>{"use-anthropic", "use-openai-compatible", "enable", "disable",
                                      "remove", "set-details", "set-default"}));
  EXPECT_EQ(action(other, "use-anthropic").label, "Use anthropic protocol");
  EXPECT_EQ(action(other, "enable").label, "Enable provider");
  // set-default carries only the id.
  EXPECT_EQ(invoke(other, "set-default", "{}", kProviderId), R"({"SetDefault":{"id":"c1"}})");

  // Profiles on this device do not count toward the limit.
  model_provider::ProviderConfig many;
  many.providers.push_back(
      profile("here", ProviderProtocol::kAnthropic, true, ProviderLocation::kThisDevice));
  // 300 hosted profiles follow the one on this device, more than the limit allows.
  for (int i = 0; i < 300; ++i) {
    many.providers.push_back(profile(fmt::format("p{}", i), ProviderProtocol::kAnthropic));
  }
  const Resource cut = agent_models_resource(many, no_snapshot());
  // The on-device profile is dropped before the limit applies, so the kept items start at p0. The
  // last kept being p255 means kMaxItems items counted from p0.
  ASSERT_EQ(cut.children.size(), kMaxItems);
  EXPECT_EQ(cut.children.back().id, "settings.agent-provider:p255");

  // With no provider id the binding is looked up among the section's actions; with an id, among
  // that provider's item actions.
  auto add = agent_provider_command_binding(section, std::nullopt, "add-openai-compatible");
  ASSERT_TRUE(add);
  // An empty ControlValue is enough, because add takes no arguments.
  EXPECT_EQ(add->encode(ControlValue())->payload_text(),
            R"({"Add":{"protocol":"openai-compatible"}})");
  auto remove = agent_provider_command_binding(section, "c1", "remove");
  ASSERT_TRUE(remove);
  EXPECT_EQ(remove->resource_id, "settings.agent-provider:c1");
  EXPECT_EQ(remove->encode(ControlValue())->payload_text(), R"({"Remove":{"id":"c1"}})");
  // No binding for the on-device profile (it has no item), for set-default on a1 (a1 does not
  // offer it), or for remove without an id (remove exists only on items).
  EXPECT_FALSE(agent_provider_command_binding(section, "local", "remove"));
  EXPECT_FALSE(agent_provider_command_binding(section, "a1", "set-default"));
  EXPECT_FALSE(agent_provider_command_binding(section, std::nullopt, "remove"));
}

TEST(AgentModelsSectionTest, TheLocalPartFollowsFitAcceleratorAndPhases) {
  namespace ph = stored::phase;
  namespace acc = stored::accelerator;
  // Hardware that fits well plus a recommended package. The install payload echoes the package's
  // id and revision.
  LocalModelSnapshot snapshot;
  snapshot.hardware.fit = stored::HardwareFit::Good;
  snapshot.recommendation = stored::LocalModelPackage{};
  snapshot.recommendation->id = "lumen-8b";
  snapshot.recommendation->name = "Lumen 8B";
  snapshot.recommendation->revision = "2025.03.2";
  // One installed model per phase. "run" and "idle" differ only in Ready's first field, and the
  // expected actions below show the first offered stop and the second start.
  snapshot.models = {installed("d", ph::Downloading{}), installed("i", ph::Installing{}),
                     installed("run", ph::Ready{true, std::nullopt}),
                     installed("idle", ph::Ready{false, std::nullopt}),
                     installed("bad", ph::Error{"disk full"})};
  const model_provider::ProviderConfig none;

  // With no providers the children are the recommendation first, then the installed models in
  // snapshot order.
  const Resource fits = agent_models_resource(none, snapshot);
  EXPECT_EQ(names(fits), (std::vector<std::string>{"add-anthropic", "add-openai-compatible"}));
  EXPECT_EQ(child_ids(fits),
            (std::vector<std::string>{"settings.agent-model-recommendation:lumen-8b",
                                      "settings.agent-model:d", "settings.agent-model:i",
                                      "settings.agent-model:run", "settings.agent-model:idle",
                                      "settings.agent-model:bad"}));
  const Resource& recommended = fits.children[0];
  EXPECT_EQ(recommended.kind, "settings.agent-model-package");
  EXPECT_EQ(recommended.label, "Lumen 8B");
  EXPECT_EQ(tags_of(action(recommended, "install")),
            (std::vector<std::string>{"device-local", "agent-models", "signed-package"}));
  EXPECT_EQ(invoke(recommended, "install", "{}", kModelId),
            R"({"Install":{"id":"lumen-8b","revision":"2025.03.2"}})");
  // Models still downloading or installing offer no action at all.
  EXPECT_TRUE(fits.children[1].actions.empty());
  EXPECT_TRUE(fits.children[2].actions.empty());
  // Each settled model has one phase action and then remove.
  EXPECT_EQ(names(fits.children[3]), (std::vector<std::string>{"stop", "remove"}));
  EXPECT_EQ(names(fits.children[4]), (std::vector<std::string>{"start", "remove"}));
  EXPECT_EQ(names(fits.children[5]), (std::vector<std::string>{"retry", "remove"}));
  EXPECT_EQ(invoke(fits.children[5], "retry", "{}", kModelId),
            R"({"Retry":{"id":"bad","revision":"r1"}})");
  // remove on a model adds the live-model and destructive tags to the shared ones; start lacks
  // only destructive.
  const auto& remove = action(fits.children[3], "remove");
  EXPECT_TRUE(remove.is_destructive);
  EXPECT_EQ(tags_of(remove), (std::vector<std::string>{"device-local", "agent-models", "live-model",
                                                       "destructive"}));
  EXPECT_EQ(tags_of(action(fits.children[4], "start")),
            (std::vector<std::string>{"device-local", "agent-models", "live-model"}));

  // The accelerator decides both the setup action and whether to install.
  const struct {
    stored::AcceleratorSetupState status;
    bool stage;
    bool install;
  } accelerator_cases[] = {
      {acc::Available{}, true, false},        {acc::Error{"no stack"}, true, false},
      {acc::Queued{}, false, false},          {acc::Staging{}, false, false},
      {acc::RestartRequired{}, false, false}, {acc::Active{}, false, true},
  };
  for (const auto& c : accelerator_cases) {
    snapshot.accelerator_setup = stored::AcceleratorSetup{"pack", c.status};
    const Resource section = agent_models_resource(none, snapshot);
    // The variant index printed on failure names the row that failed.
    EXPECT_EQ(section.action("stage-accelerator") != nullptr, c.stage) << c.status.index();
    // children[0] stays the recommendation in every row, since fit and recommendation are
    // unchanged.
    EXPECT_EQ(section.children[0].action("install") != nullptr, c.install) << c.status.index();
  }
  // Earlier, with no setup and Good fit, install was offered. With no setup and Unsupported
  // hardware the recommendation is still listed but carries no action.
  snapshot.accelerator_setup.reset();
  snapshot.hardware.fit = stored::HardwareFit::Unsupported;
  const Resource unsupported = agent_models_resource(none, snapshot);
  EXPECT_TRUE(unsupported.children[0].actions.empty());
  // A snapshot with nothing but an accelerator setup still yields the stage action, tagged
  // live-accelerator instead of live-model.
  LocalModelSnapshot setup_only;
  setup_only.accelerator_setup = stored::AcceleratorSetup{"pack", acc::Available{}};
  EXPECT_EQ(tags_of(action(agent_models_resource(none, setup_only), "stage-accelerator")),
            (std::vector<std::string>{"device-local", "agent-models", "live-accelerator"}));
}

// The section as the tree builds it: the stored configuration and the
// model manager's snapshot.
class AgentModelsDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loads whatever the scoped config dir holds, inserts a1 and saves, so each device test starts
    // with this provider on disk.
    model_provider::ProviderConfig config = model_provider::ProviderConfig::load();
    config.upsert(profile("a1", ProviderProtocol::kAnthropic));
    ASSERT_TRUE(config.save());
  }

  // device_ is declared first so its directory exists before config_ is built from it; they are
  // torn down in reverse.
  sim_device::ScopedDeviceState device_;
  prefs_store::ScopedConfigDir config_{device_.dir() / "config"};
};

// The section as a second request finds it: the first starts the reads of
// the manager and of the provider file on workers and answers what was read
// before.
Resource section_after_a_read() {
  // Both caches are reached through accessors, so they persist between calls here. Waiting first
  // lets reads still running land before their results are dropped.
  panes::agent_models::RecentModelSnapshot& recent = panes::agent_models::recent_model_snapshot();
  panes::agent_models::RecentProviders& providers = panes::agent_models::recent_providers();
  recent.wait_idle();
  providers.wait_idle();
  // Once both are emptied, the next build finds nothing kept and starts fresh reads on workers.
  recent.expire();
  providers.forget();
  (void)agent_models_resource();
  // The first build's answer is discarded; waiting here lets the reads it started finish, so the
  // second build answers with them.
  recent.wait_idle();
  providers.wait_idle();
  return agent_models_resource();
}

TEST_F(AgentModelsDeviceTest, ReadsTheSimulatedManagerAndAFailingOneLeavesOnlyTheProviders) {
  {
    // Inside this scope the manager is the simulated program, so the local part is filled from its
    // snapshot.
    limited_exec::ScopedTestPrograms programs(
        limited_exec::simulated_programs(limited_exec::simdev_path()));
    const Resource section = section_after_a_read();
    // The simulated snapshot adds stage-accelerator to the section, and a recommendation and one
    // installed model after a1.
    EXPECT_EQ(names(section), (std::vector<std::string>{"add-anthropic", "add-openai-compatible",
                                                        "stage-accelerator"}));
    EXPECT_EQ(child_ids(section),
              (std::vector<std::string>{"settings.agent-provider:a1",
                                        "settings.agent-model-recommendation:lumen-8b-instruct",
                                        "settings.agent-model:lumen-3b-instruct"}));
  }
  limited_exec::FakePrograms fakes;
  // After the scope the manager writes to stderr and exits 1; the failed read leaves only a1 and
  // the add actions.
  fakes.add("kalu-model-manager", "echo 'service down' >&2; exit 1");
  const Resource section = section_after_a_read();
  EXPECT_EQ(names(section), (std::vector<std::string>{"add-anthropic", "add-openai-compatible"}));
  EXPECT_EQ(child_ids(section), (std::vector<std::string>{"settings.agent-provider:a1"}));
}

// The tree is built on the UI thread: a manager that hangs holds up no request.
TEST_F(AgentModelsDeviceTest, AHangingManagerHoldsUpNoRequest) {
  limited_exec::FakePrograms fakes;
  // gate lets the fake manager's loop end; finished is touched once it does.
  const auto gate = fakes.dir() / "gate";
  const auto finished = fakes.dir() / "finished";
  // The manager hangs until the test lets it go. A request that waited for
  // it would have it killed at its time limit, so it would never finish.
  fakes.add("kalu-model-manager", "while [ ! -e '" + gate.string() +
                                      "' ]; do sleep 0.01; done; touch '" + finished.string() +
                                      "'; exit 1");
  // A zero-length lifetime, so no kept result is reused and every get may start another read.
  panes::agent_models::RecentModelSnapshot recent(std::chrono::milliseconds(0));
  // Each get answers at once with nothing while the manager is still blocked in its loop.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(recent.get());
  // Creating the gate releases the manager, which then touches finished and exits 1.
  std::ofstream{gate};
  recent.wait_idle();
  // finished exists only if the manager was not killed while the gets ran, so no get waited on it.
  EXPECT_TRUE(std::filesystem::exists(finished));
}

}  // namespace
}  // namespace settings::actions
