/*
 * Tests SecretVault against a throwaway folder from TempRoot: entries are put, saved with
 * try_save, and read back by reopening the same folder with open_in. Each test first builds a
 * saved vault through saved_vault, then checks, changes or damages the files under "vault/" and
 * reopens. A vault whose read failed reports read_error, answers no get or remove, and refuses
 * try_save, so the damaged file stays as it was. Key-permission problems show up either as
 * key_warning with the vault still usable, or as read_error.
 */
#include "account_book/secret_vault.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "kalu_ui/log.h"
#include "prefs_store/paths.h"
#include "temp_root.h"

namespace account_book {
namespace {

using kalu_ui::secret::SecretText;
using testing::TempRoot;

// Used both as a stored secret and as the text searched for in the sealed bytes, so it must not
// occur there by chance.
constexpr const char* kPassword = "correct horse battery staple";

// Stores two entries and saves them; the EXPECT inside the helper records a failed save but lets
// the calling test go on.
SecretVault saved_vault(const TempRoot& root) {
  SecretVault vault = SecretVault::open_in(root.path());
  vault.put("me@example.org", SecretText::copy_of(kPassword));
  vault.put("webdav-1", SecretText::copy_of("app-password"));
  EXPECT_TRUE(vault.try_save().has_value());
  return vault;
}

TEST(SecretVault, RoundTripOwnerOnlyFilesAndNoPlaintext) {
  TempRoot root;
  {
    // Opening a folder where no vault exists yet is not an error: read_error stays empty and get
    // finds nothing.
    SecretVault fresh = SecretVault::open_in(root.path());
    EXPECT_EQ(fresh.read_error(), std::nullopt);
    EXPECT_EQ(fresh.get("me@example.org"), std::nullopt);
  }
  saved_vault(root);
  // The first save makes the folder owner-only (0700) and both files owner read/write (0600).
  EXPECT_EQ(root.mode("vault"), 0700);
  EXPECT_EQ(root.mode("vault/vault.enc"), 0600);
  EXPECT_EQ(root.mode("vault/vault.key"), 0600);
  // The key file holds exactly 32 bytes.
  EXPECT_EQ(root.read("vault/vault.key").size(), 32u);
  const std::string sealed = root.read("vault/vault.enc");
  EXPECT_EQ(sealed.find(kPassword), std::string::npos);
  // Entry names are sealed as well as the secrets, so neither can be found in the file.
  EXPECT_EQ(sealed.find("me@example.org"), std::string::npos);

  SecretVault reopened = SecretVault::open_in(root.path());
  EXPECT_EQ(reopened.read_error(), std::nullopt);
  ASSERT_TRUE(reopened.get("me@example.org").has_value());
  EXPECT_EQ(reopened.get("me@example.org")->view(), kPassword);
  EXPECT_EQ(reopened.get("webdav-1")->view(), "app-password");

  // The key stays; every save draws a fresh nonce.
  const std::string key = root.read("vault/vault.key");
  // remove reports true only when an entry existed, so the second call on the same name is false.
  EXPECT_TRUE(reopened.remove("webdav-1"));
  EXPECT_FALSE(reopened.remove("webdav-1"));
  ASSERT_TRUE(reopened.try_save().has_value());
  // Saving again with no change in between still succeeds.
  ASSERT_TRUE(reopened.try_save().has_value());
  const std::string resealed = root.read("vault/vault.enc");
  EXPECT_EQ(root.read("vault/vault.key"), key);
  reopened.put("me@example.org", SecretText::copy_of(kPassword));
  ASSERT_TRUE(reopened.try_save().has_value());
  EXPECT_NE(root.read("vault/vault.enc"), resealed);
  // The removal reached the file: a fresh open no longer finds "webdav-1".
  EXPECT_EQ(SecretVault::open_in(root.path()).get("webdav-1"), std::nullopt);
}

// A new key goes into a private folder, whatever made the folder before.
TEST(SecretVault, ANewKeyIsPrivateInAPrivateFolder) {
  TempRoot root;
  std::filesystem::create_directories(root.path() / "vault");
  // The folder exists beforehand with 0755; the save has to tighten it to 0700.
  std::filesystem::permissions(root.path() / "vault", std::filesystem::perms(0755));
  saved_vault(root);
  EXPECT_EQ(root.mode("vault"), 0700);
  EXPECT_EQ(root.mode("vault/vault.key"), 0600);
}

// A key others may read is used (refusing it would lose the passwords) but
// said, on the vault and once in the log; a key of another user's is never
// used, and the vault sealed with it is neither read nor sealed again.
TEST(SecretVault, AKeyOpenToOthersIsSaidAndAKeyOfAnotherUsersIsRefused) {
  TempRoot root;
  saved_vault(root);
  const auto key = root.path() / "vault" / "vault.key";
  ::chmod(key.c_str(), 0644);
  {
    // Collects the log events written while this scope is open.
    kalu_ui::log::ScopedCapture log;
    SecretVault vault = SecretVault::open_in(root.path());
    EXPECT_EQ(vault.read_error(), std::nullopt);
    ASSERT_TRUE(vault.key_warning().has_value());
    EXPECT_EQ(*vault.key_warning(),
              "the vault key " + key.string() +
                  " can be read or changed by other users (mode 0644); only its owner should "
                  "have access to it (chmod 600)");
    EXPECT_EQ(vault.get("me@example.org")->view(), kPassword);
    (void)SecretVault::open_in(root.path());
    ASSERT_EQ(log.events().size(), 1u);
    EXPECT_EQ(log.events()[0].message, "the vault key is open to other users");
  }
  ::chmod(key.c_str(), 0600);
  // With the mode back at 0600 the warning is gone.
  EXPECT_EQ(SecretVault::open_in(root.path()).key_warning(), std::nullopt);

  if (::geteuid() != 0) return;  // only root can give a file away
  // Hands the key to another uid; the expected message below reports that uid.
  ASSERT_EQ(::chown(key.c_str(), 65534, 65534), 0);
  const std::string sealed = root.read("vault/vault.enc");
  SecretVault vault = SecretVault::open_in(root.path());
  ASSERT_TRUE(vault.read_error().has_value());
  EXPECT_EQ(*vault.read_error(), "the vault key " + key.string() +
                                     " belongs to another user (uid 65534), so it is not used");
  EXPECT_EQ(vault.get("me@example.org"), std::nullopt);
  vault.put("x", SecretText::copy_of("y"));
  // Saving is refused, and the next check shows the sealed file unchanged byte for byte.
  EXPECT_FALSE(vault.try_save());
  EXPECT_EQ(root.read("vault/vault.enc"), sealed);
}

// A vault that exists but cannot be read answers nothing and is never
// replaced.
TEST(SecretVault, UnreadableVaultIsNeverReplaced) {
  // name labels the trace, damage runs after a good save, and reason is a substring expected in
  // read_error.
  struct Case {
    const char* name;
    std::function<void(const TempRoot&)> damage;
    const char* reason;
  };
  const Case cases[] = {
      {"flipped ciphertext byte",
       [](const TempRoot& root) {
         std::string sealed = root.read("vault/vault.enc");
         // A single flipped bit in the middle of the sealed bytes is enough to fail
         // authentication.
         sealed[sealed.size() / 2] ^= 0x01;
         root.put("vault/vault.enc", sealed);
       },
       "failed authentication"},
      {"flipped version byte",
       [](const TempRoot& root) {
         std::string sealed = root.read("vault/vault.enc");
         // The expected reason below shows that the byte at offset 4 is read as the vault format
         // number.
         sealed[4] = 9;
         root.put("vault/vault.enc", sealed);
       },
       "vault format 9"},
      {"missing key",
       [](const TempRoot& root) { std::filesystem::remove(root.path() / "vault/vault.key"); },
       "is missing"},
      {"short key", [](const TempRoot& root) { root.put("vault/vault.key", "short"); },
       "is damaged"},
      {"another key",
       [](const TempRoot& root) { root.put("vault/vault.key", std::string(32, 'k')); },
       "failed authentication"},
      {"not a vault", [](const TempRoot& root) { root.put("vault/vault.enc", "hello"); },
       "is not a credential vault"},
      {"directory in its place",
       [](const TempRoot& root) {
         std::filesystem::remove(root.path() / "vault/vault.enc");
         std::filesystem::create_directories(root.path() / "vault/vault.enc/inner");
       },
       "could not read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempRoot root;
    saved_vault(root);
    c.damage(root);
    // When vault.enc is no longer a regular file (the directory case), before stays empty and the
    // byte comparison at the end is skipped.
    const std::string before = std::filesystem::is_regular_file(root.path() / "vault/vault.enc")
                                   ? root.read("vault/vault.enc")
                                   : "";
    SecretVault vault = SecretVault::open_in(root.path());
    ASSERT_TRUE(vault.read_error().has_value());
    // Reasons are matched as substrings; on a mismatch the full error is printed.
    EXPECT_NE(vault.read_error()->find(c.reason), std::string::npos) << *vault.read_error();
    EXPECT_EQ(vault.get("me@example.org"), std::nullopt);
    EXPECT_FALSE(vault.remove("me@example.org"));
    vault.put("new", SecretText::copy_of("x"));
    auto saved = vault.try_save();
    ASSERT_FALSE(saved.has_value());
    // The save error is the read error behind a fixed prefix.
    EXPECT_EQ(saved.error(), "credential vault could not be read: " + *vault.read_error());
    if (!before.empty()) {
      EXPECT_EQ(root.read("vault/vault.enc"), before);
    }
  }
}

TEST(SecretVault, WithoutConfigurationDirectoryHoldsNothing) {
  // An empty config dir stands for none known, so open has no file to use.
  prefs_store::ScopedConfigDir none("");
  SecretVault vault = SecretVault::open();
  EXPECT_EQ(vault.file(), std::nullopt);
  vault.put("a", SecretText::copy_of("b"));
  auto saved = vault.try_save();
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), "no config dir");
}

TEST(SecretVault, DefaultVaultLivesUnderTheConfigurationFolder) {
  TempRoot config;
  prefs_store::ScopedConfigDir guard(config.path());
  SecretVault vault = SecretVault::open();
  vault.put("a", SecretText::copy_of("b"));
  ASSERT_TRUE(vault.try_save().has_value());
  // The default vault goes to "kalu/vault" below the configuration folder; opening that folder
  // directly finds the entry.
  EXPECT_EQ(config.mode("kalu/vault/vault.enc"), 0600);
  EXPECT_EQ(SecretVault::open_in(config.path() / "kalu").get("a")->view(), "b");
}

}  // namespace
}  // namespace account_book
