// Run as root, another program swapping the person's configuration and
// state folders ("<config>/kalu", "<state>/kalu") for links into someone
// else's folder, over and over, while the program saves every file it keeps
// there, keeps damaged ones aside, makes folders and removes trees: nothing
// is written, kept aside, made or removed in the other folder, and every
// damaged content is still in the person's folder, in its place or kept
// aside beside it. Skipped when not run as root (a link into a folder of
// someone else's is then refused by its owner alone; the rule of the user's
// folders is what holds for root). A folder of the way left a link into the
// other folder is no road to read the person's records either.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "account_book/account_store.h"
#include "account_book/paths.h"
#include "account_book/secret_vault.h"
#include "account_book/sync_status.h"
#include "app_fixture.h"
#include "kalu_ui/scoped_env.h"
#include "kalu_ui/unique_fd.h"
#include "model_provider/config.h"
#include "prefs_store/desktop_controls.h"
#include "prefs_store/document.h"
#include "prefs_store/shortcuts.h"
#include "safe_write/read.h"
#include "safe_write/safe_write.h"
#include "sim_device/state.h"

namespace settings::settings_app {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// What a folder holds: each entry's kind, owner, mode and bytes (a link's
// target), by its path inside the folder.
std::map<std::string, std::string> listing(const fs::path& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    std::string held = std::to_string(st.st_uid) + " " + std::to_string(st.st_mode) + " ";
    if (S_ISLNK(st.st_mode)) {
      held += "-> " + fs::read_symlink(it->path(), ec).string();
    } else if (S_ISREG(st.st_mode)) {
      auto bytes = safe_write::read_bounded(it->path(), 1 << 20, safe_write::Links::kRefuse);
      held += bytes && *bytes ? **bytes : "(unread)";
    }
    out[it->path().lexically_relative(folder).string()] = held;
  }
  return out;
}

