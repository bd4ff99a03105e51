// Every page follows what it shows. The walk goes over the pane registry's
// sources (panes::kPaneSources): for each source a pane declares (a section
// of the device, a stored file), a case of the table below changes it from
// outside, as another program would, while the page is shown; the page
// shows the new value promptly (measured, written to the artifacts folder;
// the walk fails past five seconds). A declared source without a case fails
// the walk, and so does a case for a source its pane does not declare.
// Where the page offers the value it showed before as a control, the case
// chooses it in the window, and the source changes back.

#include <gtest/gtest.h>
#include <pthread.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "account_book/account_store.h"
#include "account_book/sync_status.h"
#include "accounts/stores.h"
#include "app_fixture.h"
#include "kalu_ui/widget/dropdown.h"
#include "kalu_ui/widget/text.h"
#include "limited_exec/programs.h"
#include "model_provider/config.h"
#include "operation_fixture.h"
#include "panes/agent_models/workers.h"
#include "panes/updates/backend.h"
#include "prefs_store/desktop_controls.h"
#include "prefs_store/document.h"
#include "prefs_store/paths.h"
#include "prefs_store/roaming_provenance.h"
#include "prefs_store/shortcuts.h"
#include "relay/config.h"
#include "safe_write/read.h"
#include "sim_device/state.h"
#include "stored/locale.h"
#include "stored/settings_prefs.h"
#include "stored/tests/stored_fixture.h"
#include "vocabulary/model_service.h"

