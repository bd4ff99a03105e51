#include "accounts/operations.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "accounts/journal.h"
#include "accounts/lists.h"
#include "accounts/tests/accounts_fixture.h"
#include "kalu_ui/log.h"
#include "safe_write/safe_write.h"

namespace settings::accounts {
namespace {

using account_book::SecretVault;
using settings::accounts::load_account_store;
using settings::accounts::load_sync_status;
using settings::accounts::testing::AccountsRoot;
using settings::accounts::testing::kJournal;
using settings::accounts::testing::kStatusFile;
using settings::accounts::testing::kStoreFile;
using settings::accounts::testing::kVaultFile;

// Makes the atomic replacement of the named files fail with EIO from their
// n-th write on (1: every write); other files are written normally.
class WriteFaults {
 public:
  // Only names in the map are counted. With accounts.json at 1 and vault.enc at 2, the store save
  // fails at once, the first vault write passes and the second one, the rollback, fails. The maps
  // are declared before hook_, so they exist before the hook is installed and outlive its removal.
  explicit WriteFaults(std::map<std::string, int> first_failing)
      : first_failing_(std::move(first_failing)),
        hook_([this](const std::filesystem::path& from, const std::filesystem::path& to) {
          const std::string name = to.filename().string();
          auto rule = first_failing_.find(name);
          if (rule != first_failing_.end() && ++writes_[name] >= rule->second) return EIO;
          return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
        }) {}

 private:
  std::map<std::string, int> first_failing_;
  std::map<std::string, int> writes_;
  safe_write::testing::ScopedRenameHook hook_;
};

// Builds the text the writer gives for the injected EIO, with the target's full path.
std::string write_error(const AccountsRoot& dir, const char* relative) {
  return fmt::format("could not replace {}: Input/output error", (dir.path() / relative).string());
}

// Opens the vault afresh on every call, so it reports what is on disk, not anything held in
// memory.
std::optional<std::string> secret_of(const AccountsRoot& dir, const char* id) {
  auto secret = SecretVault::open_in(dir.path()).get(id);
  if (!secret) return std::nullopt;
  return std::string(secret->view());
}

TEST(RemoveAccount, RemovesCredentialMetadataAndStatus) {
  AccountsRoot dir;
  settings::accounts::testing::seed_two_accounts(dir);
  kalu_ui::log::ScopedCapture log;
  // Succeeding means the account, its sync status and its secret are all gone, no journal remains
  // and no warning was logged, while the other account keeps its secret.
  ASSERT_TRUE(remove_account(dir.root(), AccountKind::kWebDav, "webdav-1").has_value());
  EXPECT_EQ(load_account_store(dir.root()).get("webdav-1"), nullptr);
  EXPECT_NE(load_account_store(dir.root()).get("me@example.org"), nullptr);
  EXPECT_EQ(load_sync_status(dir.root()).get("webdav-1"), nullptr);
  EXPECT_EQ(secret_of(dir, "webdav-1"), std::nullopt);
  EXPECT_EQ(secret_of(dir, "me@example.org"), "mail-secret");
  EXPECT_FALSE(dir.exists(kJournal));
  EXPECT_TRUE(log.events().empty());
}

// The store no longer holds webdav-1, so the kind is not compared: kMail still succeeds and the
// leftover status and secret are removed.
TEST(RemoveAccount, IdAlreadyGoneStillLosesCredentialAndStatus) {
  AccountsRoot dir;
  settings::accounts::testing::seed_two_accounts(dir);
  auto store = load_account_store(dir.root());
  store.remove("webdav-1");
  ASSERT_TRUE(store.save_in(dir.path()).has_value());
  ASSERT_TRUE(remove_account(dir.root(), AccountKind::kMail, "webdav-1").has_value());
  EXPECT_EQ(load_sync_status(dir.root()).get("webdav-1"), nullptr);
  EXPECT_EQ(secret_of(dir, "webdav-1"), std::nullopt);
}

TEST(RemoveAccount, TypeChangedWritesNothing) {
  AccountsRoot dir;
  settings::accounts::testing::seed_two_accounts(dir);
  const std::string store = dir.read(kStoreFile), vault = dir.read(kVaultFile);
  // The stored account is webdav but the caller names CalDav. The removal is refused before any
  // write, so the store, the vault and the journal stay as they were.
  auto removed = remove_account(dir.root(), AccountKind::kCalDav, "webdav-1");
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error(), "account type changed before removal; refresh Settings and try again");
  EXPECT_EQ(dir.read(kStoreFile), store);
  EXPECT_EQ(dir.read(kVaultFile), vault);
  EXPECT_FALSE(dir.exists(kJournal));
}

// Another program writing the account list in place (truncated, its first
// half written): the page's reading leaves it where it is and says so, and a
// change meanwhile is refused; once the writer is done the change is carried
// out on the whole list.
TEST(RemoveAccount, AListAnotherProgramIsWritingIsNeitherMovedNorReplaced) {
  AccountsRoot dir;
  settings::accounts::testing::seed_two_accounts(dir);
  const std::string whole = dir.read(kStoreFile);
  // The truncated file has just been written, so its modification time is recent. That recency is
  // what makes it read as a write in progress rather than damage at rest.
  dir.put(kStoreFile, whole.substr(0, whole.size() / 2));
  const AccountLists lists = import_legacy_accounts(dir.root());
  ASSERT_TRUE(lists.store_notice);
  EXPECT_EQ(*lists.store_notice,
            "accounts.json is being changed by another program; your accounts show once it is "
            "done.");
  EXPECT_FALSE(remove_account(dir.root(), AccountKind::kWebDav, "webdav-1"));
  // Nothing may be moved aside while the other program is still writing.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "accounts")) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("accounts.json.unreadable-"));
  }
  // The other program writes its second half.
  dir.put(kStoreFile, whole);
  ASSERT_TRUE(remove_account(dir.root(), AccountKind::kWebDav, "webdav-1"));
  EXPECT_EQ(load_account_store(dir.root()).accounts.size(), 1u);
}

