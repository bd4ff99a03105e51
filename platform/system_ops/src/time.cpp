/*
 * Reports time sync settings and the device's local clock, and lists and sets its time zone. Zone
 * files are read from zoneinfo_dir, which is /usr/share/zoneinfo unless a ScopedZoneInfoDir has
 * set an override, with zoneinfo_mutex guarding that override. device_now takes the zone name from
 * the "time" section, reads its compiled rules, gets the UTC offset for now with tzif_utc_offset
 * and splits the local seconds into a date, an hour and a minute. list_timezones merges a zone
 * table with tzdata.zi, and set_timezone accepts only names from that sorted list.
 */
#include "system_ops/time.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <sstream>

#include "access.h"
#include "safe_write/read.h"
#include "zone_rules.h"

namespace system_ops::time {

namespace {

namespace fs = std::filesystem;
using detail::Json;
using kalu_ui::fail;
using kalu_ui::Result;
using kalu_ui::Status;

// Guards zoneinfo_override, which the ScopedZoneInfoDir constructor and destructor change while
// readers call zoneinfo_dir.
std::mutex zoneinfo_mutex;
std::optional<fs::path> zoneinfo_override;

// A zone's rules take a few kilobytes, the zone tables some tens.
constexpr std::size_t kMaxZoneFileBytes = std::size_t{1} << 20;

// Reads at most kMaxZoneFileBytes; a failure at either level of the returned value gives nullopt.
std::optional<std::string> read_file(const fs::path& path) {
  auto text = safe_write::read_bounded(path, kMaxZoneFileBytes);
  if (!text || !*text) return std::nullopt;
  return std::move(**text);
}

// Takes the third tab-separated field of each non-comment line; for
// "CH,DE\t+4723+00832\tEurope/Zurich\tnote" that is "Europe/Zurich". Lines with fewer than three
// fields are skipped.
std::set<std::string> zone_names(const std::string& table) {
  std::set<std::string> names;
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line.front() == '#') continue;
    std::istringstream fields(line);
    std::string codes, coordinates, zone;
    if (std::getline(fields, codes, '\t') && std::getline(fields, coordinates, '\t') &&
        std::getline(fields, zone, '\t')) {
      while (!zone.empty() && (zone.back() == '\r' || zone.back() == ' ')) zone.pop_back();
      if (!zone.empty()) names.insert(zone);
    }
  }
  return names;
}

// The zones and links of the compiled database's source ("tzdata.zi"): "Z
// <zone> ..." and "L <target> <link>" lines. It names every zone the device
// has, "UTC", "CET" and "Etc/GMT+1" among them, where the tables list only
// the zones of countries.
void add_database_names(const std::string& database, std::set<std::string>& names) {
  std::istringstream lines(database);
  for (std::string line; std::getline(lines, line);) {
    // Only lines starting with "Z " or "L " count; for "L Etc/UTC UTC" the second name, the link,
    // is taken.
    if (line.size() < 2 || line[1] != ' ' || (line[0] != 'Z' && line[0] != 'L')) continue;
    std::istringstream fields(line.substr(2));
    std::string first, second;
    fields >> first >> second;
    const std::string& name = line[0] == 'Z' ? first : second;
    if (!name.empty()) names.insert(name);
  }
}

struct LocalNow {
  CivilDate date;
  unsigned hour = 0;
  unsigned minute = 0;
};

// A zone name the tables could list: a relative path that stays below the
// zone folder.
bool is_zone_name(const std::string& zone) {
  const fs::path path(zone);
  // Empty and absolute names are refused, as is any name with a ".." part, so the joined path
  // cannot leave zoneinfo_dir.
  if (zone.empty() || path.is_absolute()) return false;
  return std::ranges::none_of(path, [](const fs::path& part) { return part == ".."; });
}

// Now on the wall clock of the device's time zone.
Result<LocalNow> device_now(std::string_view op) {
  auto time = device::section_ref(op, "time");
  if (!time) return fail(time.error());
  const std::string zone = (**time)["timezone"].get<std::string>();
  if (!is_zone_name(zone)) return fail("{} is not a time zone name", zone);
  const fs::path file = zoneinfo_dir() / zone;
  auto tzif = read_file(file);
  if (!tzif) return fail("the time zone {} cannot be read in {}", zone, zoneinfo_dir().string());
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  auto offset = tzif_utc_offset(*tzif, now);
  if (!offset) return fail("the time zone {}: {}", zone, offset.error());
  const std::int64_t local = now + *offset;
  // Floor division for times before 1970: local = -1 gives days = -1 and second_of_day = 86399,
  // that is 23:59 on the day before.
  const std::int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  const std::int64_t second_of_day = local - days * 86400;
  return LocalNow{civil_date(days), static_cast<unsigned>(second_of_day / 3600),
                  static_cast<unsigned>(second_of_day % 3600 / 60)};
}

}  // namespace

