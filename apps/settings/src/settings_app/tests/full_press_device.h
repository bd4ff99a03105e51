#pragma once

// A device where every list a page shows holds items of each kind, for the
// walks that press every button as a person and a client would: beside the
// seeded device's own (networks, Bluetooth devices, streams, a print job, a
// local model), three input sources (German, French active, English),
// external accounts with and without a saved password, a paired home
// server, a hosted model provider and a mobile broadband profile.

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "account_book/account_store.h"
#include "account_book/secret_vault.h"
#include "accounts/records.h"
#include "executor_fixture.h"
#include "identity/testing.h"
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

// The external accounts: one with a saved password, one imported without.
inline constexpr std::string_view kSavedAccount = "webdav-1";
inline constexpr std::string_view kImportedAccount = "caldav-1";

struct FullPressDevice {
  // The simulated device's lists that its seed leaves short, filled before
  // the application reads it.
  static void fill(sim_device::Json& state) {
    state["modem"]["profiles"] =
        sim_device::Json::array({{{"name", "Nordwind Internet"}, {"apn", "internet.nordwind"}}});
  }

  // Everything beside the simulated device: `scope` is the test's device
  // (its settings and catalogue), `accounts_root` the application's.
  FullPressDevice(const DeviceScope& scope, const std::filesystem::path& accounts_root) {
    std::ofstream(scope.rules.path() / "evdev.xml") << kFullRulesXml;
    (void)prefs_store::update_section(
        "input", {{"keyboard_layouts", {"de", "fr", "us"}}, {"keyboard_layout", "fr"}});
    seed_accounts(accounts_root);
    std::ofstream(identity.path() / "home-peers.json")
        << "[{\"schema_version\": 1, \"device_node_id\": \"" << kHomeServerNode
        << "\", \"relay_service_node_id\": \"" << kHomeServerService
        << "\", \"relay_endpoint\": {}, \"label\": \"" << kHomeServerName
        << "\", \"user_public_key\": [1], \"device_cert\": {}, \"relay_workspace_ids\": []}]";
    auto providers = model_provider::ProviderConfig::load();
    auto hosted =
        model_provider::ProviderProfile::hosted(model_provider::ProviderProtocol::kAnthropic);
    hosted.label = "Team Claude";
    providers.upsert(std::move(hosted));
    (void)providers.save();
  }

  static void seed_accounts(const std::filesystem::path& root) {
    account_book::AccountStore store;
    account_book::Account files;
    files.id = std::string(kSavedAccount);
    files.type_id = account_book::AccountTypeId::from("webdav");
    files.display_name = "Files";
    files.config = accounts::to_config(accounts::DavAccount{
        files.id, "Files", "https://files.example.org/dav/", "ann", true, 0, {}});
    store.upsert(files);
    account_book::Account calendar;
    calendar.id = std::string(kImportedAccount);
    calendar.type_id = account_book::AccountTypeId::from("caldav");
    calendar.display_name = "Team calendar";
    calendar.config = accounts::to_config(accounts::DavAccount{
        calendar.id, "Team calendar", "https://cal.example.org/", "ann", true, 0, {}});
    store.upsert(calendar);
    (void)store.save_in(root);
    auto vault = account_book::SecretVault::open_in(root);
    vault.put(std::string(kSavedAccount), kalu_ui::secret::SecretText::copy_of("dav-secret"));
    (void)vault.try_save();
  }

  TempDir identity;
  identity_testing::ScopedEnv root_env{"KALU_IDENTITY_ROOT", identity.path().string()};
  // The device's programs (the model service among them) answered by simdev,
  // so the local model's buttons are there to press.
  limited_exec::ScopedTestPrograms programs{
      limited_exec::simulated_programs(limited_exec::simdev_path())};
};

}  // namespace settings::settings_app::testing