// A store that exists but cannot be read is not replaced by one that lacks
// every account.
// The sync statuses are a record the next sync rebuilds: one that does not
// read is kept aside, started afresh, and blocks no removal.
TEST(RemoveAccount, DamagedSyncStatusIsKeptAsideAndBlocksNothing) {
  AccountsRoot dir;
  settings::accounts::testing::seed_two_accounts(dir);
  dir.put(kStatusFile, "{broken");
  // At rest: no program has written it for a while.
  const auto rest = [&dir] {
    std::filesystem::last_write_time(
        dir.path() / kStatusFile,
        std::filesystem::file_time_type::clock::now() - std::chrono::seconds(30));
  };
  rest();
  // The removal goes ahead despite the damaged status file, which is moved aside and replaced by
  // one that loads.
  ASSERT_TRUE(remove_account(dir.root(), AccountKind::kWebDav, "webdav-1"));
  EXPECT_EQ(secret_of(dir, "webdav-1"), std::nullopt);
  EXPECT_FALSE(dir.exists(kJournal));
  std::vector<std::string> kept;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "accounts")) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("sync-status.json.unreadable-")) kept.push_back(name);
  }
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(dir.read("accounts/" + kept[0]), "{broken");
  EXPECT_TRUE(account_book::AccountSyncStatusStore::load_in(dir.path()).has_value());

  // The sentence the page shows.
  dir.put(kStatusFile, "[1, 2");
  rest();
  std::optional<std::string> sentence;
  auto statuses = read_sync_status(dir.root(), &sentence);
  ASSERT_TRUE(statuses);
  EXPECT_TRUE(statuses->statuses.empty());
  ASSERT_TRUE(sentence);
  EXPECT_TRUE(sentence->starts_with("The sync status record did not read (")) << *sentence;
  EXPECT_TRUE(sentence->ends_with("and starts afresh: the next sync fills it again.")) << *sentence;
  // The sentence may give a reason but must not include the JSON library's exception text.
  EXPECT_EQ(sentence->find("json.exception"), std::string::npos) << *sentence;
}

// A vault that cannot be read may still hold the password: the removal says
// so and changes nothing, rather than reporting success.
TEST(RemoveAccount, UnreadableVaultRefusesTheChange) {
  AccountsRoot dir;
  settings::accounts::testing::seed_two_accounts(dir);
  const std::string store = dir.read(kStoreFile), vault = dir.read(kVaultFile);
  // A short key file makes the vault unreadable. The removal then fails with the key's path in the
  // text and leaves the store and vault bytes unchanged.
  dir.put("vault/vault.key", "short");
  auto removed = remove_account(dir.root(), AccountKind::kWebDav, "webdav-1");
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error(),
            "could not remove saved credential: credential vault could not be "
            "read: the vault key " +
                (dir.path() / "vault/vault.key").string() + " is damaged");
  EXPECT_EQ(dir.read(kStoreFile), store);
  EXPECT_EQ(dir.read(kVaultFile), vault);
  EXPECT_FALSE(dir.exists(kJournal));
}

