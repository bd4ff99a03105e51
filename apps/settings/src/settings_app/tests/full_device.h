#pragma once

// A device on which every list a form acts on holds items, for the walks
// that must reach every form of every pane: the seeded simulated device
// (Wi-Fi networks, a wired profile, a VPN, a locked SIM, Bluetooth devices)
// with a mobile profile added, two external accounts (one with a saved
// password, one without), a hosted model provider and a paired home server,
// in a home of the test's own (configuration, data, runtime and identity
// folders, the device's programs answered by simdev).

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "account_book/account_store.h"
#include "accounts/kinds.h"
#include "accounts/operations.h"
#include "app_fixture.h"
#include "kalu_ui/scoped_env.h"
#include "kalu_ui/secret.h"
#include "limited_exec/programs.h"
#include "model_provider/config.h"
#include "prefs_store/paths.h"
#include "sim_device/state.h"

namespace settings::settings_app::testing {

class FullDevice {
 public:
  static constexpr std::string_view kMailWithPassword = "mara@example.org";
  static constexpr std::string_view kCalendarWithout = "caldav-full-device";
  static constexpr std::string_view kProviderLabel = "Full Device Provider";
  static constexpr std::string_view kHomeServerLabel = "Basement NAS";

  FullDevice() {
    namespace fs = std::filesystem;
    fs::create_directories(root_.path() / "data" / "applications");
    fs::create_directories(root_.path() / "run");
    fs::create_directories(root_.path() / "identity-root");
    auto edited = sim_device::update("full-device", [](sim_device::Json& state) -> kalu_ui::Status {
      state["modem"]["profiles"] =
          sim_device::Json::array({{{"name", "Full Device Mobile"}, {"apn", "internet.example"}}});
      return {};
    });
    if (!edited) throw std::runtime_error(edited.error());
    // A home server paired with this device's identity.
    const std::string node(64, 'c');
    const std::string service(64, 'd');
    std::ofstream(root_.path() / "identity-root" / "home-peers.json")
        << R"([{"schema_version": 1, "device_node_id": ")" << node
        << R"(", "relay_service_node_id": ")" << service << R"(", "relay_endpoint": {}, "label": ")"
        << kHomeServerLabel
        << R"(", "user_public_key": [1], "device_cert": {}, "relay_workspace_ids": []}])";
    model_provider::ProviderConfig config = model_provider::ProviderConfig::load();
    model_provider::ProviderProfile profile =
        model_provider::ProviderProfile::hosted(model_provider::ProviderProtocol::kAnthropic);
    profile.label = std::string(kProviderLabel);
    config.upsert(profile);
    if (auto saved = config.save(); !saved) throw std::runtime_error(saved.error());
  }

  // The external accounts, under the accounts root the application is given.
  static void add_accounts(const std::filesystem::path& accounts_root) {
    account_book::Account mail;
    mail.id = std::string(kMailWithPassword);
    mail.type_id = accounts::type_id(accounts::AccountKind::kMail);
    mail.display_name = "Mara Mail";
    mail.config = {{"display_name", "Mara Mail"},
                   {"email", mail.id},
                   {"imap_host", "imap.example.org"},
                   {"imap_port", 993},
                   {"imap_tls", true},
                   {"smtp_host", "smtp.example.org"},
                   {"smtp_port", 465},
                   {"smtp_tls", true},
                   {"username", mail.id}};
    save(accounts_root, mail, "mail-app-password");
    account_book::Account calendar;
    calendar.id = std::string(kCalendarWithout);
    calendar.type_id = accounts::type_id(accounts::AccountKind::kCalDav);
    calendar.display_name = "Team Calendar";
    calendar.config = {{"display_name", "Team Calendar"},
                       {"server_url", "https://dav.example.org/.well-known/caldav"},
                       {"username", "team"}};
    save(accounts_root, calendar, "");
  }

  const std::filesystem::path& home() const { return root_.path(); }

 private:
  static void save(const std::filesystem::path& root, const account_book::Account& account,
                   std::string_view password) {
    auto saved = accounts::save_checked_account(root, account,
                                                kalu_ui::secret::SecretText::copy_of(password));
    if (!saved) throw std::runtime_error(saved.error());
  }

  TempDir root_;
  sim_device::ScopedDeviceState device_;
  prefs_store::ScopedConfigDir config_{root_.path() / "config"};
  kalu_ui::ScopedEnv data_{"XDG_DATA_HOME", (root_.path() / "data").string()};
  kalu_ui::ScopedEnv data_dirs_{"XDG_DATA_DIRS", (root_.path() / "none").string()};
  kalu_ui::ScopedEnv user_{"USER", "full-device-tester"};
  kalu_ui::ScopedEnv runtime_{"XDG_RUNTIME_DIR", (root_.path() / "run").string()};
  kalu_ui::ScopedEnv identities_{"KALU_IDENTITY_DIR", (device_.dir() / "identities").string()};
  kalu_ui::ScopedEnv identity_root_{"KALU_IDENTITY_ROOT",
                                    (root_.path() / "identity-root").string()};
  kalu_ui::ScopedEnv theme_{"KALU_UI_THEME", ""};
  limited_exec::ScopedTestPrograms programs_{
      limited_exec::simulated_programs(limited_exec::simdev_path())};
};

}  // namespace settings::settings_app::testing
