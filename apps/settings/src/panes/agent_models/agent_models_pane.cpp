#include "panes/agent_models/agent_models_pane.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "kalu_ui/layout.h"
#include "lib/ui_rows.h"
#include "operations/keys.h"
#include "panes/agent_models/local_profile.h"
#include "widget_contract/press.h"

namespace settings::panes::agent_models {
namespace {

using kalu_ui::layout::NodeId;

// The answer of a job that never ran or never answered: the call it was
// for fails with `error`.
ServiceAnswer failed_answer(bool had_command, const std::optional<std::filesystem::path>& meminfo,
                            const std::string& error) {
  ServiceAnswer answer;
  if (had_command) {
    answer.command = kalu_ui::fail(error);
    return answer;
  }
  answer.snapshot = kalu_ui::fail(error);
  if (meminfo) answer.fallback = fallback_snapshot(*meminfo);
  return answer;
}

}  // namespace

PageBuilder agent_models_page(AgentModelsPage::Options options) {
  auto page = std::make_shared<AgentModelsPage>(std::move(options));
  return {[page](const AgentModelsPane& pane) { return page->build(pane.page_view()); },
          page->reader(), page->drafts()};
}

AgentModelsPane::AgentModelsPane()
    : AgentModelsPane(Dependencies{model_manager_backend(),
                                   kMeminfoPath,
                                   {},
                                   {},
                                   // The provider file as the pane found it: a
                                   // service job that ends after the pane is
                                   // gone writes where its pane read, never
                                   // into a folder named since.
                                   [file = model_provider::config_file()](
                                       std::span<const stored::InstalledLocalModel> models) {
                                     if (!file) return;
                                     // In its turn among the changes of the file.
                                     const ProviderTurn turn;
                                     turn.wait();
                                     model_provider::ProviderConfig config =
                                         model_provider::ProviderConfig::load_from(*file);
                                     (void)sync_local_profile(config, models);
                                   },
                                   system_provider_store()}) {}

AgentModelsPane::AgentModelsPane(Dependencies dependencies)
    : backend_(std::move(dependencies.backend)),
      meminfo_(std::move(dependencies.meminfo)),
      clock_(std::move(dependencies.clock)),
      page_builder_(std::move(dependencies.page)),
      local_profile_(std::move(dependencies.local_profile)),
      provider_store_(dependencies.providers ? std::move(dependencies.providers)
                                             : system_provider_store()),
      last_refresh_(now()),
      status_(AgentModelsStatusCell::create(std::nullopt)),
      providers_changed_(operations::AgentModelsProvidersChangedCell::create(false)) {
  if (!page_builder_) {
    // The page reads the providers from the store the jobs save to.
    AgentModelsPage::Options options;
    options.store = provider_store_;
    page_builder_ = agent_models_page(std::move(options));
  }
  ServiceJob first;
  first.fallback_meminfo = meminfo_;
  start_call(Call{}, std::move(first));
  read_providers();
}

AgentModelsPane::~AgentModelsPane() = default;
AgentModelsPane::AgentModelsPane(AgentModelsPane&&) noexcept = default;
AgentModelsPane& AgentModelsPane::operator=(AgentModelsPane&&) noexcept = default;

AgentModelsPane&& AgentModelsPane::with_status_cell(
    const std::shared_ptr<AgentModelsStatusCell>& cell) && {
  status_ = cell;
  return std::move(*this);
}

AgentModelsPane&& AgentModelsPane::with_providers_changed_cell(
    const std::shared_ptr<operations::AgentModelsProvidersChangedCell>& cell) && {
  providers_changed_ = cell;
  return std::move(*this);
}

// ---- The model service ------------------------------------------------------------

bool AgentModelsPane::work_in_progress() const { return stored::work_in_progress(snapshot_); }

bool AgentModelsPane::refresh() {
  if (busy()) return false;
  start_call(Call{}, ServiceJob{});
  return true;
}

bool AgentModelsPane::update() {
  const bool working = work_in_progress();
  if (working && !busy() && now() - last_refresh_ >= kPollInterval) {
    (void)refresh();
    return true;
  }
  return working;
}

void AgentModelsPane::start_call(Call call, ServiceJob job) {
  // A failed save of the local profile is left for the next snapshot.
  job.after_snapshot = local_profile_;
  const bool had_command = static_cast<bool>(job.command);
  const std::optional<std::filesystem::path> meminfo = job.fallback_meminfo;
  auto started = start_service_job(backend_, std::move(job));
  if (!started) {
    finish_call(call, failed_answer(had_command, meminfo,
                                    fmt::format("the model service worker could not start: {}",
                                                started.error())));
    return;
  }
  receiver_ = std::move(*started);
  call_ = std::move(call);
}

void AgentModelsPane::poll_call() {
  if (!receiver_) return;
  auto received = receiver_->try_recv();
  if (received.is_empty()) return;
  receiver_.reset();
  Call call = std::exchange(call_, Call{});
  if (received.is_ready()) {
    finish_call(call, std::move(received).value());
    return;
  }
  finish_call(call, failed_answer(call.kind != CallKind::Refresh,
                                  reading_ ? std::optional(meminfo_) : std::nullopt,
                                  "the model service worker stopped without an answer"));
}

void AgentModelsPane::finish_call(Call call, ServiceAnswer answer) {
  if (call.kind == CallKind::Refresh) {
    const kalu_ui::Result<LocalModelSnapshot> read =
        answer.snapshot ? std::move(*answer.snapshot)
                        : kalu_ui::Result<LocalModelSnapshot>(kalu_ui::fail("no snapshot"));
    if (!std::exchange(reading_, false)) {
      apply_snapshot(read);
      return;
    }
    // The first read: the triggers of the models it lists are reset too.
    controls_need_reset_ = true;
    if (read) {
      apply_snapshot(read);
      return;
    }
    snapshot_ = answer.fallback ? std::move(*answer.fallback) : fallback_snapshot(meminfo_);
    service_available_ = false;
    last_refresh_ = now();
    set_notice(unavailable_notice(read.error()));
    return;
  }
  const AgentModelOperation& operation = *call.operation;
  if (answer.judged) {
    // The worker found the model already as the press asked, or gone: the
    // command did not run.
    if (answer.snapshot) apply_snapshot(*answer.snapshot);
    kalu_ui::Result<std::string> said = std::move(*answer.judged);
    if (!said) said = kalu_ui::fail(fmt::format("{} failed: {}", call.label, said.error()));
    link_.complete(operation, said);
    const std::string& text = said ? *said : said.error();
    set_notice(text, call.model, !said);
    if (call.press_key) {
      kalu_ui::press::report(*call.press_key, said ? kalu_ui::press::Outcome::done(text)
                                                   : kalu_ui::press::Outcome::failed(text));
    }
    return;
  }
  const kalu_ui::Status& outcome = *answer.command;
  if (!outcome) {
    std::string message;
    switch (call.kind) {
      case CallKind::Accelerator:
        message = fmt::format("Accelerator setup could not start: {}", outcome.error());
        break;
      case CallKind::Install:
        message = fmt::format("Installation could not start: {}", outcome.error());
        break;
      default:
        message = fmt::format("{} failed: {}", call.label, outcome.error());
        break;
    }
    link_.complete(operation, kalu_ui::fail(message));
    set_notice(message, call.model, /*failed=*/true);
    if (call.press_key) {
      kalu_ui::press::report(*call.press_key, kalu_ui::press::Outcome::failed(std::move(message)));
    }
    return;
  }
  if (answer.snapshot) apply_snapshot(*answer.snapshot);
  std::string message;
  switch (call.kind) {
    case CallKind::Accelerator:
      message = "Accelerator setup request accepted by the local model manager";
      break;
    case CallKind::Install:
      message = "Model installation request accepted by the local model manager";
      break;
    default:
      message = fmt::format("{} request accepted by the local model manager", call.label);
      break;
  }
  link_.complete(operation, message);
  // The page says it too, where the press was made, in the same words.
  if (call.press_key) {
    set_notice(message, call.model);
    kalu_ui::press::report(*call.press_key, kalu_ui::press::Outcome::done(std::move(message)));
  }
}

void AgentModelsPane::apply_snapshot(const kalu_ui::Result<LocalModelSnapshot>& read) {
  if (read) {
    // The notice goes once what it tells of reads otherwise: its model (the
    // whole list, for a line about none), or the service answering again.
    // A refresh that finds the same, such as the one a press's own change
    // set off, ending before any frame drew the press's answer, leaves it.
    if (!service_available_ || told_of_changed(*read)) {
      notice_.reset();
      notice_model_.reset();
    }
    snapshot_ = *read;
    service_available_ = true;
  } else {
    service_available_ = false;
    // Told once: a refresh that fails alike again is no new word.
    std::string said = fmt::format("Could not refresh local models: {}", read.error());
    if (notice_ != said) notice_ = std::move(said);
    notice_model_.reset();
  }
  last_refresh_ = now();
  request_rebuild();
}

bool AgentModelsPane::told_of_changed(const LocalModelSnapshot& read) const {
  if (!notice_model_) return read != snapshot_;
  const auto model_in = [&](const LocalModelSnapshot& snapshot) {
    const auto found =
        std::ranges::find(snapshot.models, *notice_model_,
                          [](const stored::InstalledLocalModel& m) { return m.package.id; });
    return found == snapshot.models.end() ? std::nullopt : std::optional(*found);
  };
  return model_in(read) != model_in(snapshot_);
}

void AgentModelsPane::set_notice(std::optional<std::string> notice,
                                 std::optional<std::string> model, bool failed) {
  notice_ = std::move(notice);
  notice_failed_ = failed;
  notice_model_ = std::move(model);
  if (notice_ && notice_model_) request_reveal(model_notice_id(*notice_model_));
  request_rebuild();
}

// ---- The providers ---------------------------------------------------------------

void AgentModelsPane::read_providers() {
  if (providers_receiver_) {
    // The read under way may have read before the change.
    providers_again_ = true;
    return;
  }
  providers_again_ = false;
  auto started = start_providers_read(page_builder_.read);
  if (!started) {
    // No worker: said where the providers would be, and tried again at the
    // next change.
    set_notice(fmt::format("The model providers could not be read: {}", started.error()));
    if (!providers_) providers_.emplace();
    return;
  }
  providers_receiver_ = std::move(*started);
}

void AgentModelsPane::poll_providers() {
  if (!providers_receiver_) return;
  auto received = providers_receiver_->try_recv();
  if (received.is_empty()) return;
  providers_receiver_.reset();
  if (received.is_ready()) {
    providers_ = std::move(received).value();
    // The action tree shows this reading; it reads no file itself.
    recent_providers().publish(providers_->config);
  } else if (!providers_) {
    providers_.emplace();
  }
  // A question about a provider no longer read goes with it.
  if (const std::optional<std::string> subject = provider_question_.subject()) {
    bool shown = false;
    for (const auto& profile : providers_->config.providers) {
      for (const ProviderQuestion question : kProviderQuestions) {
        shown = shown || *subject == provider_question_subject(question, profile.id);
      }
    }
    if (!shown) (void)provider_question_.close();
  }
  request_rebuild();
  if (providers_again_) read_providers();
}

// ---- The widget -----------------------------------------------------------------------

NodeId AgentModelsPane::build_layout(kalu_ui::layout::LayoutTree& tree,
                                     const kalu_ui::RenderContext& context,
                                     kalu_ui::layout::NodeRegistry& registry) {
  return lay_out_page(tree, context, registry, page_builder_(*this));
}

std::optional<kalu_ui::Instant> AgentModelsPane::own_wake_deadline() const {
  if (busy() || !work_in_progress()) return std::nullopt;
  return last_refresh_ + kPollInterval;
}

}  // namespace settings::panes::agent_models
