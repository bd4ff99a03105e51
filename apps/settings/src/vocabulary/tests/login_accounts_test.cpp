// The login accounts over small account and group files: which lines are
// people's accounts, who is an administrator, who is signed in, and that
// unreadable or damaged files lose nothing but themselves.
#include "vocabulary/login_accounts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "kalu_ui/scoped_env.h"
#include "limited_exec/fake_programs.h"
#include "safe_write/read.h"
#include "sim_device/state.h"

namespace settings::panes::users {
namespace {

namespace fs = std::filesystem;

// Makes a fresh directory through mkdtemp, which fills in the XXXXXX suffix in place, and removes
// it with all its contents on destruction, ignoring errors.
struct TempDir {
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "kalu-login-accounts-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path write(const std::string& name, const std::string& text) const {
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its path is returned; an existing file is overwritten.
    std::ofstream(path / name, std::ios::binary) << text;
    return path / name;
  }
  fs::path path;
};

// Only records with all seven fields, a non-empty name, a uid from 1000 to 59999 written as bare
// digits (a single leading plus allowed), and a shell other than nologin or false become accounts.
// The display name is the first comma field of the gecos, trimmed, or else the username. Fields
// past the seventh are ignored. Expected fields run: username, display name, uid, administrator,
// signed in, automatic login.
TEST(LoginAccounts, OnlyPeoplesAccountsAreListed) {
  const Administrators admins = {"grace"};
  const std::optional<std::string> me = "ada";
  struct Case {
    const char* line;
    std::optional<LocalUser> expected;
  } cases[] = {
      {"ada:x:1000:1000:Ada Lovelace, Room 1, 555:/home/ada:/bin/bash",
       LocalUser{"ada", "Ada Lovelace", 1000, false, true, false}},
      {"plus:x:+1000:1000::/home/plus:/bin/zsh",
       LocalUser{"plus", "plus", 1000, false, false, false}},
      {"last:x:59999:59999: \t :/home/last:/bin/sh",
       LocalUser{"last", "last", 59999, false, false, false}},
      {"grace:x:1001:1001:  Grace Hopper  ,,,:/home/grace:/bin/bash:extra",
       LocalUser{"grace", "Grace Hopper", 1001, true, false, false}},
      {"sys:x:999:999:System:/:/bin/bash", std::nullopt},
      {"over:x:60000:60000::/:/bin/bash", std::nullopt},
      {"nobody:x:65534:65534:nobody:/nonexistent:/bin/sh", std::nullopt},
      {"svc:x:1002:1002:Service:/:/usr/sbin/nologin", std::nullopt},
      {"shut:x:1003:1003::/:/bin/false", std::nullopt},
      {"short:x:1004:1004::/home/short", std::nullopt},
      {"neg:x:-1000:1000::/:/bin/bash", std::nullopt},
      {"plusminus:x:+-1000:1000::/:/bin/bash", std::nullopt},
      {"blank:x::1000::/:/bin/bash", std::nullopt},
      {"huge:x:18446744073709552616:1000::/:/bin/bash", std::nullopt},
      {"spaced:x: 1000:1000::/:/bin/bash", std::nullopt},
      {":x:1005:1005::/:/bin/bash", std::nullopt},
      {"", std::nullopt},
  };
  // Streaming the line after the check names the failing case in the report.
  for (const auto& c : cases) {
    EXPECT_EQ(parse_login_account(c.line, admins, me), c.expected) << c.line;
  }
}

TEST(LoginAccounts, AdministratorsAreMembersOfWheelOrSudoOnce) {
  // Members of wheel and sudo are merged: grace, listed in both, appears once, staff members are
  // ignored, and the carriage return before a line break does not stick to a name.
  EXPECT_EQ(read_administrators("wheel:x:10:grace,ada\nsudo:x:27:grace\r\nstaff:x:50:lin\n"),
            (Administrators{"ada", "grace"}));
  // A wheel line of three fields lists nobody.
  EXPECT_EQ(read_administrators("wheel:x:10\n").size(), 0u);
  // Group names must equal wheel or sudo exactly, case included.
  EXPECT_EQ(read_administrators("wheels:x:11:ada\nWheel:x:12:ada\n").size(), 0u);
}

TEST(LoginAccounts, TheSignedInAccountMatchesUserExactly) {
  const char* line = "ada:x:1000:1000::/home/ada:/bin/bash";
  // Only an exact, case-sensitive match with the given user name marks the account signed in; a
  // trailing space, another case, a prefix, an empty name or no name at all do not.
  for (const auto& [user, signed_in] :
       std::initializer_list<std::pair<std::optional<std::string>, bool>>{{"ada", true},
                                                                          {"ada ", false},
                                                                          {"Ada", false},
                                                                          {"ad", false},
                                                                          {"", false},
                                                                          {std::nullopt, false}}) {
    // The line is a valid account, so the optional result can be dereferenced; an empty
    // administrator set is passed.
    EXPECT_EQ(parse_login_account(line, {}, user)->signed_in, signed_in)
        << user.value_or("(unset)");
  }

  {
    const kalu_ui::ScopedEnv user("USER", "ada");
    // current_user_name follows the USER variable: a plain name comes back, while a value that is
    // not valid UTF-8, or an unset variable, gives no name.
    EXPECT_EQ(current_user_name(), "ada");
  }
  {
    const kalu_ui::ScopedEnv user("USER", "\xff\xfe");
    EXPECT_EQ(current_user_name(), std::nullopt);
  }
  const kalu_ui::ScopedEnv user("USER", std::nullopt);
  EXPECT_EQ(current_user_name(), std::nullopt);
}

// File order is kept. root drops out by its uid, and the invalid byte in one name becomes U+FFFD
// in both username and display name. A CRLF ending does not stick to the shell, and a last line
// without a newline still counts. The automatic-login question is asked once per load, not once
// per account.
TEST(LoginAccounts, LoadKeepsFileOrderAndAsksAutomaticLoginOnce) {
  TempDir dir;
  system_ops::users::AccountFiles files{
      dir.write("passwd",
                "root:x:0:0:root:/root:/bin/bash\n"
                "grace:x:1001:1001:Grace Hopper,,,:/home/grace:/bin/bash\n"
                "bro\xffken:x:1003:1003::/home/b:/bin/bash\n"
                "ada:x:1000:1000:Ada Lovelace:/home/ada:/bin/bash\r\n"
                "lin:x:1002:1002::/home/lin:/bin/bash"),
      dir.write("group", "wheel:x:10:ada\nsudo:x:27:ada,lin\n")};
  int asked = 0;
  kalu_ui::Result<std::optional<std::string>> answer = std::optional<std::string>("grace");
  // Counts its calls and returns whatever answer holds at call time, so the loops below can change
  // the answer between loads.
  auto automatic_login_account = [&]() {
    ++asked;
    return answer;
  };
  auto users = load_local_users(files, "ada", automatic_login_account);
  std::vector<LocalUser> expected = {
      {"grace", "Grace Hopper", 1001, false, false, true},
      {"bro\uFFFDken", "bro\uFFFDken", 1003, false, false, false},
      {"ada", "Ada Lovelace", 1000, true, true, false},
      {"lin", "lin", 1002, true, false, false},
  };
  EXPECT_EQ(users, expected);
  EXPECT_EQ(asked, 1);

  // A question that fails, or an account the list lacks, marks nobody.
  for (auto other :
       {kalu_ui::Result<std::optional<std::string>>(kalu_ui::fail("the switch is not installed")),
        kalu_ui::Result<std::optional<std::string>>(std::optional<std::string>()),
        kalu_ui::Result<std::optional<std::string>>(std::optional<std::string>("root"))}) {
    // A failed question, no account, or an account the list drops (root, by uid) leaves every user
    // unmarked.
    answer = other;
    for (const LocalUser& user : load_local_users(files, "ada", automatic_login_account)) {
      EXPECT_FALSE(user.automatic_login) << user.username;
    }
  }

  // No group file: nobody is an administrator; no account file: nobody at
  // all, and nothing asked.
  answer = std::optional<std::string>("grace");
  // Without a group file all four accounts still load, and none is an administrator; index 2 is
  // ada, who the group file makes one.
  auto without_groups =
      load_local_users({files.passwd, dir.path / "missing"}, std::nullopt, automatic_login_account);
  ASSERT_EQ(without_groups.size(), 4u);
  EXPECT_FALSE(without_groups[2].administrator);
  // The count is reset so the checks below prove that a missing passwd file, or a directory in its
  // place, yields no accounts without ever calling the callback.
  asked = 0;
  EXPECT_TRUE(load_local_users({dir.path / "missing", files.group}, "ada", automatic_login_account)
                  .empty());
  EXPECT_TRUE(load_local_users({dir.path, files.group}, "ada", automatic_login_account).empty());
  EXPECT_EQ(asked, 0);
}

// A load of files written long ago is kept, yet a file written since shows
// at once: in place with the same size, or the group file alone.
TEST(LoginAccounts, AKeptLoadGivesWayToAFileWrittenSince) {
  TempDir dir;
  const system_ops::users::AccountFiles files = {
      dir.write("passwd", "ada:x:1000:1000:Ada:/home/ada:/bin/bash\n"),
      dir.write("group", "sudo:x:27:ada\n")};
  // Both as if written a minute ago, so their stamps prove them unchanged.
  auto age = [](const fs::path& path) {
    // times[0] is the access time and times[1] the modification time; both are set sixty seconds
    // back, and flag 0 follows symlinks.
    const timespec times[2] = {{std::time(nullptr) - 60, 0}, {std::time(nullptr) - 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  age(files.passwd);
  age(files.group);
  const AutomaticLoginAccount nobody = [] {
    return kalu_ui::Result<std::optional<std::string>>(std::optional<std::string>());
  };
  auto names = [&] {
    std::vector<std::string> out;
    for (const LocalUser& user : load_local_users(files, std::nullopt, nobody)) {
      out.push_back(user.username + (user.administrator ? " (admin)" : ""));
    }
    return out;
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(names(), Names{"ada (admin)"});
  EXPECT_EQ(names(), Names{"ada (admin)"});
  // The rewrite keeps the same path and byte length, so only the new modification time shows the
  // change; bob is no administrator because the group file still names ada.
  dir.write("passwd", "bob:x:1000:1000:Bob:/home/bob:/bin/bash\n");
  EXPECT_EQ(names(), Names{"bob"});
  // Backdating again can give the file the very stamp and size the first load saw, yet the result
  // must stay bob, not fall back to the earlier ada.
  age(files.passwd);
  EXPECT_EQ(names(), Names{"bob"});
  // Only the group file changes here while passwd keeps its backdated stamp; the new membership
  // must still show.
  dir.write("group", "sudo:x:27:bob\n");
  EXPECT_EQ(names(), Names{"bob (admin)"});
}

// The whole road over the simulated device costs the same number of device
// reads however many accounts it lists: no question per account.
TEST(LoginAccounts, DeviceReadsOfALoadDoNotGrowWithTheAccounts) {
  sim_device::ScopedDeviceState device;
  // Replaces any earlier person accounts with the given number (uids from 20000), marks person0
  // for automatic login or clears it when there are none, then counts the device state reads one
  // load costs.
  auto reads_for = [](int accounts) {
    EXPECT_TRUE(sim_device::update("", [&](sim_device::Json& state) -> kalu_ui::Status {
      sim_device::Json& users = state["users"];
      sim_device::Json kept = sim_device::Json::array();
      for (const auto& account : users["accounts"]) {
        if (!account["name"].get<std::string>().starts_with("person")) kept.push_back(account);
      }
      for (int n = 0; n < accounts; ++n) {
        std::string name = "person" + std::to_string(n);
        kept.push_back({{"name", name},
                        {"uid", 20000 + n},
                        {"gid", 100},
                        {"gecos", "Person " + std::to_string(n)},
                        {"home", "/home/" + name},
                        {"shell", "/bin/bash"},
                        {"password_set", true}});
      }
      users["accounts"] = std::move(kept);
      users["automatic_login"] = accounts > 0 ? "person0" : sim_device::Json();
      return {};
    }));
    auto before = sim_device::testing::state_reads();
    auto users = load_local_users();
    auto reads = sim_device::testing::state_reads() - before;
    // At least, not exactly, because the state may hold other accounts kept from before.
    EXPECT_GE(users.size(), static_cast<std::size_t>(accounts));
    auto marked = std::count_if(users.begin(), users.end(),
                                [](const LocalUser& u) { return u.automatic_login; });
    // Exactly one account carries the automatic-login mark, person0, whatever the count.
    EXPECT_EQ(marked, 1);
    return reads;
  };
  auto few = reads_for(3);
  EXPECT_GT(few, 0u);
  // Three hundred accounts must cost exactly the reads of three, so nothing is read per account.
  EXPECT_EQ(reads_for(300), few);
}

// On a real device the switch is a program: a reader on the UI thread never
// waits for it, and marks the account once a worker has learnt the answer.
TEST(LoginAccounts, AReaderThatCannotWaitTakesTheAnswerLearntOnAWorker) {
  const kalu_ui::ScopedEnv system("KALU_DEVICE", "system");
  {
    limited_exec::FakePrograms fakes;
    const fs::path go = fakes.dir() / "go";
    const fs::path asked = fakes.dir() / "asked";
    // Answers only once the test lets it: a reader that waited for it would
    // not come back before it gives up.
    fakes.add("/usr/libexec/kalu-autologin", "echo \"$*\" >> " + asked.string() +
                                                 "\nfor i in $(seq 200); do [ -e " + go.string() +
                                                 " ] && break; sleep 0.05; done\necho grace");
    TempDir dir;
    system_ops::users::testing::ScopedAccountFiles files(
        {dir.write("passwd", "grace:x:1001:1001:Grace Hopper:/home/grace:/bin/bash\n"),
         dir.write("group", "")});
    auto grace_logs_in = [] {
      auto users = load_local_users_without_waiting();
      return users.size() == 1 && users[0].automatic_login;
    };
    // go does not exist yet, so the program cannot have answered; a reader that does not wait must
    // come back with grace unmarked.
    EXPECT_FALSE(grace_logs_in());
    // Creating go lets the script finish and print its answer.
    std::ofstream(go) << "";
    bool marked = false;
    // Polls up to 500 times, 10 ms apart (about five seconds), for a worker to have learnt the
    // answer; marked keeps the last result.
    for (int i = 0; i < 500 && !(marked = grace_logs_in()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(marked);
    auto log = safe_write::read_bounded(asked, 64 * 1024);
    ASSERT_TRUE(log && *log);
    // The first logged line, the arguments of the first call, must be status.
    EXPECT_EQ((**log).substr(0, (**log).find('\n')), "status");
  }
}

}  // namespace
}  // namespace settings::panes::users
