#include "json_record.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "account_book/paths.h"
#include "safe_write/json.h"
#include "safe_write/read.h"
#include "safe_write/safe_write.h"

namespace account_book::detail {

namespace fs = std::filesystem;
using kalu_ui::fail;
using kalu_ui::Result;
using kalu_ui::Status;

namespace {

// Records nest four levels; a configuration value a few more.
constexpr int kMaxDepth = 128;

std::string invalid_type(const Json& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_found(found), expected);
}

std::string invalid_value(const Json& found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe_found(found), expected);
}

}  // namespace

Result<Json> parse_strict(std::string_view text) {
  safe_write::JsonLimits limits;
  limits.depth = kMaxDepth;
  limits.refuse_repeated_keys = true;
  auto parsed = safe_write::parse_json(text, limits);
  if (parsed) return std::move(*parsed);
  const safe_write::JsonError& error = parsed.error();
  switch (error.kind) {
    case safe_write::JsonError::Kind::kTooDeep:
      return fail("recursion limit exceeded");
    case safe_write::JsonError::Kind::kRepeatedKey:
      return fail("duplicate field `{}`", error.key);
    case safe_write::JsonError::Kind::kTooWide:
      return fail(error.reason);
    default:
      return fail(error.detail);
  }
}

std::string describe_found(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_float: {
      const double d = value.get<double>();
      if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e16) {
        return fmt::format("floating point `{:.1f}`", d);
      }
      return fmt::format("floating point `{}`", d);
    }
    case Json::value_t::string:
      return fmt::format("string {}",
                         Json(value).dump(-1, ' ', false, Json::error_handler_t::replace));
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
    case Json::value_t::discarded:
      break;
  }
  return "value";
}

Result<std::string> read_text(const Json& value) {
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Result<bool> read_bool(const Json& value) {
  if (!value.is_boolean()) return fail(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

Result<std::uint8_t> read_u8(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > std::numeric_limits<std::uint8_t>::max()) return fail(invalid_value(value, "u8"));
    return static_cast<std::uint8_t>(v);
  }
  if (value.is_number_integer()) return fail(invalid_value(value, "u8"));
  return fail(invalid_type(value, "u8"));
}

Result<std::int64_t> read_i64(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return fail(invalid_value(value, "i64"));
    }
    return static_cast<std::int64_t>(v);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return fail(invalid_type(value, "i64"));
}

Status first_error(std::initializer_list<Status> steps) {
  for (const auto& step : steps) {
    if (!step) return step;
  }
  return {};
}

Result<RecordFields> RecordFields::open(const Json& value, std::string_view record,
                                        std::span<const std::string_view> names) {
  if (value.is_object()) return RecordFields(value, record, names);
  if (value.is_array()) {
    if (value.size() > names.size()) {
      return fail("invalid length {}, expected struct {} with {} elements", value.size(), record,
                  names.size());
    }
    return RecordFields(value, record, names);
  }
  return fail(invalid_type(value, fmt::format("struct {}", record)));
}

const Json* RecordFields::at(std::size_t i) const {
  if (value_->is_array()) return i < value_->size() ? &(*value_)[i] : nullptr;
  auto found = value_->find(names_[i]);
  return found == value_->end() ? nullptr : &*found;
}

std::string RecordFields::missing(std::size_t i) const {
  if (value_->is_array()) {
    return fmt::format("invalid length {}, expected struct {} with {} elements", value_->size(),
                       record_, names_.size());
  }
  return fmt::format("missing field `{}`", names_[i]);
}

Result<std::optional<Json>> load_json_file(const fs::path& root, std::string_view name,
                                           safe_write::ReadToChange* where) {
  const fs::path path = accounts_dir_in(root) / name;
  // Read in its folder held open, reached by the link rule on every folder
  // of the way, as the write that may follow is made: through a folder
  // swapped for a link for a moment, a change would start from another
  // folder's file.
  auto read = safe_write::read_to_change(path, kMaxRecordFileBytes);
  if (!read) return fail("could not read {}: {}", path.string(), read.error());
  if (where != nullptr) *where = *read;
  if (!read->file) return std::optional<Json>();
  const std::string& text = read->file->text;
  // Parsed once for each text: a request that lists accounts reads the
  // file, and parses it only when it changed.
  struct Parsed {
    std::string text;
    Json value;
  };
  static std::mutex* const mutex = new std::mutex;
  static auto* const parsed_files = new std::map<fs::path, Parsed>;
  {
    std::lock_guard lock(*mutex);
    if (auto found = parsed_files->find(path);
        found != parsed_files->end() && found->second.text == text) {
      return std::optional<Json>(found->second.value);
    }
  }
  auto parsed = parse_strict(text);
  if (!parsed) return fail("could not read {}: {}", path.string(), parsed.error());
  std::lock_guard lock(*mutex);
  (*parsed_files)[path] = Parsed{text, *parsed};
  return std::optional<Json>(std::move(*parsed));
}

Status save_json_file(const fs::path& root, std::string_view name, const Json& value) {
  const fs::path path = accounts_dir_in(root) / name;
  // Private folders for a private file.
  if (auto made = safe_write::create_folders(path.parent_path(), 0700); !made) return made;
  // Read where it is written: its form, and the folder the write must land in.
  auto current = safe_write::read_to_change(path, kMaxRecordFileBytes);
  if (!current) return fail("could not read {}: {}", path.string(), current.error());
  // Written in the form it was read in: a compact file stays compact.
  const auto form =
      current->file ? safe_write::form_of(current->file->text) : safe_write::JsonForm::kPretty;
  const std::string bytes = safe_write::print_json(value, form);
  // Never written when its reader would refuse it: the change would be
  // answered as saved and every later read would fail.
  if (bytes.size() > kMaxRecordFileBytes) {
    return fail("{} was not changed: it would be larger than {} bytes", path.string(),
                kMaxRecordFileBytes);
  }
  if (auto refused = parse_strict(bytes); !refused) {
    return fail("{} was not changed: {}", path.string(), refused.error());
  }
  // A first save (no file was read) makes the file as any write does, by
  // the link rule; a file read is replaced only in the folder it was read in.
  if (!current->file) return safe_write::write_with_mode(path, bytes, 0600);
  return safe_write::write_where_read(path, bytes, *current, 0600);
}

}  // namespace account_book::detail