// Writes `bytes` at `name` in the folder held open as `dir` (the person's
// real folder, wherever its name leads meanwhile), as a file nobody has
// written for a while: damaged at rest.
void put_damaged(int dir, const std::string& name, const std::string& bytes) {
  kalu_ui::UniqueFd fd(
      ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  ASSERT_TRUE(fd);
  ASSERT_EQ(::write(fd.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  const timespec past{::time(nullptr) - 60, 0};
  const timespec times[2] = {past, past};
  ASSERT_EQ(::futimens(fd.get(), times), 0);
}

// Whether a file in the folder `dir` (the real one) holds `bytes`: `name`
// itself or a copy kept aside beside it.
bool still_kept(const fs::path& dir, const std::string& name, const std::string& bytes) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (entry != name && !entry.starts_with(name + ".unreadable-")) continue;
    auto held = safe_write::read_bounded(it->path(), 1 << 20, safe_write::Links::kRefuse);
    if (held && *held && **held == bytes) return true;
  }
  return false;
}

TEST(FolderLinkSwap, SavesWhileTheFoldersAreSwappedForLinksLandOnlyInThePersonsFolders) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "run as root only: a link into another user's folder is refused by its owner "
                    "for anyone else";
  }
  testing::TempDir root;
  const fs::path config = root.path() / "config";
  const fs::path state = root.path() / "state";
  const fs::path theirs = root.path() / "other" / "kalu";
  const kalu_ui::ScopedEnv config_env("XDG_CONFIG_HOME", config.string());
  const kalu_ui::ScopedEnv state_env("XDG_STATE_HOME", state.string());
  const kalu_ui::ScopedEnv data_env("XDG_DATA_HOME", (root.path() / "data").string());
  const kalu_ui::ScopedEnv device_env("KALU_DEVICE_STATE",
                                      (state / "kalu" / "simulated-device.json").string());
  fs::create_directories(config / "kalu" / "accounts");
  fs::create_directories(state / "kalu");
  ASSERT_TRUE(sim_device::reset());

  // Someone else's folder, holding a file of every name this program keeps,
  // the same damaged bytes as the person's, and copies kept aside of them.
  fs::create_directories(theirs / "accounts");
  fs::create_directories(theirs / "simulated-device.efivars");
  for (const std::string name :
       {"settings.json", "shortcuts.json", "desktop-controls.json", "model-providers.json",
        "simulated-device.json", "simulated-device.efivars/SecureBoot", "accounts/accounts.json",
        "accounts/sync-status.json", "accounts/secrets.vault"}) {
    std::ofstream(theirs / name) << "{\"theirs\": true}";
  }
  for (const std::string name : {"desktop-controls.json", "accounts/sync-status.json"}) {
    std::ofstream(theirs / (name + ".unreadable-1")) << "{\"theirs\": true}";
  }
  for (fs::recursive_directory_iterator it(root.path() / "other"), end; it != end; ++it) {
    ASSERT_EQ(::lchown(it->path().c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::chown((root.path() / "other").c_str(), 65534, 65534), 0);
  const auto before = listing(root.path() / "other");

  // The person's real folders, held open: the test's own damage goes there.
  const kalu_ui::UniqueFd real_config(::open((config / "kalu").c_str(), O_RDONLY | O_DIRECTORY));
  const kalu_ui::UniqueFd real_accounts(
      ::open((config / "kalu" / "accounts").c_str(), O_RDONLY | O_DIRECTORY));
  ASSERT_TRUE(real_config && real_accounts);

  std::atomic<bool> done{false};
  std::atomic<int> swaps{0};
  std::thread swapper([&] {
    std::error_code ec;
    while (!done.load()) {
      for (const fs::path& folder : {config / "kalu", state / "kalu"}) {
        fs::path aside = folder;
        aside += ".real";
        fs::rename(folder, aside, ec);
        fs::create_symlink(theirs, folder, ec);
        std::this_thread::yield();
        fs::remove(folder, ec);
        fs::rename(aside, folder, ec);
      }
      ++swaps;
    }
  });

  const auto stop_swapping = [&] {
    done.store(true);
    if (swapper.joinable()) swapper.join();
  };
  // Joined however the loop below ends.
  const struct Joined {
    std::function<void()> join;
    ~Joined() { join(); }
  } joined{stop_swapping};

  // The real folders by their descriptors, wherever their names lead.
  const auto real = [](const kalu_ui::UniqueFd& fd) {
    return fs::path("/proc/self/fd") / std::to_string(fd.get());
  };
  for (int i = 0; i < 120; ++i) {
    const bool odd = i % 2 == 1;
    // A damaged file of each store that keeps one aside, at rest.
    const std::string controls = "{\"cut " + std::to_string(i);
    const std::string statuses = "{\"statuses\": " + std::to_string(i) + "}";
    put_damaged(real_config.get(), "desktop-controls.json", controls);
    put_damaged(real_accounts.get(), "sync-status.json", statuses);

    (void)prefs_store::update_section("appearance", Json{{"theme", odd ? "Light" : "Dark"}});
    prefs_store::ShortcutConfig shortcuts = prefs_store::ShortcutConfig::load();
    (void)shortcuts.set(prefs_store::ShortcutAction::LockScreen,
                        *prefs_store::KeyChord::parse(odd ? "Super+L" : "Super+Escape"));
    (void)shortcuts.save();
    prefs_store::DesktopControlsConfig desktop = prefs_store::DesktopControlsConfig::load();
    desktop.vim_mode = odd;
    (void)desktop.save();
    model_provider::ProviderConfig providers = model_provider::ProviderConfig::load();
    providers.upsert(
        model_provider::ProviderProfile::hosted(model_provider::ProviderProtocol::kAnthropic));
    (void)providers.save();

    if (const auto accounts = account_book::config_root()) {
      account_book::AccountStore store;
      account_book::Account mail;
      mail.id = "mail-" + std::to_string(i);
      mail.type_id = account_book::AccountTypeId::from("email");
      mail.display_name = "Mail";
      store.upsert(mail);
      (void)store.save_in(*accounts);
      auto vault = account_book::SecretVault::open_in(*accounts);
      vault.put(mail.id, kalu_ui::secret::SecretText::copy_of("secret"));
      (void)vault.try_save();
      std::optional<std::string> kept;
      (void)account_book::AccountSyncStatusStore::load_or_start_afresh_in(*accounts, kept);
    }

    // The device in the state folder, and its firmware folder made and
    // removed as the device says.
    (void)sim_device::update("", [&](Json& device) -> kalu_ui::Status {
      device["security"]["secure_boot"] = odd ? Json(true) : Json(nullptr);
      return {};
    });
    (void)sim_device::efivars_dir();
    // Folders made and a tree removed, by the link rule of every change.
    (void)safe_write::create_folders(config / "kalu" / ("made-" + std::to_string(i)) / "deep");
    (void)safe_write::remove_tree(config / "kalu" / ("made-" + std::to_string(i - 1)));

    // Each damaged content is still the person's: where it was (its change
    // refused) or kept aside beside it, never taken for someone else's copy.
    EXPECT_TRUE(still_kept(real(real_config), "desktop-controls.json", controls)) << controls;
    EXPECT_TRUE(still_kept(real(real_accounts), "sync-status.json", statuses)) << statuses;
  }
  stop_swapping();
  EXPECT_GT(swaps.load(), 0);

  // The accounts folder left a link into the other folder: the account list
  // and the sync statuses are not read (nor judged, nor kept aside) there,
  // as nothing is written there; each is named unreadable by the link rule.
  const fs::path accounts_dir = config / "kalu" / "accounts";
  fs::rename(accounts_dir, config / "kalu" / "accounts.real");
  fs::create_symlink(theirs / "accounts", accounts_dir);
  if (const auto accounts = account_book::config_root()) {
    const auto list = account_book::AccountStore::load_in(*accounts);
    ASSERT_FALSE(list) << list->accounts.size() << " accounts read through the link";
    EXPECT_NE(list.error().find("a link on its way"), std::string::npos) << list.error();
    std::optional<std::string> kept;
    const auto statuses =
        account_book::AccountSyncStatusStore::load_or_start_afresh_in(*accounts, kept);
    ASSERT_FALSE(statuses);
    EXPECT_NE(statuses.error().find("a link on its way"), std::string::npos) << statuses.error();
    EXPECT_EQ(kept, std::nullopt);
  }

  EXPECT_EQ(listing(root.path() / "other"), before);
}

}  // namespace
}  // namespace settings::settings_app
