/*
 * Manages local user accounts. It checks new user names, full names and passwords, and it reads
 * the passwd and group files to find a user id or administrator group membership. It makes changes
 * by running useradd, chpasswd, userdel, gpasswd and an automatic-login helper. On a system device
 * each change program is resolved through the program table and run behind pkexec; elsewhere the
 * program path is run as given, and automatic-login state is read from the simulated device.
 * Account file paths come from account_files, which ScopedAccountFiles can override under
 * files_mutex. Each change checks its input first, reads the files where it needs them, then runs
 * its programs and turns a failure into readable text.
 */
#include "system_ops/users.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "access.h"
#include "kalu_ui/secret.h"
#include "limited_exec/limited_exec.h"
#include "limited_exec/programs.h"
#include "limited_exec/text.h"
#include "safe_write/read.h"

namespace system_ops::users {

namespace {

namespace fs = std::filesystem;
using kalu_ui::fail;
using kalu_ui::Result;
using kalu_ui::Status;

// Each path is both the program handed to limited_exec, which on a system device resolves it
// through the program table, and the name shown in error messages.
constexpr std::string_view kUseradd = "/usr/sbin/useradd";
constexpr std::string_view kChpasswd = "/usr/sbin/chpasswd";
constexpr std::string_view kUserdel = "/usr/sbin/userdel";
constexpr std::string_view kGpasswd = "/usr/bin/gpasswd";
constexpr std::string_view kAutologin = "/usr/libexec/kalu-autologin";

// pkexec waits while a person types an administrator's password.
constexpr auto kChangeTimeout = std::chrono::minutes(5);
// Status queries run the helper directly rather than through pkexec, so no one types a password,
// and ten seconds bounds a helper that hangs.
constexpr auto kQueryTimeout = std::chrono::seconds(10);
// Caps the output captured from each program at 64 KiB, that is 65536 bytes.
constexpr std::size_t kOutputCap = 64 * 1024;

// The groups whose members are administrators, in the order a new
// administrator is added to the first that exists.
constexpr std::array<std::string_view, 2> kAdministratorGroups = {"wheel", "sudo"};

// Serializes account_files against ScopedAccountFiles, which swaps files_override in and out.
std::mutex files_mutex;
std::optional<AccountFiles> files_override;  // guarded by files_mutex

// The member list of the group line named `group`, nothing when there is none.
std::optional<std::vector<std::string_view>> group_members(std::string_view text,
                                                           std::string_view group) {
  // Only the first line that has at least four fields and a first field equal to `group` counts;
  // later lines with the same group name are ignored.
  for (std::string_view line : limited_exec::split_lines(text)) {
    auto fields = split_fields(line, ':');
    if (fields.size() < 4 || fields[0] != group) continue;
    std::vector<std::string_view> members;
    for (std::string_view m : split_fields(fields[3], ',')) {
      // Empty entries are dropped, so "u1,,u2," gives {u1, u2}. A group line with an empty member
      // field yields an empty vector, not nullopt, so the group still counts as existing.
      if (!m.empty()) members.push_back(m);
    }
    return members;
  }
  return std::nullopt;
}

// An exact, case-sensitive match against the parsed member list.
bool lists(const std::vector<std::string_view>& members, std::string_view name) {
  return std::find(members.begin(), members.end(), name) != members.end();
}

std::string failure_text(std::string_view ran, std::string_view program,
                         const limited_exec::Output& out) {
  // pkexec exits with 126 when authorization is dismissed or refused, so that status is reported
  // as a cancellation rather than as a failure of the program.
  if (ran == "pkexec" && out.status == 126)
    return "Authentication was cancelled; nothing was changed.";
  // The program's own stderr text is preferred; the exit status is shown only when stderr says
  // nothing usable.
  std::string text = limited_exec::command_error_text(out.stderr_bytes);
  if (!text.empty()) return text;
  return fmt::format("{} failed with exit status {}", program, out.status);
}

// Runs an account program; on a real device behind pkexec, given the path
// the program table resolves (the fake's under test).
Status run_account_program(std::string_view program, std::vector<std::string> args,
                           const limited_exec::Options& options = {}) {
  std::string ran(program);
  // Off a system device, `ran` stays the program path, so a test's program table can map it to a
  // fake.
  if (limited_exec::system_device()) {
    auto executable = limited_exec::resolve_program(program);
    if (!executable) return fail("cannot start {}: {}", program, executable.error());
    // The resolved path becomes pkexec's first argument, so useradd runs as "pkexec <resolved
    // useradd> --create-home …". Errors still name the program path that was given.
    args.insert(args.begin(), *executable);
    ran = "pkexec";
  }
  // Both branches share the five-minute timeout and the output cap. A program that cannot start
  // and a nonzero exit become two different errors.
  auto out = limited_exec::run(ran, args, kChangeTimeout, kOutputCap, options);
  if (!out) return fail(out.error());
  if (!out->success()) return fail(failure_text(ran, program, *out));
  return {};
}

// Matches C0 controls below 0x20, DEL, and the C1 range 0x80 to 0x9F.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

Result<std::string> administrators_group() {
  auto files = account_files();
  if (!files) return fail(files.error());
  auto text = read_account_file(files->group);
  if (!text) return fail(text.error());
  // Tries wheel before sudo. A group line is enough even when it has no members, so a device with
  // both groups always gets wheel.
  for (std::string_view group : kAdministratorGroups) {
    if (group_members(*text, group)) return std::string(group);
  }
  return fail("This device has no administrators group (wheel or sudo).");
}

}  // namespace

// Always returns at least one field: "" gives {""}, and "a::b" gives {"a", "", "b"}. The views
// point into `line`'s storage, which must outlive them.
std::vector<std::string_view> split_fields(std::string_view line, char separator) {
  std::vector<std::string_view> out;
  while (true) {
    auto at = line.find(separator);
    out.push_back(line.substr(0, at));
    if (at == std::string_view::npos) return out;
    line.remove_prefix(at + 1);
  }
}

// read_bounded reports a read error, or an empty optional for a missing file. Both become a
// message naming the path, and larger files are refused at kMaxAccountFileBytes.
Result<std::string> read_account_file(const fs::path& path) {
  auto text = safe_write::read_bounded(path, kMaxAccountFileBytes);
  if (!text) return fail("{}", safe_write::read_error(path.string(), text.error()));
  if (!*text) return fail("{}", safe_write::read_error(path.string(), "there is no such file"));
  return std::move(**text);
}

Result<AccountFiles> account_files() {
  {
    std::lock_guard lock(files_mutex);
    // The lock covers only the override and is released before the simulated device is asked.
    if (files_override) return *files_override;
  }
  // A system device always uses the real /etc files; everywhere else the paths come from the
  // simulated device.
  if (limited_exec::system_device()) return AccountFiles{"/etc/passwd", "/etc/group"};
  auto files = device::account_files();
  if (!files) return fail(files.error());
  return AccountFiles{files->passwd, files->group};
}

// Accepts 1 to 32 bytes of a–z, digits, '_' and '-', not starting with '-' or a digit. For
// example, "ops-1" passes and "1ops" is refused.
Status check_new_username(std::string_view username) {
  if (username.empty() || username.size() > 32)
    return fail("A user name needs 1 to 32 characters.");
  if (username[0] == '-' || (username[0] >= '0' && username[0] <= '9')) {
    return fail("A user name cannot start with '-' or a digit.");
  }
  for (char c : username) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) {
      return fail("A user name may contain only the letters a to z, digits, '_' and '-'.");
    }
  }
  return {};
}