// A failure at each step: the text, whether the journal stays, and what the
// stores hold afterwards, once the next start has replayed any journal.
TEST(RemoveAccount, FailureAtEachStep) {
  // The removal writes the vault, then the store, then the status, and on failure restores in
  // reverse order. A fault count of 2 lets the forward write pass and fails the restore. The
  // journal remains only when a restore failed, and recovery must then bring every file back to
  // its state before.
  struct Case {
    const char* name;
    std::map<std::string, int> faults;
    std::function<std::string(const AccountsRoot&)> error;
    bool journal_stays;
  };
  auto metadata = [](const AccountsRoot& d) { return write_error(d, kStoreFile); };
  auto status = [](const AccountsRoot& d) { return write_error(d, kStatusFile); };
  auto vault = [](const AccountsRoot& d) { return write_error(d, kVaultFile); };
  const Case cases[] = {
      {"vault save",
       {{"vault.enc", 1}},
       [=](const AccountsRoot& d) { return "could not remove saved credential: " + vault(d); },
       false},
      {"store save, credential restored",
       {{"accounts.json", 1}},
       [=](const AccountsRoot& d) { return "could not remove account metadata: " + metadata(d); },
       false},
      {"store save, credential restore fails",
       {{"accounts.json", 1}, {"vault.enc", 2}},
       [=](const AccountsRoot& d) {
         return "could not remove account metadata: " + metadata(d) +
                "; rollback also failed: " + vault(d);
       },
       true},
      {"status save, store and credential restored",
       {{"sync-status.json", 1}},
       [=](const AccountsRoot& d) { return "could not remove account sync status: " + status(d); },
       false},
      {"status save, store restore fails",
       {{"sync-status.json", 1}, {"accounts.json", 2}},
       [=](const AccountsRoot& d) {
         return "could not remove account sync status: " + status(d) +
                "; rollback also failed: " + metadata(d);
       },
       true},
      {"status save, credential restore fails",
       {{"sync-status.json", 1}, {"vault.enc", 2}},
       [=](const AccountsRoot& d) {
         return "could not remove account sync status: " + status(d) +
                "; rollback also failed: " + vault(d);
       },
       true},
      {"status save, both restores fail",
       {{"sync-status.json", 1}, {"accounts.json", 2}, {"vault.enc", 2}},
       [=](const AccountsRoot& d) {
         return "could not remove account sync status: " + status(d) +
                "; rollback also failed: " + metadata(d) + "; " + vault(d);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AccountsRoot dir;
    settings::accounts::testing::seed_two_accounts(dir);
    const std::string store_before = dir.read(kStoreFile);
    const std::string status_before = dir.read(kStatusFile);
    kalu_ui::log::ScopedCapture log;
    {
      WriteFaults faults(c.faults);
      auto removed = remove_account(dir.root(), AccountKind::kWebDav, "webdav-1");
      ASSERT_FALSE(removed.has_value());
      EXPECT_EQ(removed.error(), c.error(dir));
    }
    EXPECT_EQ(dir.exists(kJournal), c.journal_stays);
    settings::accounts::recover_interrupted_mutation(dir.root());
    EXPECT_FALSE(dir.exists(kJournal));
    EXPECT_EQ(dir.read(kStoreFile), store_before);
    EXPECT_EQ(dir.read(kStatusFile), status_before);
    EXPECT_EQ(secret_of(dir, "webdav-1"), "dav-secret");
    // Failures must not leak the credential into any logged field.
    for (const auto& event : log.events()) {
      for (const auto& field : event.fields)
        EXPECT_EQ(field.value.find("dav-secret"), std::string::npos);
    }
  }
}

TEST(SaveCheckedAccount, SavesMetadataAndCredential) {
  AccountsRoot dir;
  settings::accounts::testing::seed_two_accounts(dir);
  auto account = settings::accounts::testing::make_account("caldav-1", "caldav", "Calendar");
  ASSERT_TRUE(save_checked_account(dir.root(), account,
                                   kalu_ui::secret::SecretText::copy_of("cal-secret")));
  EXPECT_EQ(*load_account_store(dir.root()).get("caldav-1"), account);
  EXPECT_EQ(secret_of(dir, "caldav-1"), "cal-secret");
  EXPECT_FALSE(dir.exists(kJournal));
  // A blank credential leaves the vault alone.
  const std::string vault = dir.read(kVaultFile);
  account.display_name = "Renamed";
  ASSERT_TRUE(
      save_checked_account(dir.root(), account, kalu_ui::secret::SecretText::copy_of(" \t")));
  EXPECT_EQ(load_account_store(dir.root()).get("caldav-1")->display_name, "Renamed");
  EXPECT_EQ(dir.read(kVaultFile), vault);
}

TEST(SaveCheckedAccount, FailuresUndoTheCredential) {
  AccountsRoot dir;
  settings::accounts::testing::seed_two_accounts(dir);
  auto account = settings::accounts::testing::make_account("me@example.org", "email", "New name");
  const std::string store_before = dir.read(kStoreFile);
  const kalu_ui::secret::SecretText fresh = kalu_ui::secret::SecretText::copy_of("fresh-secret");
  {
    // The vault is written first. Its failure stops the save before the store is touched, and no
    // journal is needed.
    WriteFaults faults({{"vault.enc", 1}});
    auto saved = save_checked_account(dir.root(), account, fresh);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "could not save credential: " + write_error(dir, kVaultFile));
    EXPECT_FALSE(dir.exists(kJournal));
  }
  {
    kalu_ui::log::ScopedCapture log;
    // The store fails after the new secret is written. The secret is rolled back to mail-secret,
    // and one warning reports the failure without either secret.
    WriteFaults faults({{"accounts.json", 1}});
    auto saved = save_checked_account(dir.root(), account, fresh);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "could not persist account: " + write_error(dir, kStoreFile));
    EXPECT_FALSE(dir.exists(kJournal));
    EXPECT_EQ(secret_of(dir, "me@example.org"), "mail-secret");
    const auto events = log.events();
    ASSERT_EQ(events.size(), 1u);
    const auto& event = events[0];
    EXPECT_EQ(event.module, "settings::panes::accounts");
    EXPECT_EQ(event.message, "failed to persist account metadata");
    EXPECT_EQ(*event.field("op"), "account_store_save");
    EXPECT_EQ(*event.field("error"), write_error(dir, kStoreFile));
    for (const auto& field : event.fields) {
      EXPECT_EQ(field.value.find("fresh-secret"), std::string::npos);
      EXPECT_EQ(field.value.find("mail-secret"), std::string::npos);
    }
  }
  {
    // Both the store and the secret rollback fail, so the journal stays and the vault still holds
    // fresh-secret until recovery.
    WriteFaults faults({{"accounts.json", 1}, {"vault.enc", 2}});
    auto saved = save_checked_account(dir.root(), account, fresh);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(),
              "could not persist account: " + write_error(dir, kStoreFile) +
                  "; credential rollback also failed: " + write_error(dir, kVaultFile));
    EXPECT_TRUE(dir.exists(kJournal));
  }
  // The journal kept by the last failure puts the old credential back.
  EXPECT_EQ(secret_of(dir, "me@example.org"), "fresh-secret");
  settings::accounts::recover_interrupted_mutation(dir.root());
  EXPECT_EQ(secret_of(dir, "me@example.org"), "mail-secret");
  EXPECT_EQ(dir.read(kStoreFile), store_before);
}

TEST(ReplaceCredential, ReplacesOnlyThatSecret) {
  AccountsRoot dir;
  settings::accounts::testing::seed_two_accounts(dir);
  ASSERT_TRUE(
      replace_credential(dir.root(), "webdav-1", kalu_ui::secret::SecretText::copy_of("new")));
  EXPECT_EQ(secret_of(dir, "webdav-1"), "new");
  EXPECT_EQ(secret_of(dir, "me@example.org"), "mail-secret");
  // The damaged vault file must make the replacement fail with the read error and leave the bytes
  // as they were.
  dir.put(kVaultFile, "damaged");
  auto replaced =
      replace_credential(dir.root(), "webdav-1", kalu_ui::secret::SecretText::copy_of("newer"));
  ASSERT_FALSE(replaced.has_value());
  EXPECT_EQ(replaced.error().rfind("credential vault could not be read: ", 0), 0u);
  EXPECT_EQ(dir.read(kVaultFile), "damaged");
}

}  // namespace
}  // namespace settings::accounts
