/*
 * Turns a program name into the executable to start, and only for names in a table. Under test,
 * the table is one installed by a scoped guard behind a mutex, and only absolute entries are
 * accepted. Otherwise a table built once on first use maps every known name either to itself on a
 * system device or to the simdev executable, and an entry without a leading slash is searched on
 * PATH.
 */
#include "limited_exec/programs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "kalu_ui/env.h"

namespace limited_exec {

namespace {

std::mutex table_mutex;
std::optional<ProgramTable> test_table;  // guarded by table_mutex
// Once set it is never cleared, so test mode holds for the rest of the process whatever KALU_TEST
// says.
std::atomic<bool> test_table_seen{false};

constexpr std::string_view kDefaultPath = "/usr/local/bin:/usr/bin:/bin";

bool is_executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// An unset or empty PATH falls back to kDefaultPath; with PATH "/opt/bin::bin" only /opt/bin/name
// is tried, since the empty and relative entries are skipped.
kalu_ui::Result<std::string> search_path(std::string_view name) {
  const std::optional<std::string> env = kalu_ui::env_value("PATH");
  std::string_view dirs = env && !env->empty() ? std::string_view(*env) : kDefaultPath;
  while (true) {
    size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    // An empty entry would mean the working directory; never look there.
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate = std::string(dir) + "/" + std::string(name);
      if (is_executable_file(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return kalu_ui::fail("No such file or directory");
}

}  // namespace

// A second add for the same name replaces its executable.
void ProgramTable::add(std::string program, std::string executable) {
  entries_.insert_or_assign(std::move(program), std::move(executable));
}

std::optional<std::string> ProgramTable::find(std::string_view program) const {
  auto it = entries_.find(program);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

const std::vector<std::string>& program_names() {
  static const std::vector<std::string> names = {
      // Looked up on PATH, as a user's shell would.
      "wpctl", "systemctl", "journalctl", "bootc", "findmnt", "lsblk", "firewall-cmd", "nft",
      "pkexec", "kalu-model-manager", "xdg-open",
      // Named by their absolute paths by their callers.
      "/usr/bin/kalu-enroll", "/usr/bin/kalu-relay-admin", "/usr/libexec/kalu-home-peer-control",
      // The account programs, run behind pkexec on a real device; a user's
      // PATH often lacks the sbin folders.
      "/usr/sbin/useradd", "/usr/sbin/chpasswd", "/usr/sbin/userdel", "/usr/bin/gpasswd",
      "/usr/libexec/kalu-autologin"};
  return names;
}

// Every name leads to the same simdev executable; the runner passes the program name as argv[0].
ProgramTable simulated_programs(const std::string& simdev) {
  ProgramTable t;
  for (const auto& name : program_names()) t.add(name, simdev);
  return t;
}

ProgramTable system_programs() {
  ProgramTable t;
  for (const auto& name : program_names()) t.add(name, name);
  return t;
}

// Tried in order: an absolute KALU_SIMDEV, then simdev beside this process's executable
// (/opt/kalu/bin/app gives /opt/kalu/bin/simdev), then the build path, then the bare name, which
// resolve_program searches on PATH.
std::string simdev_path() {
  if (auto env = kalu_ui::env_value("KALU_SIMDEV"); env && env->starts_with('/')) return *env;
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string dir(self, static_cast<std::size_t>(n));
    dir.erase(dir.rfind('/') + 1);
    if (is_executable_file(dir + "simdev")) return dir + "simdev";
  }
#ifdef KALU_SIMDEV_BUILD_PATH
  if (is_executable_file(KALU_SIMDEV_BUILD_PATH)) return KALU_SIMDEV_BUILD_PATH;
#endif
  return "simdev";
}

bool system_device() { return kalu_ui::env_value("KALU_DEVICE") == "system"; }

// Built on the first call, so later changes to KALU_DEVICE or KALU_SIMDEV are not seen.
const ProgramTable& real_programs() {
  // Never destroyed: a detached worker may still start a program while the
  // process exits, after static destructors have run.
  static const ProgramTable& table =
      *new ProgramTable(system_device() ? system_programs() : simulated_programs(simdev_path()));
  return table;
}

bool test_mode() {
  if (test_table_seen.load()) return true;
  return kalu_ui::env_value("KALU_TEST").has_value();
}

void enter_test_mode() { test_table_seen.store(true); }

// The previous table is kept and restored by the destructor, so guards nest only when they are
// destroyed in reverse order of creation.
ScopedTestPrograms::ScopedTestPrograms(ProgramTable table) {
  std::lock_guard lock(table_mutex);
  test_table_seen.store(true);
  previous_ = std::exchange(test_table, std::move(table));
}

ScopedTestPrograms::~ScopedTestPrograms() {
  std::lock_guard lock(table_mutex);
  test_table = std::move(previous_);
}

kalu_ui::Result<std::string> resolve_program(std::string_view program) {
  if (test_mode()) {
    std::optional<std::string> fake;
    {
      std::lock_guard lock(table_mutex);
      if (test_table) fake = test_table->find(program);
    }
    if (!fake) return kalu_ui::fail("not in the test program table");
    // Never fall back to a PATH lookup under test: that could reach the real program.
    if (fake->empty() || fake->front() != '/') {
      return kalu_ui::fail("test program table entry is not an absolute path");
    }
    return *fake;
  }
  // Absolute entries are returned without looking at the file; a missing one fails only when it is
  // started or checked by the caller.
  std::optional<std::string> executable = real_programs().find(program);
  if (!executable) return kalu_ui::fail("not an allowed program");
  if (!executable->empty() && executable->front() == '/') return *executable;
  return search_path(*executable);
}

}  // namespace limited_exec
