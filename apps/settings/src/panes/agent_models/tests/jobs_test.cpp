// The pane never waits on the provider file or the vault: each provider job
// and reading whose call the held store holds leaves the pane's frames
// running, the page saying what runs and the press unanswered, until the
// call is released; then it answers as it would at once. No call of the
// store is made on the test's thread, where the pane's UI thread runs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "model_provider/gateway.h"
#include "panes/agent_models/tests/pane_page_rig.h"

namespace settings::panes::agent_models {
namespace {

using testing::hosted;
using ::testing::IsEmpty;
using testing::PanePageRig;

// Frames until a call of `call` is held, or one was made on the test's
// thread; bounded against a hang only.
bool call_held(PanePageRig& t, const std::string& call) {
  (void)t.harness->frames_until(
      [&] { return t.store->waits(call) || !t.store->on_watched().empty(); });
  return t.store->waits(call);
}

void click(PanePageRig& t, std::string_view id) {
  ASSERT_TRUE(t.harness->click_id(id));
  t.harness->frame();
}

void type_into(PanePageRig& t, std::string_view id, std::string_view text) {
  ASSERT_TRUE(t.harness->click_id(id));
  t.harness->key(kalu_ui::Key::End);
  t.harness->type_text(text);
  t.harness->frames(2);
}

// A key stored, and its removal's question open.
void ask_to_remove_the_key(PanePageRig& t) {
  ASSERT_TRUE(kalu_model_gateway::set_api_key("team", kalu_ui::secret::SecretText::copy_of("sk")));
  ASSERT_TRUE(t.show_providers());
  click(t, "agent-models-remove-api-key-team");
  ASSERT_TRUE(t.settle());
}

TEST(AgentModelsJobsTest, TheUiThreadNeverWaitsOnTheProviderFileOrTheVault) {
  struct Case {
    const char* name;
    const char* call;  // the store's call held
    std::function<void(PanePageRig&)> before;
    std::function<void(PanePageRig&)> act;
    // What the page says while the call is held, and once it answered.
    const char* running;
    const char* said;
  };
  const Case cases[] = {
      {"the providers read",
       "load",
       {},
       [](PanePageRig& t) { (void)t.pane->read_sources(); },
       "(nothing said)",
       "(nothing said)"},
      {"the vault's word on a key",
       "key_stored",
       {},
       [](PanePageRig& t) { (void)t.pane->read_sources(); },
       "(nothing said)",
       "(nothing said)"},
      {"save details: the load", "load",
       [](PanePageRig& t) { type_into(t, "agent-models-label-team", " Lab"); },
       [](PanePageRig& t) { click(t, "agent-models-save-provider-team"); },
       "Saving the details of Team…", "Provider details saved."},
      {"save details: the save", "save",
       [](PanePageRig& t) { type_into(t, "agent-models-label-team", " Lab"); },
       [](PanePageRig& t) { click(t, "agent-models-save-provider-team"); },
       "Saving the details of Team…", "Provider details saved."},
      {"save key", "set_key",
       [](PanePageRig& t) { type_into(t, "agent-models-api-key-team", "sk-held"); },
       [](PanePageRig& t) { click(t, "agent-models-set-api-key-team"); },
       "Saving the API key of Team…", "API key saved in the Kalu vault."},
      {"remove key: the vault's word", "key_stored", ask_to_remove_the_key,
       [](PanePageRig& t) { click(t, "agent-models-confirm-remove-api-key-team"); },
       "Removing the API key of Team…", "API key removed from the Kalu vault."},
      {"remove key: the removal", "remove_key", ask_to_remove_the_key,
       [](PanePageRig& t) { click(t, "agent-models-confirm-remove-api-key-team"); },
       "Removing the API key of Team…", "API key removed from the Kalu vault."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PanePageRig t;
    const testing::ReleaseAtEnd release{*t.store};
    t.home.save({hosted("team", "Team", "claude-x")});
    ASSERT_TRUE(t.show_providers());
    if (c.before) c.before(t);
    ASSERT_TRUE(t.settle());
    t.store->hold(c.call);
    c.act(t);
    ASSERT_TRUE(call_held(t, c.call)) << "the call was never made on a worker";
    // Frames go on; the page says what runs, and nothing is answered yet.
    for (int i = 0; i < 5; ++i) t.harness->frame();
    EXPECT_TRUE(t.pane->provider_job_running() || t.pane->reading_providers());
    EXPECT_EQ(t.said(), c.running);
    t.store->release();
    ASSERT_TRUE(t.settle());
    EXPECT_EQ(t.said(), c.said);
    EXPECT_NE(t.pane->providers(), std::nullopt);
    EXPECT_THAT(t.store->on_watched(), IsEmpty());
  }
}

}  // namespace
}  // namespace settings::panes::agent_models
