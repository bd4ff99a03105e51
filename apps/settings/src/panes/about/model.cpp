/*
 * Gathers the facts shown on the About pane from small text files and uname, and turns each one
 * into a display string. system_summary reads each file through read_text and hands the text to a
 * small parser (pretty_name, uptime_text, processor_model, memory_total_bytes). When a read or
 * parse fails it falls back field by field to "unknown", or to a default host name. summary()
 * points it at the live /etc and /proc files and adds the stored host identity. identity_code
 * turns either that identity's key or the host name into a short grouped hex code.
 */
#include "panes/about/model.h"

#include <fmt/format.h>
#include <sys/utsname.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <vector>

#include "identity/host_identity.h"
#include "kalu_ui/format.h"
#include "limited_exec/text.h"
#include "safe_write/read.h"

namespace settings::panes::about {

namespace {

constexpr std::string_view kUnknown = "unknown";
constexpr std::string_view kDefaultHostName = "this-device";
// Every file read here is small; a cap keeps a strange one from costing much.
constexpr std::size_t kReadCap = 1 << 20;

// The file's text (invalid UTF-8 replaced); nothing past kReadCap bytes.
// /proc files report no size: the bound then holds while they are read.
std::optional<std::string> read_text(const std::filesystem::path& path) {
  auto bytes = safe_write::read_bounded(path, kReadCap);
  // Returns empty when the read fails at either level, so callers treat a missing file and a
  // failed read alike.
  if (!bytes || !*bytes) return std::nullopt;
  return limited_exec::decode_lossy(**bytes);
}

std::string_view trim(std::string_view text) { return limited_exec::trim_white_space(text); }

// The first white-space separated field.
std::string_view first_field(std::string_view text) {
  text = trim(text);
  std::size_t end = 0;
  // Stops at the first ASCII white-space byte, so on "12.5 30.1" the field is "12.5".
  while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\n' &&
         text[end] != '\r' && text[end] != '\v' && text[end] != '\f') {
    ++end;
  }
  return text.substr(0, end);
}

// Strips every repeat of c at both ends, not just one pair.
std::string_view trim_char(std::string_view text, char c) {
  while (!text.empty() && text.front() == c) text.remove_prefix(1);
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

std::string trimmed_or(const std::optional<std::string>& text, std::string_view fallback) {
  if (text) {
    std::string_view value = trim(*text);
    if (!value.empty()) return std::string(value);
  }
  return std::string(fallback);
}

// A decimal number as people and /proc write it: an optional sign, digits
// with a point and an exponent, or "inf" and "nan". Out of range overflows to
// infinity and underflows to zero.
std::optional<double> parse_decimal(std::string_view text) {
  // std::from_chars accepts a leading '-' but not '+', so one '+' is removed here; a second one,
  // as in "++1", is then refused.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  double value = 0.0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Trailing text such as "12s" is refused rather than read as 12.
  if (end != text.data() + text.size()) return std::nullopt;
  // On out of range, from_chars still reports the end but leaves value unchanged, so strtod is
  // asked again for the overflowed infinity or underflowed zero; "1e999" gives infinity.
  if (error == std::errc::result_out_of_range)
    return std::strtod(std::string(text).c_str(), nullptr);
  if (error != std::errc{}) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Whole seconds: negative is 0, beyond 64 bits the most there are.
std::uint64_t whole_seconds(double seconds) {
  constexpr double kTwoTo64 = 18446744073709551616.0;
  // The test is written as not-greater-than, so NaN gives 0 as well as zero and negatives do.
  if (!(seconds > 0.0)) return 0;
  // Converting a double at or above 2^64 to uint64_t is undefined in C++, so such values are
  // clamped first.
  if (seconds >= kTwoTo64) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(seconds);
}

}  // namespace

std::optional<std::string> pretty_name(std::string_view os_release) {
  for (std::string_view line : limited_exec::split_lines(os_release)) {
    line = trim(line);
    if (!line.starts_with("PRETTY_NAME=")) continue;
    // 12 is the length of "PRETTY_NAME=".
    std::string_view value = line.substr(12);
    // Double quotes are stripped before single ones, so PRETTY_NAME="Kalu OS 42" gives Kalu OS 42;
    // an empty value lets the search go on to a later PRETTY_NAME line.
    value = trim_char(trim_char(value, '"'), '\'');
    if (!value.empty()) return std::string(value);
  }
  return std::nullopt;
}

std::string uptime_text(std::string_view uptime_file) {
  auto seconds = parse_decimal(first_field(uptime_file));
  // An infinity or NaN from parse_decimal shows as unknown instead of as a clamped count.
  if (!seconds || !std::isfinite(*seconds)) return std::string(kUnknown);
  std::uint64_t s = whole_seconds(*seconds);
  std::uint64_t days = s / 86400;
  std::uint64_t hours = s % 86400 / 3600;
  std::uint64_t minutes = s % 3600 / 60;
  // For 90061 seconds: 1 day, then 3661 seconds give 1 hour and 61 seconds past the hour give 1
  // minute, so "1d 1h 1m". Days show from 86400 on and hours from 3600; below that only minutes
  // show, so 59 seconds gives "0m".
  if (s > 86399) return fmt::format("{}d {}h {}m", days, hours, minutes);
  if (s >= 3600) return fmt::format("{}h {}m", hours, minutes);
  return fmt::format("{}m", minutes);
}

std::optional<std::string> processor_model(std::string_view cpuinfo) {
  for (std::string_view line : limited_exec::split_lines(cpuinfo)) {
    std::size_t colon = line.find(':');
    // The key is trimmed, so "model name\t: X" matches. The first non-empty value wins, which on a
    // many-core machine is the first core's.
    if (colon == std::string_view::npos || trim(line.substr(0, colon)) != "model name") continue;
    std::string_view value = trim(line.substr(colon + 1));
    if (!value.empty()) return std::string(value);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> memory_total_bytes(std::string_view meminfo) {
  for (std::string_view line : limited_exec::split_lines(meminfo)) {
    if (!line.starts_with("MemTotal:")) continue;
    // 9 skips "MemTotal:". The field is in KiB, so "16384 kB" gives 16777216 bytes.
    auto kib = parse_unsigned(first_field(line.substr(9)));
    if (!kib) return std::nullopt;
    // A byte count that would not fit in 64 bits saturates at the largest value.
    if (*kib > std::numeric_limits<std::uint64_t>::max() / 1024) {
      return std::numeric_limits<std::uint64_t>::max();
    }
    return *kib * 1024;
  }
  return std::nullopt;
}

std::string machine_architecture() {
  utsname names{};
  // A failed uname and an empty machine field both show as unknown.
  if (::uname(&names) != 0 || names.machine[0] == '\0') return std::string(kUnknown);
  return names.machine;
}

std::uint64_t fnv1a_64(std::string_view bytes) {
  // These are the FNV-1a 64-bit offset basis and prime: each byte is XORed in, then the hash is
  // multiplied.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char byte : bytes) {
    hash ^= byte;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

SystemSummary system_summary(const std::filesystem::path& os_release,
                             const std::filesystem::path& kernel_release,
                             const std::filesystem::path& uptime,
                             const std::filesystem::path& host_name,
                             const std::filesystem::path& cpuinfo,
                             const std::filesystem::path& meminfo) {
  SystemSummary out;
  auto os = read_text(os_release);
  // Each field falls back on its own, so one unreadable file leaves the rest filled.
  out.os_name = os ? pretty_name(*os).value_or(std::string(kUnknown)) : std::string(kUnknown);
  out.kernel_release = trimmed_or(read_text(kernel_release), kUnknown);
  auto up = read_text(uptime);
  out.uptime = up ? uptime_text(*up) : std::string(kUnknown);
  // Only the host name falls back to kDefaultHostName instead of kUnknown; identity_code hashes it
  // when there is no key.
  out.host_name = trimmed_or(read_text(host_name), kDefaultHostName);
  out.architecture = machine_architecture();
  auto cpu = read_text(cpuinfo);
  out.processor_model =
      cpu ? processor_model(*cpu).value_or(std::string(kUnknown)) : std::string(kUnknown);
  auto mem = read_text(meminfo);
  auto bytes = mem ? memory_total_bytes(*mem) : std::nullopt;
  out.memory_total = bytes ? kalu_ui::format::bytes(*bytes) : std::string(kUnknown);
  return out;
}

SystemSummary summary() {
  SystemSummary out =
      system_summary("/etc/os-release", "/proc/sys/kernel/osrelease", "/proc/uptime",
                     "/proc/sys/kernel/hostname", "/proc/cpuinfo", "/proc/meminfo");
  // identity_name stays unset when the stored name is blank, which the page shows as not
  // connected. The key is copied whenever an identity loads.
  if (auto identity = host_identity::load()) {
    std::string_view name = trim(identity->name);
    if (!name.empty()) out.identity_name = std::string(name);
    out.identity_key = identity->public_key;
  }
  return out;
}

std::string identity_code(const SystemSummary& summary) {
  std::uint64_t number = 0;
  if (summary.identity_key) {
    // Takes the first 8 key bytes, most significant first: 12 34 56 78 9a bc de f0 gives
    // 0x123456789abcdef0.
    for (std::size_t i = 0; i < 8; ++i) number = number << 8 | (*summary.identity_key)[i];
  } else {
    number = fnv1a_64(summary.host_name);
  }
  // The number is zero-padded to 16 hex digits and split into fours with middle dots, as in
  // 1234·5678·9abc·def0.
  std::string hex = fmt::format("{:016x}", number);
  return fmt::format("{}\u00b7{}\u00b7{}\u00b7{}", hex.substr(0, 4), hex.substr(4, 4),
                     hex.substr(8, 4), hex.substr(12, 4));
}

}  // namespace settings::panes::about
