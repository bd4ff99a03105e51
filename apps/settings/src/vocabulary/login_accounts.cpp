#include "vocabulary/login_accounts.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "kalu_ui/log.h"
#include "lib/log.h"
#include "limited_exec/programs.h"
#include "limited_exec/text.h"
#include "safe_write/file_stamp.h"

namespace settings::panes::users {

namespace {

using system_ops::users::split_fields;

constexpr std::uint64_t kFirstPersonUid = 1000;
constexpr std::uint64_t kLastPersonUid = 59999;

// The lines of a file, without their "\n" or "\r\n".
template <typename Fn>
void each_line(std::string_view text, Fn&& fn) {
  for (std::string_view line : limited_exec::split_lines(text)) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    fn(line);
  }
}

// "+1000" and "1000" are 1000; a sign of another kind, any other character,
// nothing at all or more than 64 bits are no user id.
std::optional<std::uint64_t> parse_uid(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A file's text: its bytes with anything that is not UTF-8 replaced, so one
// damaged line cannot hide the others. Nothing when it cannot be read.
std::optional<std::string> read_text(const std::filesystem::path& path,
                                     std::optional<std::string>& problem) {
  auto bytes = system_ops::users::read_account_file(path);
  if (!bytes) {
    problem = bytes.error();
    // Said once for each new reason: every list of the section reads it.
    static std::mutex* const mutex = new std::mutex;
    static auto* const said = new std::set<std::string, std::less<>>;
    bool first = false;
    {
      std::lock_guard lock(*mutex);
      first = said->insert(bytes.error()).second;
    }
    if (first) {
      kalu_ui::log::warn(lib::kLogTarget, "settings::panes::users",
                         "login account file could not be read",
                         {{"op", "users_load"}, {"path", path.string()}, {"error", bytes.error()}});
    }
    return std::nullopt;
  }
  return limited_exec::decode_lossy(*bytes);
}

}  // namespace

Administrators read_administrators(std::string_view group_text) {
  Administrators administrators;
  each_line(group_text, [&](std::string_view line) {
    auto fields = split_fields(line, ':');
    if (fields.size() < 4 || (fields[0] != "wheel" && fields[0] != "sudo")) return;
    for (std::string_view member : split_fields(fields[3], ',')) administrators.emplace(member);
  });
  return administrators;
}

std::optional<LocalUser> parse_login_account(std::string_view line,
                                             const Administrators& administrators,
                                             const std::optional<std::string>& current_user) {
  auto fields = split_fields(line, ':');
  if (fields.size() < 7 || fields[0].empty()) return std::nullopt;
  auto uid = parse_uid(fields[2]);
  if (!uid || *uid < kFirstPersonUid || *uid > kLastPersonUid) return std::nullopt;
  if (fields[6].ends_with("nologin") || fields[6].ends_with("false")) return std::nullopt;
  std::string_view gecos = fields[4];
  std::string_view full_name = limited_exec::trim_white_space(gecos.substr(0, gecos.find(',')));
  LocalUser user;
  user.username = std::string(fields[0]);
  user.display_name = std::string(full_name.empty() ? fields[0] : full_name);
  user.uid = *uid;
  user.administrator = administrators.contains(fields[0]);
  user.signed_in = current_user && *current_user == fields[0];
  return user;
}

std::optional<std::string> current_user_name() {
  const char* user = std::getenv("USER");
  if (user == nullptr) return std::nullopt;
  std::string_view name(user);
  if (limited_exec::decode_lossy(name) != name) return std::nullopt;
  return std::string(name);
}

namespace {

std::vector<LocalUser> parse_files(const system_ops::users::AccountFiles& files,
                                   const std::optional<std::string>& current_user,
                                   AccountFileProblems& problems) {
  Administrators administrators;
  if (auto group = read_text(files.group, problems.group)) {
    administrators = read_administrators(*group);
  }
  std::vector<LocalUser> users;
  auto passwd = read_text(files.passwd, problems.passwd);
  if (!passwd) return users;
  each_line(*passwd, [&](std::string_view line) {
    if (auto user = parse_login_account(line, administrators, current_user)) {
      users.push_back(std::move(*user));
    }
  });
  return users;
}

// The accounts last parsed and the stamps of the two files they were parsed
// from: every list and lookup of the Users section loads them, and files
// that have not changed since are neither read nor parsed again. Never
// destroyed: a detached worker may still load while the process ends.
struct Parsed {
  std::mutex mutex;
  system_ops::users::AccountFiles files;
  std::optional<std::string> current_user;
  safe_write::FileStamp passwd;
  safe_write::FileStamp group;
  std::optional<std::vector<LocalUser>> users;
  AccountFileProblems problems;
  // What the last load, parsed or kept, met.
  AccountFileProblems last_problems;
};
Parsed& parsed = *new Parsed;

// Both files' stamps, when both can be had and neither was written so
// lately that an unchanged stamp could hide a change.
std::optional<std::pair<safe_write::FileStamp, safe_write::FileStamp>> settled_stamps(
    const system_ops::users::AccountFiles& files) {
  auto passwd = safe_write::stamp_at(files.passwd);
  auto group = safe_write::stamp_at(files.group);
  if (!passwd || !group || !passwd->settled() || !group->settled()) return std::nullopt;
  return std::pair{*passwd, *group};
}

std::vector<LocalUser> parse_unless_unchanged(const system_ops::users::AccountFiles& files,
                                              const std::optional<std::string>& current_user) {
  const auto before = settled_stamps(files);
  if (before) {
    std::lock_guard lock(parsed.mutex);
    if (parsed.users && parsed.files.passwd == files.passwd && parsed.files.group == files.group &&
        parsed.current_user == current_user && parsed.passwd == before->first &&
        parsed.group == before->second) {
      parsed.last_problems = parsed.problems;
      return *parsed.users;
    }
  }
  AccountFileProblems problems;
  std::vector<LocalUser> users = parse_files(files, current_user, problems);
  {
    std::lock_guard lock(parsed.mutex);
    parsed.last_problems = problems;
  }
  // Kept only when the files still are what was stamped before reading them.
  if (before && settled_stamps(files) == before) {
    std::lock_guard lock(parsed.mutex);
    parsed.problems = problems;
    parsed.files = files;
    parsed.current_user = current_user;
    parsed.passwd = before->first;
    parsed.group = before->second;
    parsed.users = users;
  }
  return users;
}

}  // namespace

AccountFileProblems account_file_problems() {
  std::lock_guard lock(parsed.mutex);
  return parsed.last_problems;
}

std::vector<LocalUser> load_local_users(const system_ops::users::AccountFiles& files,
                                        const std::optional<std::string>& current_user,
                                        const AutomaticLoginAccount& automatic_login_account) {
  std::vector<LocalUser> users = parse_unless_unchanged(files, current_user);
  if (users.empty()) return users;
  auto who = automatic_login_account();
  if (!who || !*who) return users;
  for (auto& user : users) user.automatic_login = user.username == **who;
  return users;
}

namespace {

using Answer = kalu_ui::Result<std::optional<std::string>>;

// The automatic-login account as last learnt, for the readers that cannot
// wait for the switch's program. Never destroyed: a detached worker may
// still write it while the process ends.
struct Learnt {
  std::mutex mutex;
  std::optional<std::optional<std::string>> account;  // empty: never learnt
  std::chrono::steady_clock::time_point when;
  bool asking = false;
};
Learnt& learnt = *new Learnt;

constexpr auto kFresh = std::chrono::seconds(2);

Answer ask_and_remember() {
  Answer answer = system_ops::users::automatic_login_account();
  if (answer) {
    std::lock_guard lock(learnt.mutex);
    learnt.account = *answer;
    learnt.when = std::chrono::steady_clock::now();
  }
  return answer;
}

Answer learnt_answer() {
  std::lock_guard lock(learnt.mutex);
  const bool stale = !learnt.account || std::chrono::steady_clock::now() - learnt.when > kFresh;
  if (stale && !learnt.asking) {
    learnt.asking = true;
    try {
      std::thread([] {
        try {
          (void)ask_and_remember();
        } catch (...) {
          // Nothing learnt; the next reader asks again.
        }
        std::lock_guard done(learnt.mutex);
        learnt.asking = false;
      }).detach();
    } catch (const std::system_error&) {
      learnt.asking = false;
    }
  }
  if (!learnt.account) return kalu_ui::fail("the automatic-login switch has not answered yet");
  return *learnt.account;
}

std::vector<LocalUser> load_with(const AutomaticLoginAccount& automatic_login_account) {
  std::optional<std::string> current_user = current_user_name();
  auto files = system_ops::users::account_files();
  if (!files) return {};
  return load_local_users(*files, current_user, automatic_login_account);
}

}  // namespace

std::vector<LocalUser> load_local_users() { return load_with(ask_and_remember); }

std::vector<LocalUser> load_local_users_without_waiting() {
  if (!limited_exec::system_device()) return load_local_users();
  return load_with(learnt_answer);
}

}  // namespace settings::panes::users