Status check_full_name(std::string_view full_name) {
  // If a lossy decode changes the text, it held bytes that are not valid UTF-8.
  if (limited_exec::decode_lossy(full_name) != full_name) {
    return fail("A full name must be valid UTF-8 text.");
  }
  std::size_t chars = 0;
  // Counts characters, not bytes: ten two-byte letters count as 10 toward kFullNameMaxChars.
  for (std::string_view rest = full_name; !rest.empty(); ++chars) limited_exec::take_char(rest);
  if (chars > kFullNameMaxChars) {
    return fail("A full name can have at most {} characters.", kFullNameMaxChars);
  }
  for (std::string_view rest = full_name; !rest.empty();) {
    char32_t c = limited_exec::take_char(rest);
    // ':' separates passwd fields and ',' separates the parts of the comment field, so either
    // would split the stored name.
    if (c == ':' || c == ',' || is_control(c)) {
      return fail("A full name cannot contain ':', ',' or control characters.");
    }
  }
  return {};
}

Status check_password(std::string_view password) {
  if (password.empty()) return fail("The password cannot be empty.");
  if (password.size() > kPasswordMaxBytes) {
    return fail("A password can have at most {} bytes.", kPasswordMaxBytes);
  }
  // The explicit length of 3 keeps the NUL in the set. chpasswd reads one "user:password" line, so
  // a line break would start another entry.
  if (password.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos) {
    return fail("The password cannot contain line breaks or NUL characters.");
  }
  return {};
}

