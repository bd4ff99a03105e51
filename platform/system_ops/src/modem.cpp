/*
 * Lists the SIMs of the simulated device's "modem" section and unlocks one with its PIN. Without a
 * present modem, no SIMs are listed. Unlocking waits out its delay, then runs one update. That
 * update fails for a missing modem, a missing SIM or a blocked SIM. Otherwise it answers a refusal
 * text, where empty means success.
 */
#include <fmt/format.h>

#include "access.h"
#include "system_ops/network.h"

namespace system_ops::modem {

using detail::find_item;
using detail::Json;
using kalu_ui::fail;
using kalu_ui::Result;
using kalu_ui::Status;

Result<std::vector<MobileSim>> list_mobile_sims() {
  auto modem = device::section_ref("modem.list_mobile_sims", "modem");
  if (!modem) return fail(modem.error());
  std::vector<MobileSim> out;
  if ((**modem)["present"] != true) return out;
  for (const auto& sim : (**modem)["sims"]) {
    // A SIM without a "locked" field counts as locked.
    out.push_back({sim["path"].get<std::string>(), sim["label"].get<std::string>(),
                   sim.value("locked", true)});
  }
  return out;
}

Status unlock_mobile_sim_on(const std::string& sim_path, const std::string& pin) {
  device::wait_delay("modem.unlock_mobile_sim_on");
  // A wrong PIN is written (one attempt fewer) and still fails, so the edit
  // answers the refusal as its value.
  auto refusal = device::update_with<std::string>(
      "modem.unlock_mobile_sim_on", [&](Json& state) -> Result<std::string> {
        Json& modem = state["modem"];
        if (modem["present"] != true) return fail("this device has no mobile broadband modem");
        Json* sim = find_item(modem["sims"], "path", sim_path);
        if (sim == nullptr) return fail("no SIM at {}", sim_path);
        // An already unlocked SIM succeeds without checking the PIN.
        if ((*sim)["locked"] != true) return std::string();
        int left = (*sim)["attempts_left"].get<int>();
        if (left == 0) return fail("The SIM is blocked; unblock it with the PUK from your carrier");
        // Each wrong PIN costs one attempt. From 3 the messages are "2 attempts left", then "1
        // attempt left", then the blocked message.
        if (pin != (*sim)["pin"]) {
          (*sim)["attempts_left"] = left - 1;
          if (left - 1 == 0) {
            return std::string("Wrong SIM PIN; the SIM is now blocked and needs its PUK");
          }
          return fmt::format("Wrong SIM PIN; {} attempt{} left", left - 1,
                             left - 1 == 1 ? "" : "s");
        }
        (*sim)["locked"] = false;
        (*sim)["attempts_left"] = 3;
        return std::string();
      });
  if (!refusal) return fail(refusal.error());
  // The wrong-PIN text is returned as an error only after the update has stored the lower count.
  if (!refusal->empty()) return fail(*refusal);
  return {};
}

}  // namespace system_ops::modem
