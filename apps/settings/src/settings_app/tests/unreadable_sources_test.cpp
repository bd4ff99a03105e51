// Every stored file a page shows is named on that page when it cannot be
// read. The walk goes over the pane registry's sources (panes::kPaneSources):
// for every file source a page declares and every way a file cannot be read
// (not a regular file, past its bound, no permission, damaged at rest), each
// page that shows it names the file and why in the
// one place of its frame; a change that would write the file is refused
// naming it, or, for a store that keeps a damaged file aside, carried out on
// a fresh file with the damaged bytes kept once beside it; nothing but a
// damaged regular file is ever moved aside; and the line goes once the file
// is mended. A declared file source without a row in the table below fails
// the walk.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "account_book/paths.h"
#include "accounts/operations.h"
#include "accounts/stores.h"
#include "actions/setting_store.h"
#include "app_fixture.h"
#include "desktop_rules/default_apps.h"
#include "kalu_ui/frame.h"
#include "limited_exec/programs.h"
#include "model_provider/config.h"
#include "operations/records.h"
#include "panes/updates/backend.h"
#include "prefs_store/desktop_controls.h"
#include "prefs_store/paths.h"
#include "prefs_store/roaming_provenance.h"
#include "prefs_store/shortcuts.h"
#include "relay/config.h"
#include "safe_write/bad_files.h"
#include "safe_write/read.h"
#include "settings_app/source_lines.h"
#include "sim_device/state.h"
#include "stored/tests/stored_fixture.h"
#include "system_ops/users.h"