// Looser than check_new_username so that existing accounts with other names can still be changed.
// It refuses a leading '-' (which would read as an option), the ':' and ',' separators, '/', bytes
// up to space, and DEL. It allows bytes from 0x80 up and up to 256 bytes.
Status check_account_name(std::string_view username) {
  bool unsafe = username.empty() || username.size() > 256 || username[0] == '-' ||
                std::any_of(username.begin(), username.end(), [](char c) {
                  auto byte = static_cast<unsigned char>(c);
                  return c == ':' || c == ',' || c == '/' || byte <= 0x20 || byte == 0x7F;
                });
  if (unsafe)
    return fail("\"{}\" is not an account name this device can change.",
                limited_exec::decode_lossy(username));
  return {};
}

namespace {

// The name the simulated device keeps under "users.automatic_login", read in
// place: the section lists every account.
Result<std::optional<std::string>> simulated_automatic_login_account() {
  auto users = device::section_ref("users.automatic_login", "users");
  if (!users) return fail(users.error());
  auto who = (*users)->find("automatic_login");
  // A missing key or a value that is not a string reads as no automatic-login account.
  if (who == (*users)->end() || !who->is_string()) return std::optional<std::string>();
  return std::optional<std::string>(who->get<std::string>());
}

}  // namespace

// Off a device it compares the simulated account with `username`. On a device it runs "status
// <user>" and accepts only "enabled" or "disabled" after trimming. Any other answer is an error
// quoting at most its first 64 characters.
Result<bool> automatic_login(const std::string& username) {
  if (auto ok = check_account_name(username); !ok) return fail(ok.error());
  if (!limited_exec::system_device()) {
    auto who = simulated_automatic_login_account();
    if (!who) return fail(who.error());
    return *who == username;
  }
  std::vector<std::string> args = {"status", username};
  auto out = limited_exec::run(kAutologin, args, kQueryTimeout, kOutputCap);
  if (!out) return fail(out.error());
  if (!out->success()) return fail(failure_text(kAutologin, kAutologin, *out));
  std::string said = limited_exec::decode_lossy(out->stdout_bytes);
  std::string_view answer = limited_exec::trim_white_space(said);
  if (answer == "enabled") return true;
  if (answer == "disabled") return false;
  return fail("kalu-autologin answered \"{}\"", limited_exec::first_chars(answer, 64));
}

// "status" without a user prints the account or nothing. Empty output means no account, and a
// non-empty answer must pass check_account_name before it is returned.
Result<std::optional<std::string>> automatic_login_account() {
  if (!limited_exec::system_device()) return simulated_automatic_login_account();
  std::vector<std::string> args = {"status"};
  auto out = limited_exec::run(kAutologin, args, kQueryTimeout, kOutputCap);
  if (!out) return fail(out.error());
  if (!out->success()) return fail(failure_text(kAutologin, kAutologin, *out));
  std::string said = limited_exec::decode_lossy(out->stdout_bytes);
  std::string_view answer = limited_exec::trim_white_space(said);
  if (answer.empty()) return std::optional<std::string>();
  if (!check_account_name(answer)) {
    return fail("kalu-autologin answered \"{}\"", limited_exec::first_chars(answer, 64));
  }
  return std::optional<std::string>(std::string(answer));
}

// Returns the uid from the first passwd line that has at least seven fields, the given name, and a
// uid field that parses fully. A field that fails to parse is skipped and scanning continues; no
// match gives an empty optional.
Result<std::optional<std::uint64_t>> find_uid(const std::string& username) {
  auto files = account_files();
  if (!files) return fail(files.error());
  auto text = read_account_file(files->passwd);
  if (!text) return fail(text.error());
  for (std::string_view line : limited_exec::split_lines(*text)) {
    auto fields = split_fields(line, ':');
    if (fields.size() < 7 || fields[0] != username) continue;
    std::string_view digits = fields[2];
    // from_chars does not accept a leading '+', so it is stripped first: "+1000" gives 1000, while
    // "10x" and "-5" are skipped.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::uint64_t uid = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), uid);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) continue;
    return std::optional<std::uint64_t>(uid);
  }
  return std::optional<std::uint64_t>();
}

