/*
 * Turns local-model state into the plain values the pane needs: the actions each phase offers, the
 * control ids that buttons and automation requests share, GiB text, and a snapshot to show without
 * the service. Every per-model control id is built by local_control_id, so model_control_id,
 * removal_answer_id and the per-model branches of operation_control_id agree on one trigger string
 * for a package. The fallback path reads a meminfo file through system_memory_gib, grades the
 * result with fit_for_memory and fills only the hardware part of a fresh snapshot. No function
 * keeps state between calls.
 */
#include "panes/agent_models/model.h"

#include <fmt/format.h>

#include <charconv>
#include <optional>
#include <type_traits>
#include <variant>

#include "lib/overloaded.h"
#include "limited_exec/text.h"
#include "safe_write/read.h"

namespace settings::panes::agent_models {

namespace {

// Static arrays let model_actions return spans into them without owning storage; their order is
// the order the page draws the buttons.
constexpr ModelAction kRunningActions[] = {ModelAction::Stop, ModelAction::Remove};
constexpr ModelAction kStoppedActions[] = {ModelAction::Start, ModelAction::Remove};
constexpr ModelAction kFailedActions[] = {ModelAction::Retry, ModelAction::Remove};

// Only ASCII letters and digits pass; any other code point, including non-ASCII letters, becomes
// "_" in a control id.
bool is_ascii_alnum(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
}

// The six characters std::isspace accepts in the C locale, tested without depending on the current
// locale.
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The first white-space-separated field of `rest` as a count of KiB.
std::optional<std::uint64_t> first_field_kib(std::string_view rest) {
  std::size_t begin = 0;
  while (begin < rest.size() && is_blank(rest[begin])) ++begin;
  std::size_t end = begin;
  while (end < rest.size() && !is_blank(rest[end])) ++end;
  std::uint64_t value = 0;
  const char* first = rest.data() + begin;
  const char* last = rest.data() + end;
  auto [stop, ec] = std::from_chars(first, last, value);
  // Rejects an empty field, a non-number, an overflowing number and trailing text glued to the
  // digits. For the rest of "MemTotal:   16384 kB" the field is "16384", stop equals last, and
  // 16384 is returned.
  if (first == last || ec != std::errc() || stop != last) return std::nullopt;
  return value;
}

}  // namespace

// The trailing return is reached only for a value outside the four enumerators, which then reads
// as "start".
std::string_view action_word(ModelAction action) {
  switch (action) {
    case ModelAction::Start:
      return "start";
    case ModelAction::Stop:
      return "stop";
    case ModelAction::Remove:
      return "remove";
    case ModelAction::Retry:
      return "retry";
  }
  return "start";
}

std::string_view action_label(ModelAction action) {
  switch (action) {
    case ModelAction::Start:
      return "Start";
    case ModelAction::Stop:
      return "Stop";
    case ModelAction::Remove:
      // The ellipsis marks that this first click asks a question rather than removing.
      return "Remove…";
    case ModelAction::Retry:
      return "Retry install";
  }
  return "Start";
}

std::span<const ModelAction> model_actions(const stored::LocalModelPhase& phase) {
  namespace ph = stored::phase;
  // Ready splits on running, and Error offers retry; Downloading and Installing fall through to an
  // empty span, so their cards draw no button row.
  if (const auto* ready = std::get_if<ph::Ready>(&phase)) {
    return ready->running ? std::span<const ModelAction>(kRunningActions)
                          : std::span<const ModelAction>(kStoppedActions);
  }
  if (std::holds_alternative<ph::Error>(phase)) return kFailedActions;
  return {};
}

namespace {

// One output character per input code point, not per byte: take_char consumes one character from
// the front of package_id on each pass. For word "stop" and id "llama-3.2" the result is
// "agent_models.local.stop.llama_3_2".
std::string local_control_id(std::string_view word, std::string_view package_id) {
  std::string id = fmt::format("agent_models.local.{}.", word);
  while (!package_id.empty()) {
    const char32_t c = limited_exec::take_char(package_id);
    id.push_back(is_ascii_alnum(c) ? static_cast<char>(c) : '_');
  }
  return id;
}

}  // namespace

std::string model_control_id(ModelAction action, std::string_view package_id) {
  return local_control_id(action_word(action), package_id);
}

std::string removal_answer_id(bool confirm, std::string_view package_id) {
  return local_control_id(confirm ? "remove_confirm" : "remove_cancel", package_id);
}

// StageAccelerator and Install map to the page's fixed controls; the per-model operations map to
// the id that model's button uses, so an automation request and a click set the same trigger.
std::string operation_control_id(const operations::AgentModelOperation& operation) {
  using Op = operations::AgentModelOperation;
  return std::visit(
      lib::Overloaded{
          [](const Op::StageAccelerator&) -> std::string {
            return std::string(kAcceleratorSetupControl);
          },
          [](const Op::Install&) -> std::string { return std::string(kLocalConfirmControl); },
          [](const Op::Start& op) -> std::string {
            return model_control_id(ModelAction::Start, op.id);
          },
          [](const Op::Stop& op) -> std::string {
            return model_control_id(ModelAction::Stop, op.id);
          },
          [](const Op::Retry& op) -> std::string {
            return model_control_id(ModelAction::Retry, op.id);
          },
          [](const Op::Remove& op) -> std::string {
            return model_control_id(ModelAction::Remove, op.id);
          },
      },
      static_cast<const Op::variant&>(operation));
}

std::string format_gib(std::uint64_t bytes) {
  // Divides by 2^30: 1'610'612'736 bytes prints as "1.5 GiB", and 0 bytes as "0.0 GiB".
  return fmt::format("{:.1f} GiB", static_cast<double>(bytes) / 1'073'741'824.0);
}

std::string remove_notice(const stored::LocalModelPackage& package) {
  return fmt::format(
      "Remove {}? This deletes its {} local snapshot. Tasks and workspace data are unchanged.",
      package.name, format_gib(package.installed_bytes));
}

std::uint16_t system_memory_gib(const std::filesystem::path& meminfo) {
  constexpr std::string_view kPrefix = "MemTotal:";
  // 2^36 KiB is 65536 GiB, one past what the snapshot's 16 bits hold.
  constexpr std::uint64_t kLimitKib = std::uint64_t{1} << 36;
  // A few dozen lines; /proc reports no size, so the bound holds as it is read.
  auto text = safe_write::read_bounded(meminfo, 64 * 1024);
  // If either level of the read result is empty, the function falls back to kAssumedMemoryGib.
  if (!text || !*text) return kAssumedMemoryGib;
  for (std::string_view line : limited_exec::split_lines(**text)) {
    if (!line.starts_with(kPrefix)) continue;
    auto kib = first_field_kib(line.substr(kPrefix.size()));
    // A MemTotal line whose field does not parse is skipped, so a later MemTotal line can still
    // answer.
    if (!kib) continue;
    // The limit is checked in KiB before dividing, so the cast below never wraps: 2^36 KiB would
    // give 65536, which a uint16 cannot hold.
    if (*kib >= kLimitKib) return kAssumedMemoryGib;
    // Truncates to whole GiB. For example, 16'318'464 KiB / 1'048'576 is about 15.56, which gives
    // 15 GiB, and fit_for_memory grades that as Tight, not Good.
    return static_cast<std::uint16_t>(*kib / 1'048'576);
  }
  return kAssumedMemoryGib;
}

FitJudgement fit_for_memory(std::uint16_t memory_gib) {
  using stored::HardwareFit;
  // Tested from the top down, so each branch covers the range up to the previous bound; 7 GiB
  // fails every test and reaches Unsupported.
  if (memory_gib >= 32) {
    return {HardwareFit::Excellent,
            "Your memory can keep a larger local model responsive while other apps are open."};
  }
  if (memory_gib >= 16) {
    return {HardwareFit::Good,
            "Balanced for everyday tool use and this device's available system memory."};
  }
  if (memory_gib >= 8) {
    return {HardwareFit::Tight, "A compact model leaves room for the desktop and workspace apps."};
  }
  return {HardwareFit::Unsupported,
          "This device does not report enough memory for reliable local inference."};
}

stored::LocalModelSnapshot fallback_snapshot(const std::filesystem::path& meminfo) {
  const std::uint16_t memory = system_memory_gib(meminfo);
  const FitJudgement judged = fit_for_memory(memory);
  // Only the hardware part is filled; every other member keeps the value of a default-constructed
  // snapshot.
  stored::LocalModelSnapshot snapshot;
  snapshot.hardware.fit = judged.fit;
  snapshot.hardware.memory_gib = memory;
  // No accelerator is probed on this path, so the field holds a fixed explanation instead of a
  // device name.
  snapshot.hardware.accelerator = "Checked by the model service at install";
  snapshot.hardware.reason = std::string(judged.reason);
  return snapshot;
}

// The error text goes into the parentheses as given.
std::string unavailable_notice(std::string_view error) {
  return fmt::format(
      "The local model service is unavailable ({}). Install or start kalu-model-manager to "
      "inspect hardware, install models, or manage local model lifecycle.",
      error);
}

}  // namespace settings::panes::agent_models
