#pragma once

// The Agent Models pane with its page in the headless harness, on a
// configuration folder of the test's own, its provider store the held one
// (held_store.h) watching the test's thread, where the pane's UI thread
// runs: no provider file or vault call may be made there.

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "kalu_ui/harness.h"
#include "panes/agent_models/agent_models_pane.h"
#include "panes/agent_models/tests/fake_backend.h"
#include "panes/agent_models/tests/held_store.h"
#include "panes/agent_models/tests/page_fixture.h"

namespace settings::panes::agent_models::testing {

struct PanePageRig {
  explicit PanePageRig(ProfileSync local_profile = {}) {
    store->watch(std::this_thread::get_id());
    backend->edit([](FakeBackend& b) { b.snapshot_ = full_snapshot(); });
    Dependencies deps;
    deps.backend = backend;
    deps.meminfo = "/nonexistent/meminfo";
    deps.local_profile = std::move(local_profile);
    deps.providers = store;
    auto boxed = kalu_ui::widget::boxed(AgentModelsPane(std::move(deps)).with_status_cell(status));
    pane = static_cast<AgentModelsPane*>(boxed.get());
    harness.emplace(std::move(boxed), kalu_ui::harness::Options::sized({1280, 6000}));
  }

  // Frames until no call, job or read of the pane runs, and one more.
  bool settle() {
    const bool done = harness->frames_until([&] {
      return !pane->busy() && !pane->provider_job_running() && !pane->reading_providers();
    });
    harness->frame();
    return done;
  }
  // The providers read again (as after a change outside) and shown.
  bool show_providers() {
    (void)pane->read_sources();
    return settle();
  }
  const kalu_ui::widget::Button* button(std::string_view id) {
    return dynamic_cast<const kalu_ui::widget::Button*>(harness->find(id));
  }
  std::string said() { return pane->provider_said().value_or("(nothing said)"); }

  ConfigHome home;
  std::shared_ptr<HeldProviderStore> store = std::make_shared<HeldProviderStore>();
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  std::shared_ptr<operations::AgentModelsStatusCell> status =
      operations::AgentModelsStatusCell::create(std::nullopt);
  AgentModelsPane* pane = nullptr;
  std::optional<kalu_ui::harness::Harness> harness;
};

}  // namespace settings::panes::agent_models::testing
