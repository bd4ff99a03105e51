// AgentModelsPane::sync and its steps, in the order sync runs them.

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <variant>

#include "lib/doc_values.h"
#include "lib/overloaded.h"
#include "operations/keys.h"
#include "panes/agent_models/agent_models_pane.h"
#include "widget_contract/press.h"

namespace settings::panes::agent_models {
namespace {

namespace doc = kalu_ui::doc;
using lib::put_doc_value;
using lib::take_doc_flag;
using C = operations::AgentModelOperationCases;
using stored::InstalledLocalModel;

constexpr std::string_view kModelGone = "local model is no longer available";
constexpr std::string_view kRecommendationGone = "recommended model is no longer available";

std::string key_of(const AgentModelOperation& operation) {
  return operations::operation_key(operation);
}

AgentModelOperation operation_for(ModelAction action, const stored::LocalModelPackage& package) {
  switch (action) {
    case ModelAction::Start:
      return C::Start{package.id};
    case ModelAction::Stop:
      return C::Stop{package.id};
    case ModelAction::Remove:
      return C::Remove{package.id};
    case ModelAction::Retry:
      break;
  }
  return C::Retry{package.id, package.revision};
}

const InstalledLocalModel* find_model(const LocalModelSnapshot& snapshot, const std::string& id) {
  const auto found = std::ranges::find(snapshot.models, id,
                                       [](const InstalledLocalModel& m) { return m.package.id; });
  return found == snapshot.models.end() ? nullptr : &*found;
}

// A model whose phase is ready, running or not as `running` says.
bool ready_and(const InstalledLocalModel* model, bool running) {
  if (!model) return false;
  const auto* ready = std::get_if<stored::phase::Ready>(&model->phase);
  return ready && ready->running == running;
}

// How a request that no handler carried out completes: a no-op succeeds,
// anything else names what is gone.
kalu_ui::Result<std::string> unmatched_outcome(const LocalModelSnapshot& snapshot,
                                               const AgentModelOperation& operation) {
  using Outcome = kalu_ui::Result<std::string>;
  return std::visit(
      lib::Overloaded{
          [](const C::Install&) -> Outcome {
            return kalu_ui::fail(std::string(kRecommendationGone));
          },
          [&](const C::Start& op) -> Outcome {
            const InstalledLocalModel* model = find_model(snapshot, op.id);
            if (ready_and(model, true))
              return fmt::format("{} is already running", model->package.name);
            return kalu_ui::fail(std::string(kModelGone));
          },
          [&](const C::Stop& op) -> Outcome {
            const InstalledLocalModel* model = find_model(snapshot, op.id);
            if (ready_and(model, false))
              return fmt::format("{} is already stopped", model->package.name);
            return kalu_ui::fail(std::string(kModelGone));
          },
          [](const auto&) -> Outcome { return kalu_ui::fail(std::string(kModelGone)); },
      },
      static_cast<const AgentModelOperation::variant&>(operation));
}

}  // namespace

void AgentModelsPane::sync(doc::Document& toolkit_document) {
  doc::Document& work = link_.working(toolkit_document);
  poll_call();
  poll_providers();
  poll_provider_job();
  take_status();
  take_providers_changed();
  reset_controls(work);
  run_provider_triggers(work);
  // Steps that would call the service wait while a call runs: the request
  // stays in its cell, the triggers in the document. The accelerator and
  // confirm buttons pressed in the same sync take the worker first, the
  // request then goes before the models' buttons.
  if (!busy()) run_accelerator_trigger(work);
  run_setup_triggers(work);
  if (!busy()) run_confirm_trigger(work);
  if (!busy()) deliver_request();
  if (!busy()) run_model_triggers(work);
  keep_waiting_presses(work);
  if (snapshot_due_ && !busy()) snapshot_due_ = !refresh();
  PagePane::sync(work);
  // The frame loop asks no widget to update; polling runs here.
  (void)update();
}

void AgentModelsPane::keep_waiting_presses(const doc::Document& document) {
  if (!busy()) return;
  // A press that waits for the running call is answered when its own call
  // ends, not told that it said nothing.
  const auto keep = [&](std::string_view key) {
    if (document.read_bool(doc::kRoot, key) == true) kalu_ui::press::keep(key);
  };
  for (std::string_view key : kFixedControls) keep(key);
  for (const InstalledLocalModel& model : snapshot_.models) {
    for (const ModelAction action : model_actions(model.phase)) {
      keep(model_control_id(action, model.package.id));
    }
    for (const ModelAction action : {ModelAction::Start, ModelAction::Stop}) {
      keep(model_control_id(action, model.package.id));
    }
    keep(removal_answer_id(true, model.package.id));
  }
}

void AgentModelsPane::take_status() {
  std::optional<std::string> message = status_->get();
  if (!message) return;
  (void)status_->publish(std::nullopt);
  // Told under the providers' buttons, apart from the model service's notice.
  provider_said_ = std::move(message);
  // A provider job or operation ended (the question's own answer, or
  // another action that replaced its words): an open question goes, so its
  // answer never stands without it.
  (void)provider_question_.close();
  request_rebuild();
}

void AgentModelsPane::take_providers_changed() {
  if (!providers_changed_->get()) return;
  (void)providers_changed_->publish(false);
  // The application changed the configuration: read it again.
  read_providers();
}

void AgentModelsPane::run_provider_triggers(doc::Document& document) {
  if (!providers_) return;
  const bool reset = std::exchange(provider_controls_need_reset_, false);
  for (const model_provider::ProviderProfile& profile : providers_->config.providers) {
    if (profile.location == model_provider::ProviderLocation::kThisDevice) continue;
    run_provider_jobs(document, profile, reset);
    const std::string name = profile.display_label();
    for (const ProviderQuestion question : kProviderQuestions) {
      const std::string open = provider_question_flag(question, false, profile.id);
      const std::string cancel = provider_question_flag(question, true, profile.id);
      if (reset) {
        put_doc_value(document, open, false);
        put_doc_value(document, cancel, false);
        continue;
      }
      const std::string subject = provider_question_subject(question, profile.id);
      if (take_doc_flag(document, open)) {
        // Asked under the provider's buttons, in place of any question
        // open, and brought into view with its answers.
        std::string words = provider_question_words(question, profile);
        provider_question_.ask(subject, words);
        kalu_ui::press::report(open, kalu_ui::press::Outcome::goes_on(std::move(words)));
        request_reveal(provider_question_cancel_id(question, profile.id));
        request_rebuild();
      }
      if (take_doc_flag(document, cancel)) {
        const bool asked = provider_question_.asks(subject);
        if (asked) (void)provider_question_.close();
        const std::string what = question == ProviderQuestion::kRemoveProvider
                                     ? name
                                     : fmt::format("the API key of {}", name);
        std::string said = asked ? fmt::format("Kept {}.", what)
                                 : fmt::format("No question about removing {} is open.", what);
        provider_said_ = said;
        kalu_ui::press::report(cancel, asked ? kalu_ui::press::Outcome::done(std::move(said))
                                             : kalu_ui::press::Outcome::refused(std::move(said)));
        request_rebuild();
      }
    }
  }
}

void AgentModelsPane::run_provider_jobs(doc::Document& document,
                                        const model_provider::ProviderProfile& profile,
                                        bool reset) {
  for (const ProviderJobKind kind : kProviderJobs) {
    const std::string flag = provider_job_flag(kind, profile.id);
    if (reset) {
      put_doc_value(document, flag, false);
      continue;
    }
    if (provider_job_) {
      // Waits for the job under way, and is answered by its own.
      if (document.read_bool(doc::kRoot, flag) == true) kalu_ui::press::keep(flag);
      continue;
    }
    if (take_doc_flag(document, flag)) start_provider_job(kind, profile);
  }
}

void AgentModelsPane::start_provider_job(ProviderJobKind kind,
                                         const model_provider::ProviderProfile& profile) {
  const std::string flag = provider_job_flag(kind, profile.id);
  const std::string shown = profile.display_label();
  ProviderDrafts::Fields fields;
  if (page_builder_.drafts) fields = page_builder_.drafts->fields(profile);
  actions::ProviderWork work;
  switch (kind) {
    case ProviderJobKind::kSaveDetails:
      work = actions::save_details_work(profile, fields.details);
      break;
    case ProviderJobKind::kStoreKey:
      // The key leaves its field now, whatever the job comes to.
      work = actions::store_key_work(profile.id, shown, fields.key);
      break;
    case ProviderJobKind::kRemoveKey:
      work = actions::remove_key_work(profile.id, shown);
      break;
  }
  auto started = agent_models::start_provider_job(provider_store_, std::move(work));
  if (!started) {
    const std::string said = fmt::format("The provider job could not start: {}", started.error());
    provider_said_ = said;
    if (page_builder_.drafts) {
      (void)page_builder_.drafts->last_job()->publish(ProviderJobNote{profile.id, said, true});
    }
    kalu_ui::press::report(flag, kalu_ui::press::Outcome::failed(said));
    request_rebuild();
    return;
  }
  provider_job_.emplace(ProviderJob{std::move(*started), flag, profile.id});
  kalu_ui::press::keep(flag);
  // The page says what runs, where the press was made.
  const std::string running = provider_job_words(kind, shown);
  provider_said_ = running;
  if (page_builder_.drafts) {
    (void)page_builder_.drafts->last_job()->publish(
        ProviderJobNote{profile.id, running, false, /*running=*/true});
  }
  request_rebuild();
}

void AgentModelsPane::poll_provider_job() {
  if (!provider_job_) return;
  auto received = provider_job_->answer.try_recv();
  if (received.is_empty()) return;
  ProviderJob job = std::move(*provider_job_);
  provider_job_.reset();
  kalu_ui::press::Outcome said =
      received.is_ready()
          ? std::move(received).value()
          : kalu_ui::press::Outcome::failed("The provider job ended without an answer.");
  provider_said_ = said.text;
  // A job's end closes the question it answered.
  (void)provider_question_.close();
  if (page_builder_.drafts) {
    (void)page_builder_.drafts->last_job()->publish(
        ProviderJobNote{job.provider_id, said.text, said.is_failure()});
  }
  kalu_ui::press::report(job.flag, std::move(said));
  request_rebuild();
  // What the job changed shows once read again.
  read_providers();
}

void AgentModelsPane::reset_controls(doc::Document& document) {
  if (!std::exchange(controls_need_reset_, false)) return;
  for (const std::string_view control : kFixedControls) put_doc_value(document, control, false);
  for (const InstalledLocalModel& model : snapshot_.models) {
    for (const ModelAction action : model_actions(model.phase)) {
      put_doc_value(document, model_control_id(action, model.package.id), false);
    }
    for (const ModelAction action : {ModelAction::Start, ModelAction::Stop}) {
      put_doc_value(document, model_control_id(action, model.package.id), false);
    }
  }
}

void AgentModelsPane::apply(const AgentModelOperation& operation) {
  if (std::holds_alternative<C::StageAccelerator>(operation)) {
    stage_accelerator();
    return;
  }
  const std::string key = key_of(operation);
  // Matched against the snapshot as shown, as a press is: an Install names
  // the release offered now, a model action an action its model's phase
  // offers.
  if (std::holds_alternative<C::Install>(operation)) {
    const std::optional<stored::LocalModelPackage>& offered = snapshot_.recommendation;
    if (offered && key_of(C::Install{offered->id, offered->revision}) == key) {
      install_recommended();
      return;
    }
  } else {
    for (const InstalledLocalModel& shown : snapshot_.models) {
      for (const ModelAction action : model_actions(shown.phase)) {
        if (key_of(operation_for(action, shown.package)) != key) continue;
        // The call refreshes the list the loop walks.
        const InstalledLocalModel model = shown;
        run_model_action(model, action, operation, model_control_id(action, model.package.id));
        return;
      }
    }
  }
  settle_unmatched(operation);
}

void AgentModelsPane::run_accelerator_trigger(doc::Document& document) {
  if (take_doc_flag(document, kAcceleratorSetupControl)) stage_accelerator();
}

void AgentModelsPane::stage_accelerator() {
  const AgentModelOperation operation = C::StageAccelerator{};
  ServiceJob job;
  job.command = [](ModelServiceBackend& backend) { return backend.stage_accelerator(); };
  kalu_ui::press::keep(kAcceleratorSetupControl);
  start_call(Call{CallKind::Accelerator, operation, {}, {}, std::string(kAcceleratorSetupControl)},
             std::move(job));
}

void AgentModelsPane::run_setup_triggers(doc::Document& document) {
  if (take_doc_flag(document, kLocalSetupControl)) {
    if (!snapshot_.recommendation) {
      kalu_ui::press::report(kLocalSetupControl,
                             kalu_ui::press::Outcome::refused("No verified model is offered yet."));
    } else {
      pending_install_ = snapshot_.recommendation->id;
      set_notice(fmt::format("Review the license of {}, then accept it to download.",
                             snapshot_.recommendation->name));
      kalu_ui::press::report(kLocalSetupControl, kalu_ui::press::Outcome::goes_on(*notice_));
    }
  }
  if (take_doc_flag(document, kLocalCancelControl)) {
    pending_install_.reset();
    set_notice("Nothing was downloaded.");
    kalu_ui::press::report(kLocalCancelControl, kalu_ui::press::Outcome::done(*notice_));
  }
}

void AgentModelsPane::run_confirm_trigger(doc::Document& document) {
  // Taken even without a recommendation, so it cannot fire once one appears.
  if (!take_doc_flag(document, kLocalConfirmControl) || !snapshot_.recommendation) return;
  const stored::LocalModelPackage& package = *snapshot_.recommendation;
  if (pending_install_ != package.id && !link_.pending(C::Install{package.id, package.revision})) {
    return;
  }
  install_recommended();
}

void AgentModelsPane::install_recommended() {
  const stored::LocalModelPackage package = *snapshot_.recommendation;
  const AgentModelOperation operation = C::Install{package.id, package.revision};
  pending_install_.reset();
  request_rebuild();
  ServiceJob job;
  job.command = [package](ModelServiceBackend& backend) { return backend.install(package); };
  kalu_ui::press::keep(kLocalConfirmControl);
  start_call(Call{CallKind::Install, operation, {}, {}, std::string(kLocalConfirmControl)},
             std::move(job));
}

void AgentModelsPane::run_model_triggers(doc::Document& document) {
  // Handlers refresh the list; the triggers are matched against it as shown.
  const std::vector<InstalledLocalModel> models = snapshot_.models;
  for (const InstalledLocalModel& model : models) {
    for (const ModelAction action : model_actions(model.phase)) {
      if (busy()) return;
      const std::string control = model_control_id(action, model.package.id);
      if (!take_doc_flag(document, control)) continue;
      run_model_action(model, action, operation_for(action, model.package), control);
    }
    run_stale_directions(document, model);
    run_removal_answers(document, model);
  }
}

void AgentModelsPane::run_stale_directions(doc::Document& document,
                                           const InstalledLocalModel& model) {
  const auto offered = model_actions(model.phase);
  for (const ModelAction action : {ModelAction::Start, ModelAction::Stop}) {
    if (std::ranges::find(offered, action) != offered.end()) continue;
    const std::string control = model_control_id(action, model.package.id);
    if (!take_doc_flag(document, control)) continue;
    const kalu_ui::Result<std::string> said =
        unmatched_outcome(snapshot_, operation_for(action, model.package));
    if (said) {
      set_notice(*said, model.package.id);
      kalu_ui::press::report(control, kalu_ui::press::Outcome::done(*said));
    } else {
      std::string message = fmt::format("{} failed: {}", action_label(action), said.error());
      set_notice(message, model.package.id, true);
      kalu_ui::press::report(control, kalu_ui::press::Outcome::failed(std::move(message)));
    }
  }
}

void AgentModelsPane::run_model_action(const InstalledLocalModel& model, ModelAction action,
                                       const AgentModelOperation& operation,
                                       const std::string& control) {
  const stored::LocalModelPackage& package = model.package;
  ServiceJob job;
  // Start and Stop go the way their label said, judged on the service as
  // the worker finds it: a model already so is answered so, and not called.
  const auto judge = [id = package.id](bool running) -> ServiceJudge {
    return [id,
            running](const LocalModelSnapshot& now) -> std::optional<kalu_ui::Result<std::string>> {
      const InstalledLocalModel* model = find_model(now, id);
      if (model == nullptr) return kalu_ui::fail(std::string(kModelGone));
      if (!ready_and(model, running)) return std::nullopt;
      return fmt::format("{} is already {}", model->package.name, running ? "running" : "stopped");
    };
  };
  switch (action) {
    case ModelAction::Start:
      job.command = [id = package.id](ModelServiceBackend& b) { return b.start(id); };
      job.judge = judge(true);
      break;
    case ModelAction::Stop:
      job.command = [id = package.id](ModelServiceBackend& b) { return b.stop(id); };
      job.judge = judge(false);
      break;
    case ModelAction::Retry:
      job.command = [package](ModelServiceBackend& b) { return b.install(package); };
      break;
    case ModelAction::Remove:
      // A click asks; the question's answer, or an automation request
      // (already confirmed by its client), removes.
      if (control == model_control_id(ModelAction::Remove, package.id) &&
          !link_.pending(operation)) {
        pending_remove_ = package.id;
        // The question is its own line, under the model's own buttons, and
        // brought into view with its answers.
        kalu_ui::press::report(control, kalu_ui::press::Outcome::goes_on(remove_notice(package)));
        request_reveal(removal_answer_id(false, package.id));
        request_rebuild();
        return;
      }
      pending_remove_.reset();
      request_rebuild();
      job.command = [id = package.id](ModelServiceBackend& b) { return b.remove(id); };
      break;
  }
  kalu_ui::press::keep(control);
  start_call(Call{CallKind::ModelAction, operation, action_label(action), package.id, control},
             std::move(job));
}

void AgentModelsPane::run_removal_answers(doc::Document& document,
                                          const InstalledLocalModel& model) {
  const stored::LocalModelPackage& package = model.package;
  const std::string cancel = removal_answer_id(false, package.id);
  if (take_doc_flag(document, cancel)) {
    const bool asked = pending_remove_ == package.id;
    if (asked) pending_remove_.reset();
    set_notice(asked ? fmt::format("Kept {}.", package.name)
                     : fmt::format("No question about removing {} is open.", package.name),
               package.id, !asked);
    kalu_ui::press::report(cancel, asked ? kalu_ui::press::Outcome::done(*notice_)
                                         : kalu_ui::press::Outcome::refused(*notice_));
  }
  const std::string confirm = removal_answer_id(true, package.id);
  if (!take_doc_flag(document, confirm) || busy()) return;
  if (pending_remove_ != package.id) {
    // A stale answer: the question it answered is no longer open.
    set_notice(fmt::format("{} was not removed: its question is no longer open.", package.name),
               package.id, true);
    kalu_ui::press::report(confirm, kalu_ui::press::Outcome::refused(*notice_));
    return;
  }
  run_model_action(model, ModelAction::Remove, operation_for(ModelAction::Remove, package),
                   confirm);
}

void AgentModelsPane::settle_unmatched(const AgentModelOperation& operation) {
  // A request no control of the snapshot shown matches is judged on a
  // snapshot read after it came ("already stopped" is the service's word,
  // never the page's): it waits in its cell while that read runs, and is
  // matched again against what it answers.
  std::string key = key_of(operation);
  if (judged_on_ != key && refresh()) {
    judged_on_ = std::move(key);
    link_.give_back(operation);
    return;
  }
  judged_on_.reset();
  link_.complete(operation, unmatched_outcome(snapshot_, operation));
}

}  // namespace settings::panes::agent_models
