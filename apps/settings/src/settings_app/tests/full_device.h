#pragma once

// A device where every list a page shows holds items of each kind, for the
// walks that must reach every form and press every button of every pane as
// a person and a client would: beside the seeded simulated device's own
// (Wi-Fi networks, a wired profile, a VPN, a locked SIM, Bluetooth devices,
// streams, printers and a print job, users, a local model), a mobile
// broadband profile, three input sources (German, French active, English),
// external accounts with and without a saved password, a paired home server
// and a hosted model provider; in a home of the test's own (configuration,
// data, runtime and identity folders), the device's programs answered by
// simdev through the runner's table.
//
// Built before the application; the accounts go under the application's
// accounts root once it has one (add_accounts).

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "account_book/account_store.h"
#include "accounts/kinds.h"
#include "accounts/operations.h"
#include "app_fixture.h"
#include "executor_fixture.h"
#include "kalu_ui/scoped_env.h"
#include "kalu_ui/secret.h"
#include "limited_exec/programs.h"
#include "model_provider/config.h"
#include "prefs_store/document.h"
#include "sim_device/state.h"

namespace settings::settings_app::testing {

// The layouts the full device's catalogue offers: German among them.
inline constexpr std::string_view kFullRulesXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<xkbConfigRegistry version="1.1">
  <layoutList>
    <layout><configItem><name>us</name><description>English (US)</description></configItem></layout>
    <layout><configItem><name>de</name><description>German</description></configItem></layout>
    <layout><configItem><name>fr</name><description>French</description></configItem></layout>
    <layout><configItem><name>cz</name><description>Czech</description></configItem></layout>
  </layoutList>
</xkbConfigRegistry>
)";

// The paired home server's ids and name.
inline const std::string kHomeServerNode(64, 'c');
inline const std::string kHomeServerService(64, 'd');
inline constexpr std::string_view kHomeServerName = "Basement NAS";

class FullDevice {
 public:
  // The external accounts: a mail account with a saved password, a calendar
  // imported without one.
  static constexpr std::string_view kMailWithPassword = "mara@example.org";
  static constexpr std::string_view kCalendarWithout = "caldav-full-device";
  static constexpr std::string_view kProviderLabel = "Full Device Provider";
  static constexpr std::string_view kProviderId = "anthropic-full-device";
  static constexpr std::string_view kMobileProfile = "Full Device Mobile";

  FullDevice() {
    namespace fs = std::filesystem;
    fs::create_directories(root_.path() / "data" / "applications");
    fs::create_directories(root_.path() / "run");
    fs::create_directories(root_.path() / "identity-root");
    DeviceScope::edit_device(fill);
    std::ofstream(scope.rules.path() / "evdev.xml") << kFullRulesXml;
    if (auto saved = prefs_store::update_section(
            "input", {{"keyboard_layouts", {"de", "fr", "us"}}, {"keyboard_layout", "fr"}});
        !saved) {
      throw std::runtime_error(saved.error());
    }
    std::ofstream(root_.path() / "identity-root" / "home-peers.json")
        << R"([{"schema_version": 1, "device_node_id": ")" << kHomeServerNode
        << R"(", "relay_service_node_id": ")" << kHomeServerService
        << R"(", "relay_endpoint": {}, "label": ")" << kHomeServerName
        << R"(", "user_public_key": [1], "device_cert": {}, "relay_workspace_ids": []}])";
    model_provider::ProviderConfig config = model_provider::ProviderConfig::load();
    model_provider::ProviderProfile profile =
        model_provider::ProviderProfile::hosted(model_provider::ProviderProtocol::kAnthropic);
    // Its id of its own, so that two full devices hold the same file.
    profile.id = std::string(kProviderId);
    profile.label = std::string(kProviderLabel);
    config.upsert(profile);
    if (auto saved = config.save(); !saved) throw std::runtime_error(saved.error());
  }

  // The simulated device's lists that its seed leaves empty.
  static void fill(sim_device::Json& state) {
    state["modem"]["profiles"] = sim_device::Json::array(
        {{{"name", std::string(kMobileProfile)}, {"apn", "internet.example"}}});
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

  // What names each item the full device adds to the seeded one's lists.
  static std::vector<std::string> subjects() {
    return {std::string(kMailWithPassword),
            std::string(kCalendarWithout),
            std::string(kProviderId),
            std::string(kMobileProfile),
            kHomeServerNode,
            "de",
            "fr",
            "us"};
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

 public:
  // The configuration folder, the simulated device, the layout catalogue
  // and the time-zone table.
  DeviceScope scope;

 private:
  kalu_ui::ScopedEnv data_{"XDG_DATA_HOME", (root_.path() / "data").string()};
  kalu_ui::ScopedEnv data_dirs_{"XDG_DATA_DIRS", (root_.path() / "none").string()};
  kalu_ui::ScopedEnv user_{"USER", "full-device-tester"};
  kalu_ui::ScopedEnv runtime_{"XDG_RUNTIME_DIR", (root_.path() / "run").string()};
  kalu_ui::ScopedEnv identities_{"KALU_IDENTITY_DIR", (scope.device.dir() / "identities").string()};
  kalu_ui::ScopedEnv identity_root_{"KALU_IDENTITY_ROOT",
                                    (root_.path() / "identity-root").string()};
  kalu_ui::ScopedEnv theme_{"KALU_UI_THEME", ""};
  limited_exec::ScopedTestPrograms programs_{
      limited_exec::simulated_programs(limited_exec::simdev_path())};
};

}  // namespace settings::settings_app::testing