namespace settings::settings_app {
namespace {

namespace fs = std::filesystem;
namespace source = panes::source;
using panes::Pane;
using testing::AppFixture;

struct UnreadableWorld {
  UnreadableWorld()
      : config(root.path() / "config"),
        data("XDG_DATA_HOME", (root.path() / "data").string()),
        data_dirs("XDG_DATA_DIRS", (root.path() / "none").string()),
        runtime("XDG_RUNTIME_DIR", (root.path() / "run").string()),
        identities("KALU_IDENTITY_DIR", (device.dir() / "identities").string()) {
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
  stored::testing::ScopedEnv runtime;
  stored::testing::ScopedEnv identities;
  limited_exec::ScopedTestPrograms programs{
      limited_exec::simulated_programs(limited_exec::simdev_path())};
};

kalu_ui::Status set_setting(std::string_view key, std::string_view value) {
  auto kept =
      actions::store_setting(operations::SettingsAction::set_setting(std::string(key), value));
  if (!kept) return kalu_ui::fail(kept.error());
  return {};
}

// One stored file of a source, what reads as damaged in it, and a change
// that writes it (none where nothing this program does writes it).
struct FileSource {
  source::Mask bit;
  std::function<std::optional<fs::path>(AppFixture&)> path;
  // Text its reader refuses; empty where every text reads.
  std::string damaged;
  std::function<kalu_ui::Status(AppFixture&)> change;
  // Its store keeps a damaged file aside (at a change, or as its page reads
  // it) and starts a fresh one.
  bool keeps_aside = false;
};

std::vector<FileSource> file_sources() {
  // In the application's accounts root.
  const auto accounts_file = [](std::string name) {
    return [name](AppFixture& t) -> std::optional<fs::path> {
      return account_book::accounts_dir_in(t.root.path()) / name;
    };
  };
  const auto remove_nobody = [](AppFixture& t) {
    return accounts::remove_account(t.root.path(), operations::AccountKind::kMail,
                                    "nobody@example.org");
  };
  return {
      {source::kSettings, [](AppFixture&) { return prefs_store::settings_path(); }, "{\"cut",
       [](AppFixture&) { return set_setting("appearance.theme", "Nord"); }, true},
      {source::kLoginAccounts,
       [](AppFixture&) {
         return std::optional<fs::path>(system_ops::users::account_files()->passwd);
       },
       "",
       {}},
      {source::kLoginAccounts,
       [](AppFixture&) {
         return std::optional<fs::path>(system_ops::users::account_files()->group);
       },
       "",
       {}},
      {source::kDefaultApps,
       [](AppFixture&) { return desktop_rules::PersonalDefaults::default_location(); }, "",
       [](AppFixture&) { return set_setting("default_apps.mime.text/plain", "Notes"); }},
      {source::kModelProviders, [](AppFixture&) { return model_provider::config_file(); },
       "{\"providers\": 7}",
       [](AppFixture&) {
         model_provider::ProviderConfig config = model_provider::ProviderConfig::load();
         config.upsert(
             model_provider::ProviderProfile::hosted(model_provider::ProviderProtocol::kAnthropic));
         return config.save();
       }},
      {source::kAccounts, accounts_file("accounts.json"), "{\"accounts\": 7}", remove_nobody, true},
      {source::kAccounts, accounts_file("sync-status.json"), "{\"statuses\": 7}", remove_nobody,
       true},
      {source::kWorkspaceState,
       [](AppFixture&) { return prefs_store::config_path("state.json"); },
       "[cut",
       {}},
      {source::kRelayConfig,
       [](AppFixture&) { return std::optional<fs::path>(kalu_relay::relay_config_path()); },
       "role = [",
       {}},
      {source::kShortcuts, [](AppFixture&) { return prefs_store::ShortcutConfig::path(); },
       "{\"cut", [](AppFixture&) { return set_setting("shortcuts.search", "Super+K"); }, true},
      {source::kDesktopControls,
       [](AppFixture&) { return prefs_store::DesktopControlsConfig::path(); }, "{\"cut",
       [](AppFixture&) {
         auto kept = actions::store_setting(
             operations::SettingsAction::set_setting("shortcuts.vim_mode", true));
         return kept ? kalu_ui::Status{} : kalu_ui::fail(kept.error());
       },
       true},
      {source::kProvenance,
       [](AppFixture&) { return prefs_store::roaming_provenance::path(); },
       "{\"settings\": 7}",
       {}},
      {source::kUpdatePolicy,
       [](AppFixture&) { return std::optional<fs::path>(panes::updates::update_policy_path()); },
       "",
       {}},
  };
}

// A way a file cannot be read.
struct BadKind {
  std::string name;
  std::function<bool(const FileSource&, const fs::path&)> make;
  bool damaged = false;
};

void at_rest(const fs::path& file) {
  fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::seconds(30));
}

std::vector<BadKind> kinds() {
  std::vector<BadKind> all;
  for (const auto& bad : safe_write::testing::bad_files()) {
    all.push_back({std::string(bad.name), [kind = bad.kind](const FileSource&, const fs::path& p) {
                     return safe_write::testing::make_bad_file(p, kind);
                   }});
  }
  all.push_back({"damaged",
                 [](const FileSource& s, const fs::path& p) {
                   if (s.damaged.empty()) return false;
                   std::ofstream(p, std::ios::binary) << s.damaged;
                   at_rest(p);
                   return true;
                 },
                 true});
  return all;
}

std::vector<fs::path> copies_of(const fs::path& file) {
  std::vector<fs::path> copies;
  std::error_code ec;
  for (fs::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with(file.filename().string() + ".unreadable-")) {
      copies.push_back(it->path());
    }
  }
  return copies;
}

// Puts `next` in the place of `file` in one step: exchanged with what
// stands there (a directory takes no file's place by a plain rename), or
// renamed there when nothing does; what stood there goes.
::testing::AssertionResult put_in_place(const fs::path& next, const fs::path& file) {
  const bool exchanged =
      ::renameat2(AT_FDCWD, next.c_str(), AT_FDCWD, file.c_str(), RENAME_EXCHANGE) == 0;
  if (!exchanged && (errno != ENOENT || ::rename(next.c_str(), file.c_str()) != 0)) {
    return ::testing::AssertionFailure()
           << "could not put " << next << " in place: " << std::strerror(errno);
  }
  fs::remove_all(next);
  return ::testing::AssertionSuccess();
}

struct Walk {
  UnreadableWorld world;
  AppFixture t{kalu_ui::harness::Options::sized({1280.0, 2000.0})};

  std::vector<std::string> lines() {
    for (kalu_ui::Widget* found : kalu_ui::frame::collect(*t.app, [](const kalu_ui::Widget& w) {
           return dynamic_cast<const SourceLines*>(&w) != nullptr;
         })) {
      return static_cast<SourceLines*>(found)->lines();
    }
    return {};
  }
  // The line that says `file` cannot be read, if the page shows one.
  std::optional<std::string> unreadable_line(const fs::path& file) {
    for (const std::string& line : lines()) {
      if (line.starts_with(file.string() + " could not be read (") ||
          line.starts_with(file.string() + " does not read (")) {
        return line;
      }
    }
    return std::nullopt;
  }
  // Whether the page names a copy of `file` kept aside.
  bool names_copy_of(const fs::path& file) {
    for (const std::string& line : lines()) {
      if (line.starts_with(file.string() + " did not read") &&
          line.find(file.string() + ".unreadable-") != std::string::npos) {
        return true;
      }
    }
    return false;
  }
  // Frames until `done`; the bound only guards against a hang.
  bool until(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      t.harness.wait_for_frame(std::chrono::milliseconds(20));
      t.harness.frame();
    }
    return true;
  }
};

