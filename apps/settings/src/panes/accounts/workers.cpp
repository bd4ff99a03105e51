/*
 * Starts an account check on a worker thread and polls it without blocking; start_check stamps the
 * deadline and poll_check reads the answer, the lost thread or the timeout, in that order.
 */
#include "panes/accounts/workers.h"

#include <string>
#include <utility>

namespace settings::panes::accounts {

kalu_ui::Result<RunningCheck> start_check(const account_probe::SharedAccountProbe& probe,
                                          account_book::Account account,
                                          kalu_ui::secret::SecretText credential,
                                          const lib::WorkerStarter& start_worker,
                                          kalu_ui::Instant now) {
  auto answer = account_probe::start_account_check(probe, std::move(account), std::move(credential),
                                                   start_worker);
  // The starter's error is passed on as the failure.
  if (!answer) return kalu_ui::fail(std::move(answer.error()));
  return RunningCheck{std::move(*answer), now + kCheckTimeLimit};
}

std::optional<CheckAnswer> poll_check(RunningCheck& check, kalu_ui::Instant now,
                                      std::string_view lost) {
  auto got = check.answer.try_recv();
  // An answer already sent wins even when the deadline has passed.
  if (got.is_ready()) return std::move(got).value();
  // Checked before the deadline, so a thread that ended without answering reports `lost` rather
  // than a timeout.
  if (got.is_disconnected()) return kalu_ui::fail(std::string(lost));
  if (now >= check.deadline) return kalu_ui::fail(std::string("connection check timed out"));
  // Still running and within its time limit.
  return std::nullopt;
}

}  // namespace settings::panes::accounts