// With `administrator` set on a device that has only sudo, the arguments become --create-home
// --comment <full name> --groups sudo -- <name>.
Status create_user(const std::string& username, const std::string& full_name, bool administrator) {
  if (auto ok = check_new_username(username); !ok) return ok;
  if (auto ok = check_full_name(full_name); !ok) return ok;
  std::vector<std::string> args = {"--create-home", "--comment", full_name};
  if (administrator) {
    auto group = administrators_group();
    if (!group) return fail(group.error());
    args.insert(args.end(), {"--groups", *group});
  }
  // '--' ends the options, so the name is never read as one.
  args.insert(args.end(), {"--", username});
  return run_account_program(kUseradd, std::move(args));
}

Status set_password(const std::string& username, std::string_view password) {
  if (auto ok = check_account_name(username); !ok) return ok;
  if (auto ok = check_password(password); !ok) return ok;
  limited_exec::Options options;
  // The "name:password" line reaches chpasswd on stdin and never appears on its command line.
  std::string& line = options.stdin_data.emplace();
  // One allocation, so no copy of the password is left in a freed buffer.
  line.reserve(username.size() + password.size() + 2);
  line.append(username).append(":").append(password).append("\n");
  Status done = run_account_program(kChpasswd, {}, options);
  // Runs whether or not chpasswd succeeded.
  kalu_ui::secret::wipe(line);
  return done;
}

// Reads the uid again and compares it with the caller's, so an account whose name now belongs to a
// different uid is not removed. An account that has gone is reported instead.
Status delete_user(const std::string& username, std::uint64_t uid, bool remove_files) {
  if (auto ok = check_account_name(username); !ok) return ok;
  auto listed = find_uid(username);
  if (!listed) return fail(listed.error());
  if (!*listed) return fail("The account {} no longer exists.", username);
  if (**listed != uid) {
    return fail("The account {} now has the user id {}, not {}; nothing was removed.", username,
                **listed, uid);
  }
  std::vector<std::string> args;
  // --remove makes userdel also remove the account's files, such as its home directory.
  if (remove_files) args.emplace_back("--remove");
  args.insert(args.end(), {"--", username});
  return run_account_program(kUserdel, std::move(args));
}

// First collects which of wheel and sudo list the user.
Status set_role(const std::string& username, bool administrator) {
  if (auto ok = check_account_name(username); !ok) return ok;
  auto files = account_files();
  if (!files) return fail(files.error());
  auto text = read_account_file(files->group);
  if (!text) return fail(text.error());
  std::vector<std::string_view> member_of;
  for (std::string_view group : kAdministratorGroups) {
    auto members = group_members(*text, group);
    if (members && lists(*members, username)) member_of.push_back(group);
  }
  if (administrator) {
    // Already in either group counts as administrator, so nothing runs. Otherwise the user is
    // added to the first group that exists.
    if (!member_of.empty()) return {};
    auto group = administrators_group();
    if (!group) return fail(group.error());
    return run_account_program(kGpasswd, {"--add", username, *group});
  }
  // Removes the user from every administrator group it is in and stops at the first failure;
  // removals already done stay done.
  for (std::string_view group : member_of) {
    if (auto ok = run_account_program(kGpasswd, {"--delete", username, std::string(group)}); !ok) {
      return ok;
    }
  }
  return {};
}

Status set_automatic_login(const std::string& username, bool enabled) {
  if (auto ok = check_account_name(username); !ok) return ok;
  // Unlike the status queries, enabling or disabling goes through run_account_program, so on a
  // device it needs pkexec.
  return run_account_program(kAutologin, {enabled ? "enable" : "disable", username});
}

testing::ScopedAccountFiles::ScopedAccountFiles(AccountFiles files) {
  std::lock_guard lock(files_mutex);
  // Keeps the previous override so the destructor can restore it; nested scopes unwind in reverse
  // order.
  previous_ = std::exchange(files_override, std::move(files));
}

testing::ScopedAccountFiles::~ScopedAccountFiles() {
  std::lock_guard lock(files_mutex);
  files_override = std::move(previous_);
}

}  // namespace system_ops::users