TEST(UnreadableSources, EveryDeclaredFileSourceHasARow) {
  std::set<source::Mask> rows;
  for (const FileSource& s : file_sources()) rows.insert(s.bit);
  for (const panes::PaneSources& row : panes::kPaneSources) {
    for (source::Mask bit = 1; bit != 0 && bit <= source::kLast; bit <<= 1) {
      if ((row.shows & bit) == 0 || bit == source::kDevice) continue;
      EXPECT_TRUE(rows.contains(bit)) << panes::pane_id(row.pane) << " shows source " << bit
                                      << " and the walk never makes it unreadable";
    }
  }
}

TEST(UnreadableSources, EveryPageNamesItsSourceThatCannotBeReadUntilItReadsAgain) {
  Walk w;
  w.t.harness.frame();
  for (const FileSource& s : file_sources()) {
    const std::optional<fs::path> found = s.path(w.t);
    ASSERT_TRUE(found);
    const fs::path file = *found;
    fs::create_directories(file.parent_path());
    std::vector<Pane> showing;
    for (const panes::PaneSources& row : panes::kPaneSources) {
      if ((row.shows & s.bit) != 0) showing.push_back(row.pane);
    }
    bool every_page = true;
    for (const BadKind& kind : kinds()) {
      SCOPED_TRACE(file.string() + " as " + kind.name);
      const std::optional<std::string> before = [&]() -> std::optional<std::string> {
        auto text = safe_write::read_bounded(file, std::size_t{16} << 20);
        return text && *text ? std::optional<std::string>(**text) : std::nullopt;
      }();
      // Made beside it and put in its place at once: a program that writes
      // the file back when it finds it missing (the simulated device's
      // account files) never finds it missing, to write over what was made.
      const fs::path next = file.string() + ".walk-next";
      fs::remove_all(next);
      if (!kind.make(s, next)) {
        // Not a way this file, or this machine, can show.
        fs::remove_all(next);
        continue;
      }
      ASSERT_TRUE(put_in_place(next, file));
      // Every page that shows it, the first way; one page each other way.
      for (const Pane pane : std::span(showing).first(every_page ? showing.size() : 1)) {
        SCOPED_TRACE(std::string(panes::pane_id(pane)));
        w.t.app->select_pane(pane);
        // A damaged file its page's reading kept aside is named by its copy.
        EXPECT_TRUE(w.until([&] {
          return w.unreadable_line(file).has_value() ||
                 (kind.damaged && s.keeps_aside && w.names_copy_of(file));
        })) << "the page does not name it (shown: "
            << panes::pane_id(w.t.app->selected_category())
            << (w.t.page_reading() ? ", still reading" : "") << "); it says:\n"
            << [&] {
                 std::string said;
                 for (const std::string& line : w.lines()) said += line + "\n";
                 return said;
               }();
      }
      every_page = false;
      if (s.change) {
        const kalu_ui::Status changed = s.change(w.t);
        const std::vector<fs::path> copies = copies_of(file);
        // The settings document's refusals call it by its name in words.
        const auto names_it = [&](const std::string& said) {
          return said.find(file.filename().string()) != std::string::npos ||
                 (s.bit == source::kSettings &&
                  said.find("settings document") != std::string::npos);
        };
        if (kind.damaged) {
          // Refused, or (where its store keeps it aside) carried out on a
          // fresh file; the damaged bytes kept at most once beside it.
          EXPECT_LE(copies.size(), 1u);
          for (const fs::path& copy : copies) {
            auto kept = safe_write::read_bounded(copy, 4096);
            ASSERT_TRUE(kept && *kept);
            EXPECT_EQ(**kept, s.damaged);
          }
          if (s.keeps_aside) {
            ASSERT_EQ(copies.size(), 1u);
            EXPECT_TRUE(w.until([&] { return w.names_copy_of(file); }))
                << "the page does not name the copy kept aside";
          }
          if (!changed) {
            EXPECT_TRUE(names_it(changed.error())) << changed.error();
          }
        } else {
          ASSERT_FALSE(changed) << "a change was saved over a file that could not be read";
          EXPECT_TRUE(names_it(changed.error())) << changed.error();
        }
      }
      if (!kind.damaged) {
        for (const fs::path& copy : copies_of(file)) ADD_FAILURE() << "moved aside: " << copy;
      }
      // Mended: as it was before, put in its place at once as well.
      for (const fs::path& copy : copies_of(file)) fs::remove(copy);
      if (before) {
        fs::remove_all(next);
        std::ofstream(next, std::ios::binary) << *before;
        at_rest(next);
        ASSERT_TRUE(put_in_place(next, file));
      } else {
        fs::remove_all(file);
      }
      EXPECT_TRUE(w.until([&] { return !w.unreadable_line(file).has_value(); }))
          << "the line stays once the file reads: " << w.unreadable_line(file).value_or("");
    }
  }
}

}  // namespace
}  // namespace settings::settings_app