fs::path zoneinfo_dir() {
  std::lock_guard lock(zoneinfo_mutex);
  // Returns a copy taken under the lock, so later override changes do not affect a path already
  // handed out.
  return zoneinfo_override ? *zoneinfo_override : fs::path("/usr/share/zoneinfo");
}

Result<TimeSyncStatus> get_time_sync_status() {
  auto time = device::section_ref("time.get_time_sync_status", "time");
  if (!time) return fail(time.error());
  const Json& t = **time;
  return TimeSyncStatus{t["timezone"].get<std::string>(), detail::opt_text(t["ntp_server"]),
                        t["ntp"].get<bool>(),
                        t["ntp"].get<bool>() && t["synchronized"].get<bool>()};
}

Result<bool> get_ntp() {
  auto time = device::section_ref("time.get_ntp", "time");
  if (!time) return fail(time.error());
  return (**time)["ntp"].get<bool>();
}

Status set_ntp(bool enabled) {
  return device::update("time.set_ntp", [&](Json& state) -> Status {
    state["time"]["ntp"] = enabled;
    return {};
  });
}

Result<std::vector<std::string>> list_timezones() {
  // Reading the device state first makes list_timezones fail the same way as the other readers
  // when that state cannot be read; the state itself is not used.
  if (auto state = device::read_for("time.list_timezones"); !state) return fail(state.error());
  fs::path dir = zoneinfo_dir();
  // zone1970.tab is tried first, then zone.tab; the first readable table is used, and tzdata.zi
  // only adds names when it can be read.
  for (const char* name : {"zone1970.tab", "zone.tab"}) {
    auto table = read_file(dir / name);
    if (!table) continue;
    std::set<std::string> names = zone_names(*table);
    if (auto database = read_file(dir / "tzdata.zi")) add_database_names(*database, names);
    // The set gives a sorted, duplicate-free list, which the binary_search in set_timezone relies
    // on.
    return std::vector<std::string>(names.begin(), names.end());
  }
  return fail("no time zone table could be read in {}", dir.string());
}

Status set_timezone(const std::string& zone) {
  auto zones = list_timezones();
  if (!zones) return fail(zones.error());
  if (!std::binary_search(zones->begin(), zones->end(), zone)) {
    return fail("{} is not a time zone of this device", zone);
  }
  return device::update("time.set_timezone", [&](Json& state) -> Status {
    state["time"]["timezone"] = zone;
    return {};
  });
}

Result<std::string> now_clock(bool h24) {
  auto now = device_now("time.now_clock");
  if (!now) return fail(now.error());
  if (h24) return fmt::format("{:02}:{:02}", now->hour, now->minute);
  // Midnight shows as 12 AM and noon as 12 PM; hour 13 shows as 1 PM.
  const unsigned hour = now->hour % 12 == 0 ? 12 : now->hour % 12;
  return fmt::format("{}:{:02} {}", hour, now->minute, now->hour < 12 ? "AM" : "PM");
}

Result<std::string> now_date() {
  auto now = device_now("time.now_date");
  if (!now) return fail(now.error());
  static constexpr const char* kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
  static constexpr const char* kMonths[] = {"January",   "February", "March",    "April",
                                            "May",       "June",     "July",     "August",
                                            "September", "October",  "November", "December"};
  const CivilDate& date = now->date;
  // Weekday indexes from Sunday as 0; month is 1-based, hence the minus one.
  return fmt::format("{}, {} {} {}", kDays[date.weekday], date.day, kMonths[date.month - 1],
                     date.year);
}

ScopedZoneInfoDir::ScopedZoneInfoDir(fs::path dir) {
  std::lock_guard lock(zoneinfo_mutex);
  // The previous override is kept and restored by the destructor, so nested scopes must end in
  // reverse order for the right directory to come back.
  previous_ = std::exchange(zoneinfo_override, std::move(dir));
}

ScopedZoneInfoDir::~ScopedZoneInfoDir() {
  std::lock_guard lock(zoneinfo_mutex);
  zoneinfo_override = std::move(previous_);
}

}  // namespace system_ops::time
