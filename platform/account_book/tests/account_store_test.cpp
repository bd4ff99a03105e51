/*
 * Pins the account book's stored formats and file behaviour by example. It covers the path layout
 * under a root, the exact bytes written for accounts and sync statuses, which texts read and which
 * refusal each one gets, save permissions and round trips, the kept file form, and the in-memory
 * operations. ReadCase tables drive the reading rules: each case either reads or fails with one
 * exact message. The file tests work in TempRoot folders, so no test sees files left by another.
 */
#include "account_book/account_store.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "account_book/paths.h"
#include "account_book/sync_status.h"
#include "prefs_store/paths.h"
#include "temp_root.h"

namespace account_book {
namespace {

using testing::TempRoot;

// An account with only id and type set and every other field at its default; the defaults check in
// ReadingRules compares a read against it.
Account account(std::string id, std::string type) {
  Account a;
  a.id = std::move(id);
  a.type_id = AccountTypeId::from(type);
  return a;
}

TEST(AccountBookPaths, LayoutUnderRootAndDefaultRoot) {
  EXPECT_EQ(accounts_dir_in("/r"), std::filesystem::path("/r/accounts"));
  EXPECT_EQ(vault_dir_in("/r"), std::filesystem::path("/r/vault"));
  {
    prefs_store::ScopedConfigDir config("/home/u/.config");
    EXPECT_EQ(config_root(), std::filesystem::path("/home/u/.config/kalu"));
  }
  prefs_store::ScopedConfigDir none("");
  EXPECT_EQ(config_root(), std::nullopt);
}

// The stored forms, byte for byte: key order, "owner" only when set, "active"
// and "statuses" in ascending key order whatever the order of insertion.
TEST(AccountStoreJson, WritesTheStoredForms) {
  AccountStore store;
  Account mail = account("me@example.org", "email");
  mail.display_name = "Me";
  mail.config = Json::parse(R"({"z":1,"a":[true,null]})");
  store.upsert(mail);
  Account dav = account("webdav-1", "webdav");
  dav.enabled = false;
  dav.tint = 7;
  dav.owner = "files-app";
  store.upsert(dav);
  // Webdav is set first, yet the expected text lists email first: active is written in ascending
  // key order.
  store.set_active(AccountTypeId::from("webdav"), "webdav-1");
  store.set_active(AccountTypeId::from("email"), "me@example.org");
  // Compact dump. Defaults are written out (display_name "", config null, enabled true, tint 0),
  // while owner appears only on the account where it was set.
  EXPECT_EQ(store.to_json().dump(),
            R"({"accounts":[{"id":"me@example.org","type_id":"email","display_name":"Me",)"
            R"("config":{"z":1,"a":[true,null]},"enabled":true,"tint":0},)"
            R"({"id":"webdav-1","type_id":"webdav","display_name":"","config":null,)"
            R"("enabled":false,"tint":7,"owner":"files-app"}],)"
            R"("active":{"email":"me@example.org","webdav":"webdav-1"}})");

  AccountSyncStatusStore statuses;
  // The braces follow the field order health, last attempt, last success, message, so -5 is the
  // attempt time; "z" is set before "a" but written after it.
  statuses.set("z", {AccountSyncHealth::kNeedsAuthentication, -5, std::nullopt, "sign in"});
  // {} is the default status: health never and three nulls.
  statuses.set("a", {});
  EXPECT_EQ(statuses.to_json().dump(),
            R"({"statuses":{"a":{"health":"never","last_attempt_unix":null,)"
            R"("last_success_unix":null,"message":null},)"
            R"("z":{"health":"needs_authentication","last_attempt_unix":-5,)"
            R"("last_success_unix":null,"message":"sign in"}}})");
}

// One input text and the exact refusal expected for it.
struct ReadCase {
  const char* text;
  const char* error;  // nullptr: reads
};

TEST(AccountStoreJson, ReadingRules) {
  // {} reads because every store field may be left out, and an unknown member such as extra is
  // ignored. Owner may be null but enabled may not. An array account of one or eight elements is
  // refused by its length, and tint must be a whole number from 0 to 255, so 256 and 1.0 fail with
  // different wording.
  const ReadCase cases[] = {
      {R"({})", nullptr},
      {R"({"accounts":[{"id":"a","type_id":"email","extra":1}],"active":{"email":"a"}})", nullptr},
      {R"([[["a","email","A",{"k":1},false,9,null]]])", nullptr},
      {R"({"accounts":[{"id":"a","type_id":"email","owner":null}]})", nullptr},
      {R"({"accounts":[{"type_id":"email"}]})", "missing field `id`"},
      {R"({"accounts":[["a"]]})", "invalid length 1, expected struct Account with 7 elements"},
      {R"({"accounts":[["a","email","",null,true,0,null,1]]})",
       "invalid length 8, expected struct Account with 7 elements"},
      {R"({"accounts":[{"id":"a","type_id":"email","tint":256}]})",
       "invalid value: integer `256`, expected u8"},
      {R"({"accounts":[{"id":"a","type_id":"email","tint":1.0}]})",
       "invalid type: floating point `1.0`, expected u8"},
      {R"({"accounts":[{"id":"a","type_id":"email","enabled":null}]})",
       "invalid type: null, expected a boolean"},
      {R"({"accounts":[{"id":7,"type_id":"email"}]})",
       "invalid type: integer `7`, expected a string"},
      {R"({"active":{"email":1}})", "invalid type: integer `1`, expected a string"},
      {R"("x")", "invalid type: string \"x\", expected struct AccountStore"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Reads from a tree that is already parsed, so only the record rules are tested here, not
    // parse_strict.
    auto store = AccountStore::from_json(Json::parse(c.text));
    if (c.error == nullptr) {
      ASSERT_TRUE(store.has_value()) << store.error();
    } else {
      ASSERT_FALSE(store.has_value());
      EXPECT_EQ(store.error(), c.error);
    }
  }
  // Six elements read: a trailing owner may be dropped from the array form and is then none, while
  // the other six map to id, type, name, config, enabled and tint in order.
  auto read = AccountStore::from_json(Json::parse(R"([[["a","email","A",{"k":1},false,9]]])"));
  ASSERT_TRUE(read.has_value());
  const Account& a = read->accounts.at(0);
  EXPECT_EQ(a.display_name, "A");
  EXPECT_EQ(a.config, Json::parse(R"({"k":1})"));
  EXPECT_FALSE(a.enabled);
  EXPECT_EQ(a.tint, 9);
  EXPECT_EQ(a.owner, std::nullopt);
  // Object members may come in any order, and every field left out takes the same default as the
  // account helper.
  auto defaults = Account::from_json(Json::parse(R"({"type_id":"caldav","id":"c"})"));
  ASSERT_TRUE(defaults.has_value());
  EXPECT_EQ(*defaults, account("c", "caldav"));
}

TEST(AccountSyncStatusJson, ReadingRules) {
  // Only health is required, and the variant may be an object whose sole member is null. The array
  // form reads all four fields, and names must match exactly. 9223372036854775808 is one past the
  // i64 maximum, so it is refused as an invalid value rather than an invalid type; statuses itself
  // must be a map.
  const ReadCase cases[] = {
      {R"({"statuses":{"a":{"health":"healthy"}}})", nullptr},
      {R"({"statuses":{"a":{"health":{"offline":null},"last_attempt_unix":-1}}})", nullptr},
      {R"({"statuses":{"a":["error",1,2,"boom"]}})", nullptr},
      {R"({"statuses":{"a":{}}})", "missing field `health`"},
      {R"({"statuses":{"a":{"health":"Healthy"}}})",
       "unknown variant `Healthy`, expected one of `never`, `syncing`, `healthy`, `offline`, "
       "`needs_authentication`, `error`"},
      {R"({"statuses":{"a":{"health":"never","last_success_unix":9223372036854775808}}})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"statuses":[]})", "invalid type: sequence, expected a map"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto store = AccountSyncStatusStore::from_json(Json::parse(c.text));
    if (c.error == nullptr) {
      ASSERT_TRUE(store.has_value()) << store.error();
    } else {
      ASSERT_FALSE(store.has_value());
      EXPECT_EQ(store.error(), c.error);
    }
  }
}

TEST(AccountStoreFile, NeverSavedLoadsEmptyAndSaveRoundTrips) {
  TempRoot root;
  // No file at all is not an error: the load gives an empty store.
  auto empty = AccountStore::load_in(root.path());
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->accounts.empty());

  AccountStore store;
  store.upsert(account("a", "email"));
  store.set_active(AccountTypeId::from("email"), "a");
  ASSERT_TRUE(store.save_in(root.path()).has_value());
  // The save makes both the file and the directory it created owner-only.
  EXPECT_EQ(root.mode("accounts/accounts.json"), 0600);
  EXPECT_EQ(root.mode("accounts"), 0700);
  EXPECT_EQ(AccountStore::load_in(root.path()), store);
  // A display name past its bound is never written.
  AccountStore named = store;
  Account long_name = account("b", "email");
  long_name.display_name = std::string(kDisplayNameMaxChars + 1, 'n');
  named.upsert(long_name);
  EXPECT_EQ(named.save_in(root.path()).error(),
            "account b: the display name is longer than 256 characters");
  // The failed save leaves the file as the last good save wrote it.
  EXPECT_EQ(AccountStore::load_in(root.path()), store);

  AccountSyncStatusStore statuses;
  statuses.set("a", {AccountSyncHealth::kHealthy, 1, 2, std::nullopt});
  ASSERT_TRUE(statuses.save_in(root.path()).has_value());
  EXPECT_EQ(root.mode("accounts/sync-status.json"), 0600);
  EXPECT_EQ(AccountSyncStatusStore::load_in(root.path()), statuses);
}

// A save writes the file in the form it was read in: one found on one line
// (as another program or a person may leave it) stays on one line, whose
// pretty form could outgrow the reader's bound; any other, and a new one,
// is two-space indented.
TEST(AccountStoreFile, ASaveKeepsTheFormTheFileWasReadIn) {
  // A compact file, as another writer might leave it, readable as it stands.
  const std::string one_line =
      R"({"accounts":[{"id":"a","type_id":"email","display_name":"","config":null,)"
      R"("enabled":true,"tint":0}],"active":{}})";
  const struct {
    std::string name;
    std::optional<std::string> before;  // nothing: no file yet
    bool stays_on_one_line;
  } cases[] = {
      {"one line", one_line, true},
      {"one line and a newline", one_line + "\n", true},
      {"pretty", Json::parse(one_line).dump(2), false},
      {"no file", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempRoot root;
    // A case without before has no file, so the store starts empty and the save writes a new file,
    // which is indented.
    if (c.before) root.put("accounts/accounts.json", *c.before);
    auto store = AccountStore::load_in(root.path());
    ASSERT_TRUE(store.has_value()) << store.error();
    store->upsert(account("b", "webdav"));
    ASSERT_TRUE(store->save_in(root.path()).has_value());
    const std::string after = root.read("accounts/accounts.json");
    // Only the presence of a newline is checked. The one-line case with a trailing newline still
    // counts as one line, and its saved text has no newline at all.
    EXPECT_EQ(after.find('\n') == std::string::npos, c.stays_on_one_line) << after;
    // Whatever the form, the saved file reads back to the store held in memory.
    EXPECT_EQ(AccountStore::load_in(root.path()), *store);
  }
}

// A file that exists but cannot be read is an error, not an empty store.
TEST(AccountStoreFile, UnreadableOrInvalidFileIsAnError) {
  // Text that is not JSON, a key given twice, and nesting far deeper than any record: each must
  // fail with an error that names accounts.json.
  const char* bodies[] = {"not json", R"({"accounts":[{"id":"a","id":"b","type_id":"x"}]})",
                          "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["
                          "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["
                          "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["};
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    TempRoot root;
    root.put("accounts/accounts.json", body);
    auto store = AccountStore::load_in(root.path());
    ASSERT_FALSE(store.has_value());
    EXPECT_NE(store.error().find("accounts.json"), std::string::npos) << store.error();
  }
  TempRoot root;
  // A directory where the file should be: loading fails instead of yielding an empty store, and
  // saving fails too.
  std::filesystem::create_directories(root.path() / "accounts/accounts.json");
  EXPECT_FALSE(AccountStore::load_in(root.path()).has_value());
  EXPECT_FALSE(AccountStore{}.save_in(root.path()).has_value());
}

TEST(AccountStoreOperations, UpsertRemoveListAndActive) {
  AccountStore store;
  store.upsert(account("a", "email"));
  store.upsert(account("b", "webdav"));
  store.upsert(account("c", "email"));
  Account renamed = account("a", "email");
  renamed.display_name = "renamed";
  store.upsert(renamed);
  // Upserting an existing id replaces that account, so the count stays at three.
  ASSERT_EQ(store.accounts.size(), 3u);
  EXPECT_EQ(store.accounts[0].display_name, "renamed");  // replaced where it stood

  // list keeps insertion order within one type and returns pointers; accounts of other types are
  // left out.
  const auto mail = store.list(AccountTypeId::from("email"));
  ASSERT_EQ(mail.size(), 2u);
  EXPECT_EQ(mail[0]->id, "a");
  EXPECT_EQ(mail[1]->id, "c");
  EXPECT_EQ(store.get("b")->type_id.as_str(), "webdav");
  EXPECT_EQ(store.get("zz"), nullptr);

  store.set_active(AccountTypeId::from("email"), "c");
  EXPECT_EQ(store.active_id(AccountTypeId::from("email")), "c");
  // Removing the active account also clears the active choice for its type; a second remove finds
  // nothing and returns false.
  EXPECT_TRUE(store.remove("c"));
  EXPECT_FALSE(store.remove("c"));
  EXPECT_EQ(store.active_id(AccountTypeId::from("email")), std::nullopt);

  // The status store follows the same rules: get gives null for an unknown id, and remove reports
  // whether anything was there.
  AccountSyncStatusStore statuses;
  statuses.set("a", {});
  EXPECT_NE(statuses.get("a"), nullptr);
  EXPECT_TRUE(statuses.remove("a"));
  EXPECT_FALSE(statuses.remove("a"));
  EXPECT_EQ(statuses.get("a"), nullptr);
}

}  // namespace
}  // namespace account_book