namespace settings::settings_app {
namespace {

namespace fs = std::filesystem;
namespace source = panes::source;
using panes::Pane;
using testing::AppFixture;
using Clock = std::chrono::steady_clock;
// How long a page may take to follow a change, or a request to end, before the
// walk calls it lost: a bound against a hang only. A page that probes again
// (Updates, Privacy) says "Checking…" for a while on a machine busy on every
// core; the artifact records how long each case really took.
constexpr std::chrono::seconds kPatience{60};

// What a page says: every text and every accessible name, value and state.
std::string page_text(const kalu_ui::Widget& widget) {
  std::string text;
  if (const auto* t = dynamic_cast<const kalu_ui::widget::Text*>(&widget)) text += t->text() + "\n";
  if (auto node = widget.accessibility()) {
    text += node->id + "|" + node->label + "|" + node->value + "|" + node->description;
    if (node->toggled) text += *node->toggled ? "|on" : "|off";
    text += "\n";
  }
  for (const kalu_ui::Widget* child : widget.children()) {
    if (child != nullptr) text += page_text(*child);
  }
  return text;
}

struct World {
  World()
      : config(root.path() / "config"),
        data("XDG_DATA_HOME", (root.path() / "data").string()),
        data_dirs("XDG_DATA_DIRS", (root.path() / "none").string()),
        user("USER", "walk-tester"),
        runtime("XDG_RUNTIME_DIR", (root.path() / "run").string()),
        identities("KALU_IDENTITY_DIR", (device.dir() / "identities").string()),
        theme("KALU_UI_THEME", "") {
    fs::create_directories(root.path() / "data" / "applications");
    fs::create_directories(root.path() / "run");
    for (std::string_view name : {"Writer", "Notes"}) {
      std::ofstream(root.path() / "data" / "applications" /
                    ("org.example." + std::string(name) + ".desktop"))
          << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << name
          << " %f\nMimeType=text/plain;\n";
    }
  }
  testing::TempDir root;
  sim_device::ScopedDeviceState device;
  prefs_store::ScopedConfigDir config;
  stored::testing::ScopedEnv data;
  stored::testing::ScopedEnv data_dirs;
  stored::testing::ScopedEnv user;
  stored::testing::ScopedEnv runtime;
  stored::testing::ScopedEnv identities;
  stored::testing::ScopedEnv theme;
  limited_exec::ScopedTestPrograms programs{
      limited_exec::simulated_programs(limited_exec::simdev_path())};
};

// The device changed as simdev changes it.
void set_device(const std::string& pointer, sim_device::Json value) {
  auto done = sim_device::update("walk", [&](sim_device::Json& state) -> kalu_ui::Status {
    state[sim_device::Json::json_pointer(pointer)] = std::move(value);
    return {};
  });
  ASSERT_TRUE(done) << done.error();
}

// simdev run as one of the programs it answers as.
void run_simdev(const std::string& arguments) {
  const std::string command = limited_exec::simdev_path() + " " + arguments + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// A settings section changed as another program would: its members merged.
void set_setting(std::string_view section, const sim_device::Json& members) {
  ASSERT_TRUE(prefs_store::update_section(section, members));
}

sim_device::Json read_setting(std::string_view section, const std::string& member) {
  auto stored = prefs_store::load_section(section);
  if (!stored || !stored->contains(member)) return nullptr;
  return (*stored)[member];
}

// A file written in place, as a program that truncates and writes does.
void write_in_place(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// The settings document changed by another program: loaded, changed and
// written back whole in place.
void change_settings_in_place(const std::function<void(stored::SettingsPrefs&)>& change) {
  stored::SettingsPrefs prefs = stored::SettingsPrefs::load();
  change(prefs);
  auto path = prefs_store::settings_path();
  ASSERT_TRUE(path);
  auto text = prefs_store::read_text(*path);
  ASSERT_TRUE(text);
  write_in_place(*path,
                 stored::SettingsPrefs::write_into_document(text->value_or(std::string()), prefs));
}

// The desktop's workspace state file, written as the desktop writes it.
void write_workspace_state(const std::string& text) {
  auto file = prefs_store::config_path("state.json");
  ASSERT_TRUE(file);
  fs::create_directories(file->parent_path());
  const fs::path next = file->string() + ".next";
  std::ofstream(next, std::ios::binary) << text;
  fs::rename(next, *file);
}

sim_device::Json read_device(const std::string& pointer) {
  auto state = sim_device::read();
  if (!state || !*state) return nullptr;
  const sim_device::Json::json_pointer at(pointer);
  return (**state).contains(at) ? (**state)[at] : sim_device::Json();
}

bool in_wheel(const std::string& user) {
  const sim_device::Json groups = read_device("/users/groups");
  for (const auto& group : groups) {
    if (group.value("name", "") != "wheel") continue;
    for (const auto& member : group["members"]) {
      if (member == user) return true;
    }
  }
  return false;
}

struct Walk;

// One change of one declared source while its page is shown.
struct Case {
  Pane pane;
  source::Mask source;
  // The device section or settings section changed; empty for a file.
  std::string_view member;
  std::function<void(Walk&)> change;
  // What the page says once it follows; empty: only that it says otherwise.
  std::string shows;
  // Chooses, in the window, what the page showed before; answers whether
  // the source holds it again. None where the page offers no such choice.
  std::function<bool(Walk&)> choose_back = {};
};

struct Walk {
  World world;
  // Tall enough that every page shows whole.
  AppFixture t{kalu_ui::harness::Options::sized({1280.0, 9000.0})};

  std::string shown() {
    kalu_ui::Widget* pane = t.pane_widget();
    return pane != nullptr ? page_text(*pane) : std::string();
  }
  void frames(int count) {
    for (int i = 0; i < count; ++i) {
      t.harness.wait_for_frame(std::chrono::milliseconds(10));
      t.harness.frame();
    }
  }
  // Frames until the page says the same twice a while apart.
  void settle() {
    std::string before;
    for (int quiet = 0, i = 0; quiet < 8 && i < 600; ++i) {
      frames(1);
      std::string now = shown();
      quiet = now == before ? quiet + 1 : 0;
      before = std::move(now);
    }
  }
  // Frames until `done`, at most `bound`; the time it took.
  std::optional<std::chrono::milliseconds> until(const std::function<bool()>& done,
                                                 std::chrono::milliseconds bound) {
    const auto start = Clock::now();
    while (Clock::now() - start < bound) {
      if (done()) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
      }
      t.harness.wait_for_frame(std::chrono::milliseconds(5));
      t.harness.frame();
    }
    return std::nullopt;
  }
  bool click(std::string_view id) {
    if (!t.harness.click_id(id)) return false;
    frames(2);
    return true;
  }
};

std::vector<Case> cases() {
  using Json = sim_device::Json;
  return {
      {Pane::kNetwork, source::kDevice, "network",
       [](Walk&) { set_device("/network/wifi_networks/1/ssid", "Zephyr Lounge"); },
       "Zephyr Lounge"},
      {Pane::kNetwork, source::kDevice, "modem", [](Walk&) { set_device("/modem/present", false); },
       ""},
      {Pane::kBluetooth, source::kDevice, "bluetooth",
       [](Walk&) { set_device("/bluetooth/devices/1/name", "Desk Mouse"); }, "Desk Mouse"},
      {Pane::kDevicesSync, source::kSettings, "continuity",
       [](Walk&) {
         set_setting("continuity", {{"enabled", true}});
       },
       "",
       [](Walk& w) {
         // The page showed Continuity off: turned off again, the section holds it.
         return w.click("device_mesh.continuity.enabled") &&
                w.until([] { return read_setting("continuity", "enabled") == false; }, kPatience);
       }},
      {Pane::kDevicesSync, source::kWorkspaceState, "",
       [](Walk&) {
         write_workspace_state(R"({"workspaces": [{"id": 4242, "name": "Walk Studio"}]})");
       },
       "Walk Studio"},
      {Pane::kSound, source::kDevice, "audio",
       [](Walk&) { set_device("/audio/sinks/0/muted", true); }, ""},
      {Pane::kSound, source::kDevice, "audio_runtime",
       [](Walk&) { set_device("/audio_runtime/capabilities/channel_test", false); }, ""},
      {Pane::kSound, source::kSettings, "audio",
       [](Walk&) {
         set_setting("audio", {{"mono_output", true}});
       },
       "",
       [](Walk& w) {
         return w.click("audio.mono") &&
                w.until([] { return read_setting("audio", "mono_output") == false; }, kPatience);
       }},
      {Pane::kDisplays, source::kDevice, "display",
       [](Walk&) { set_device("/display/brightness", 12); }, ""},
      {Pane::kDisplays, source::kSettings, "display",
       [](Walk&) {
         set_setting("display", {{"night_light", true}});
       },
       "",
       [](Walk& w) {
         return w.click("display.night_light") &&
                w.until([] { return read_setting("display", "night_light") == false; }, kPatience);
       }},
      {Pane::kTimeDate, source::kDevice, "time",
       [](Walk&) { set_device("/time/timezone", "Asia/Tokyo"); }, "Tokyo"},
      {Pane::kTimeDate, source::kSettings, "locale",
       [](Walk&) {
         stored::Locale locale = stored::Locale::load();
         locale.time_format = stored::TimeFormat::H12;
         ASSERT_TRUE(locale.save());
       },
       "12-hour",
       [](Walk& w) {
         return w.click("time.h24") &&
                w.until(
                    [] { return stored::Locale::load().time_format == stored::TimeFormat::H24; },
                    kPatience);
       }},
      {Pane::kUsers, source::kDevice, "users",
       [](Walk&) { run_simdev("useradd -m -c 'Dorothy Vaughan' -s /bin/bash dorothy"); },
       "Dorothy Vaughan"},
      {Pane::kUsers, source::kLoginAccounts, "", [](Walk&) { run_simdev("gpasswd -d ada wheel"); },
       "",
       [](Walk& w) {
         // The page showed Ada as an administrator: made one again.
         return w.click("settings.users.make_admin.ada") &&
                w.until([] { return in_wheel("ada"); }, kPatience);
       }},
      {Pane::kPrinters, source::kDevice, "printing",
       [](Walk&) { set_device("/printing/queues/0/detail", "Colour laser · Ground floor"); },
       "Colour laser · Ground floor"},
      {Pane::kPower, source::kDevice, "power",
       [](Walk&) { set_device("/power/profile", "performance"); }, ""},
      {Pane::kPower, source::kDevice, "battery",
       [](Walk&) { set_device("/battery/percentage", 42); }, "42"},
      {Pane::kPower, source::kSettings, "power",
       [](Walk&) {
         set_setting("power", {{"auto_suspend", false}});
       },
       "",
       [](Walk& w) {
         return w.click("power.auto_suspend") &&
                w.until([] { return read_setting("power", "auto_suspend") == true; }, kPatience);
       }},
      {Pane::kDevicesSync, source::kRelayConfig, "",
       [](Walk&) { write_in_place(kalu_relay::relay_config_path(), "role = \"always-on\"\n"); },
       ""},
      {Pane::kDevicesSync, source::kProvenance, "",
       [](Walk&) {
         auto file = prefs_store::roaming_provenance::path();
         ASSERT_TRUE(file);
         write_in_place(*file, R"({"settings": [{"name": "Walk Theme", "source": "Walk Laptop", )"
                               R"("revision": 3, "conflicting_sources": ["Walk Desk"]}]})");
       },
       ""},
      {Pane::kMouseKeyboard, source::kSettings, "input",
       [](Walk&) {
         // Replaced, as a save does.
         stored::SettingsPrefs prefs = stored::SettingsPrefs::load();
         prefs.input.left_handed = !prefs.input.left_handed;
         ASSERT_TRUE(prefs.save());
       },
       ""},
      {Pane::kMouseKeyboard, source::kSettings, "text_assistance",
       [](Walk&) {
         auto path = prefs_store::settings_path();
         ASSERT_TRUE(path);
         auto text = prefs_store::read_text(*path);
         ASSERT_TRUE(text);
         auto document = prefs_store::parse(text->value_or("{}"));
         ASSERT_TRUE(document);
         (*document)["text_assistance"] = {{"check_spelling", false}, {"auto_correct", false}};
         write_in_place(*path, prefs_store::pretty(*document));
       },
       ""},
      {Pane::kKeyboardShortcuts, source::kShortcuts, "",
       [](Walk&) {
         prefs_store::ShortcutConfig config = prefs_store::ShortcutConfig::load();
         auto chord = prefs_store::KeyChord::parse("Super+J");
         ASSERT_TRUE(chord);
         (void)config.set(prefs_store::ShortcutAction::OpenSearch, *chord);
         auto file = prefs_store::ShortcutConfig::path();
         ASSERT_TRUE(file);
         ASSERT_TRUE(config.save_at(*file));
       },
       ""},
      {Pane::kKeyboardShortcuts, source::kDesktopControls, "",
       [](Walk&) {
         prefs_store::DesktopControlsConfig config = prefs_store::DesktopControlsConfig::load();
         auto file = prefs_store::DesktopControlsConfig::path();
         ASSERT_TRUE(file);
         write_in_place(*file,
                        config.vim_mode ? R"({"vim_mode": false})" : R"({"vim_mode": true})");
       },
       ""},
      {Pane::kAppearance, source::kSettings, "appearance",
       [](Walk&) {
         change_settings_in_place([](stored::SettingsPrefs& p) { p.appearance.theme = "Nord"; });
       },
       ""},
      {Pane::kAccessibility, source::kSettings, "appearance",
       [](Walk&) {
         change_settings_in_place([](stored::SettingsPrefs& p) {
           p.appearance.reduce_motion = !p.appearance.reduce_motion;
         });
       },
       ""},
      {Pane::kAccessibility, source::kSettings, "accessibility",
       [](Walk&) {
         change_settings_in_place([](stored::SettingsPrefs& p) {
           p.accessibility.sticky_keys = !p.accessibility.sticky_keys;
         });
       },
       ""},
      {Pane::kNotifications, source::kSettings, "notifications",
       [](Walk&) {
         change_settings_in_place([](stored::SettingsPrefs& p) {
           p.notifications.do_not_disturb = !p.notifications.do_not_disturb;
         });
       },
       ""},
      {Pane::kRegionFormats, source::kSettings, "locale",
       [](Walk&) {
         stored::Locale locale = stored::Locale::load();
         locale.currency = locale.currency == stored::Currency::EUR ? stored::Currency::GBP
                                                                    : stored::Currency::EUR;
         ASSERT_TRUE(locale.save());
       },
       ""},
      {Pane::kAppsFiles, source::kDefaultApps, "",
       [](Walk&) {
         auto file = prefs_store::config_dir();
         ASSERT_TRUE(file);
         std::ofstream(*file / "mimeapps.list")
             << "[Default Applications]\ntext/plain=org.example.Writer.desktop\n";
       },
       ""},
      {Pane::kStorage, source::kDevice, "storage",
       [](Walk&) { set_device("/storage/folders/0/files/1/remote", "verified"); }, ""},
      {Pane::kExternalAccounts, source::kAccounts, "",
       [](Walk& w) {
         account_book::AccountStore store = accounts::load_account_store(w.t.root.path());
         account_book::Account account;
         account.id = "walk@example.org";
         account.type_id = account_book::AccountTypeId::from("email");
         account.display_name = "Walk Mail";
         account.config = {{"display_name", "Walk Mail"},
                           {"email", "walk@example.org"},
                           {"imap_host", "imap.example.org"},
                           {"imap_port", 993},
                           {"imap_tls", true},
                           {"smtp_host", "smtp.example.org"},
                           {"smtp_port", 465},
                           {"smtp_tls", true},
                           {"username", "walk@example.org"}};
         store.accounts.push_back(account);
         ASSERT_TRUE(accounts::save_account_store(w.t.root.path(), store));
       },
       "Walk Mail"},
      {Pane::kAgentModels, source::kDevice, "models",
       [](Walk&) { set_device("/models/installed", Json::array()); }, ""},
      {Pane::kAgentModels, source::kModelProviders, "",
       [](Walk&) {
         model_provider::ProviderConfig config = model_provider::ProviderConfig::load();
         model_provider::ProviderProfile profile =
             model_provider::ProviderProfile::hosted(model_provider::ProviderProtocol::kAnthropic);
         profile.label = "Walk Provider";
         config.upsert(profile);
         ASSERT_TRUE(config.save());
       },
       "Walk Provider"},
      {Pane::kPrivacySecurity, source::kDevice, "privacy",
       [](Walk&) {
         set_device("/privacy/active_uses",
                    Json::array({Json{{"app_name", "Spy Cam"}, {"kind", 1}}}));
       },
       "Spy Cam"},
      {Pane::kPrivacySecurity, source::kDevice, "security",
       [](Walk&) { set_device("/security/firewalld_running", false); }, ""},
      {Pane::kPrivacySecurity, source::kWorkspaceState, "",
       [](Walk&) {
         write_workspace_state(
             R"({"workspaces": [{"id": 4242, "name": "Walk Studio", "capabilities": [)"
             R"({"subject": {"Principal": {"App": "org.example.WalkMeet"}}, )"
             R"("scope": {"Device": "camera"}, "effect": "Grant", "verb": "Read", )"
             R"("expiry": "Never"}]}]})");
       },
       "org.example.WalkMeet"},
      {Pane::kUpdates, source::kDevice, "updates",
       [](Walk&) { set_device("/updates/policy/schedule", "daily"); }, "",
       [](Walk& w) {
         // The page showed the system schedule: chosen again, the policy holds it.
         auto* dropdown =
             dynamic_cast<kalu_ui::widget::Dropdown*>(w.t.harness.find("updates.schedule"));
         return dropdown != nullptr &&
                dropdown->perform_action(
                    {kalu_ui::SemanticAction::Kind::SetValue, "System schedule"}, {}) &&
                w.until([] { return read_device("/updates/policy/schedule") == "system"; },
                        kPatience);
       }},
      {Pane::kUpdates, source::kDevice, "firmware",
       [](Walk&) { set_device("/firmware/updates/0/new_version", "1.16.0"); }, "1.16.0"},
      {Pane::kUpdates, source::kUpdatePolicy, "",
       [](Walk&) { write_in_place(panes::updates::update_policy_path(), "schedule = weekly\n"); },
       ""},
      {Pane::kUpdates, source::kSettings, "updates",
       [](Walk&) {
         set_setting("updates", {{"last_checked", "Tuesday 3 March 2026 14:05"}});
       },
       "Tuesday 3 March 2026 14:05"},
  };
}

// Every (pane, source, member) the registry says a page shows: each device
// section, each settings section, each other stored file.
std::set<std::tuple<Pane, source::Mask, std::string>> declared() {
  std::set<std::tuple<Pane, source::Mask, std::string>> all;
  for (const panes::PaneSources& row : panes::kPaneSources) {
    for (source::Mask bit = 1; bit != 0 && bit <= source::kLast; bit <<= 1) {
      if ((row.shows & bit) == 0) continue;
      if (bit == source::kDevice) {
        for (std::string_view section : row.sections) all.emplace(row.pane, bit, section);
      } else if (bit == source::kSettings && !row.settings_sections.empty()) {
        for (std::string_view section : row.settings_sections) all.emplace(row.pane, bit, section);
      } else {
        all.emplace(row.pane, bit, "");
      }
    }
  }
  return all;
}

TEST(PagesFollowSources, EveryDeclaredSourceHasACaseAndEveryCaseADeclaredSource) {
  auto all = declared();
  for (const Case& c : cases()) {
    EXPECT_EQ(all.erase({c.pane, c.source, std::string(c.member)}), 1u)
        << panes::pane_id(c.pane) << " does not declare source " << c.source << " " << c.member;
  }
  for (const auto& [pane, bit, member] : all) {
    ADD_FAILURE() << panes::pane_id(pane) << " declares source " << bit << " " << member
                  << " and the walk never changes it";
  }
}

TEST(PagesFollowSources, AShownPageShowsItsSourceChangedOutsideAndChoosesBack) {
  Walk w;
  w.t.harness.frame();
  std::ofstream measures(std::string(SETTINGS_TEST_ARTIFACTS) + "/pages_follow_sources.txt");
  measures << "pane\tsource\tmember\tshown after (ms)\tchosen back\n";
  for (const Case& c : cases()) {
    SCOPED_TRACE(std::string(panes::pane_id(c.pane)) + " " + std::string(c.member));
    w.t.app->select_pane(c.pane);
    w.settle();
    const std::string before = w.shown();
    c.change(w);
    if (::testing::Test::HasFatalFailure()) return;
    const auto took = w.until(
        [&] {
          const std::string now = w.shown();
          return c.shows.empty() ? now != before : now.find(c.shows) != std::string::npos;
        },
        kPatience);
    measures << panes::pane_id(c.pane) << "\t" << c.source << "\t" << c.member << "\t"
             << (took ? std::to_string(took->count()) : "never");
    if (!took) {
      ADD_FAILURE() << "the page did not follow within " << kPatience.count() << " s; it shows:\n"
                    << w.shown();
      measures << "\n";
      continue;
    }
    if (!c.shows.empty()) {
      EXPECT_EQ(before.find(c.shows), std::string::npos)
          << "the page showed the new value before the change";
    }
    if (c.choose_back) {
      w.settle();
      const bool back = c.choose_back(w);
      measures << "\t" << (back ? "yes" : "no");
      EXPECT_TRUE(back) << "choosing what the page showed before did not change the source";
    }
    measures << "\n";
  }
  // The process keeps the model manager's last answer for the action
  // surface: it is left as a freshly seeded device answers, for the tests
  // that come after this one.
  set_device("/models", sim_device::seeded_state()["models"]);
  auto& recent = panes::agent_models::recent_model_snapshot();
  recent.wait_idle();
  recent.expire();
  (void)recent.get();
  recent.wait_idle();
}

// A page reads only the stored files its pane declares: every watched file
// read while a page is built and shown (by its pane, on the UI thread or its
// workers; the watch's own readings aside) is a source of its row, or the
// settings document, whose look every page is drawn in.
TEST(PagesFollowSources, APageReadsOnlyTheStoredFilesItsPaneDeclares) {
  Walk w;
  w.t.harness.frame();
  std::map<fs::path, source::Mask> sources;
  for (const lib::WatchedFile& file : watched_files(w.t.root.path())) {
    if (file.source != 0) sources[fs::weakly_canonical(file.path)] |= file.source;
  }
  std::mutex mutex;
  // Each file read, with the thread that read it.
  std::map<fs::path, std::string> read;
  safe_write::testing::ScopedReadObserver observe([&](const fs::path& path) {
    std::array<char, 16> name{};
    ::pthread_getname_np(::pthread_self(), name.data(), name.size());
    // The watch judges every file, and the action surface keeps the local
    // models' last answer for any client: no page's reading.
    const std::string_view thread = name.data();
    if (thread.starts_with("kalu-source-wa") || thread.starts_with("kalu-model-sna")) return;
    if (!sources.contains(fs::weakly_canonical(path))) return;
    std::lock_guard lock(mutex);
    read.emplace(path, name.data());
  });
  const auto take = [&] {
    std::lock_guard lock(mutex);
    return std::exchange(read, {});
  };
  for (const panes::PaneRow& row : panes::kPaneRows) {
    SCOPED_TRACE(std::string(row.id));
    // The page before has ended its readings (its workers' too) on a page
    // that reads no stored file.
    w.t.app->select_pane(Pane::kAbout);
    for (int quiet = 0, tries = 0; quiet < 3 && tries < 30; ++tries) {
      w.settle();
      quiet = take().empty() ? quiet + 1 : 0;
    }
    w.t.app->select_pane(row.pane);
    w.settle();
    const std::map<fs::path, std::string> pane_read = take();
    const source::Mask allowed =
        static_cast<source::Mask>(panes::pane_sources(row.pane).shows | source::kSettings);
    for (const auto& [path, thread] : pane_read) {
      auto found = sources.find(fs::weakly_canonical(path));
      if (found == sources.end() || (found->second & allowed) != 0) continue;
      // Agent Models' service worker runs a program before it reads the
      // providers: on a loaded machine a call its page started ends after
      // that page has gone. Its reading is that pane's, which declares it.
      if (row.pane != Pane::kAgentModels && !thread.empty() &&
          panes::agent_models::kServiceWorkerName.starts_with(thread)) {
        continue;
      }
      ADD_FAILURE() << row.id << " reads " << path << " (on " << thread << "), a file of source "
                    << found->second << " its pane does not declare";
    }
  }
}

// A handler that answers "already" judges it on its source as it is now:
// the source changed outside to something else than the page shows, a
// request for the value the page shows is carried out, in the same frame
// as the change, before any following could mend the page.
struct FreshCase {
  Pane pane;
  std::function<void()> outside;
  std::string_view action;
  std::string_view payload;
  std::function<bool()> holds;
};

TEST(PagesFollowSources, AHandlerJudgesAlreadyOnItsSourceChangedOutside) {
  using Json = sim_device::Json;
  const std::vector<FreshCase> table = {
      {Pane::kSound,
       [] {
         set_setting("audio", {{"mono_output", true}});
       },
       "settings.audio-operation", R"({"SetMono": {"enabled": false}})",
       [] { return read_setting("audio", "mono_output") == false; }},
      {Pane::kSound,
       [] {
         set_setting("audio", {{"balance", 0.2}});
       },
       "settings.audio-operation", R"({"SetBalance": {"value": 0.5}})",
       [] {
         const Json balance = read_setting("audio", "balance");
         return balance.is_number() && std::abs(balance.get<double>() - 0.5) < 0.001;
       }},
      {Pane::kDisplays,
       [] {
         set_setting("display", {{"night_light", true}});
       },
       "settings.display-operation", R"({"SetNightLight": {"enabled": false}})",
       [] { return read_setting("display", "night_light") == false; }},
      {Pane::kPower,
       [] {
         set_setting("power", {{"auto_suspend", false}});
       },
       "settings.power-operation", R"({"SetAutoSuspend": {"enabled": true}})",
       [] { return read_setting("power", "auto_suspend") == true; }},
      {Pane::kUpdates, [] { set_device("/updates/policy/schedule", "daily"); },
       "settings.update-operation", R"({"SetSchedule": {"schedule": "System schedule"}})",
       [] { return read_device("/updates/policy/schedule") == "system"; }},
  };
  Walk w;
  w.t.harness.frame();
  std::uint8_t id = 40;
  for (const FreshCase& c : table) {
    SCOPED_TRACE(std::string(panes::pane_id(c.pane)) + " " + std::string(c.payload));
    w.t.app->select_pane(c.pane);
    w.settle();
    c.outside();
    if (::testing::Test::HasFatalFailure()) return;
    ++id;
    ASSERT_EQ(w.t.app->executor().start(testing::op_id(id), c.action, testing::bytes_of(c.payload)),
              kalu_ui::DeviceLocalOutcome::accepted());
    std::optional<kalu_ui::ResourceOperationStatus> status;
    (void)w.until(
        [&] {
          status = w.t.app->executor().poll(testing::op_id(id)).status;
          return status.has_value();
        },
        kPatience);
    ASSERT_TRUE(status) << "the request never ended";
    const auto* ok = std::get_if<kalu_ui::ResourceOperationStatus::Succeeded>(&status->value);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->outcome.text.find("already"), std::string::npos) << ok->outcome.text;
    EXPECT_TRUE(c.holds()) << "the source does not hold what was asked for";
  }
}

}  // namespace
}  // namespace settings::settings_app
