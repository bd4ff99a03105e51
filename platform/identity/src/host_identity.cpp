/*
 * Keeps a store of local signing identities on disk. Each identity has a JSON entry and a key file
 * under the identities directory, and a separate active file names the chosen one. Reads use
 * size-bounded file reads and strict JSON checks, and an entry is accepted only when its own "id"
 * field matches the name it is looked up by. Listing, resolving and loading the profile all go
 * through that one entry reader. Create, activate, remove and secure change the store only after
 * validating the id. The store directory comes from an environment variable or from the platform
 * data directory.
 */
#include "identity/host_identity.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "crypto.h"
#include "kalu_ui/json_read.h"
#include "layout.h"
#include "prefs_store/paths.h"
#include "safe_write/nesting.h"
#include "safe_write/read.h"
#include "safe_write/safe_write.h"

namespace host_identity {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using identity_detail::Wiped;
using kalu_ui::fail;

// When set to a non-empty path, this overrides the data-directory location in
// identity_dir_from_env.
constexpr const char* kDirVariable = "KALU_IDENTITY_DIR";
// Upper bound on an id's byte length, enforced by is_valid_identity_id; ids are also used as path
// components.
constexpr std::size_t kMaxIdLength = 128;
// identity.json and the active file are small; a larger file is not ours.
constexpr std::uintmax_t kMaxSmallFile = 64 * 1024;

using identity_detail::active_path;
using identity_detail::entry_path;
using identity_detail::identities_dir;
using identity_detail::key_path;

// The whole small file; nothing when it does not exist.
IoResult<std::optional<std::string>> read_small_text(const fs::path& path) {
  auto text = safe_write::read_bounded(path, kMaxSmallFile);
  if (!text) {
    // Oversized or non-regular files count as bad data rather than a general I/O failure. They are
    // recognised by the prefixes of read_bounded's message.
    const ErrorKind kind =
        text.error().starts_with("larger than") || text.error().starts_with("not a regular file")
            ? ErrorKind::InvalidData
            : ErrorKind::Other;
    return io_fail(kind, safe_write::read_error(path.string(), text.error()));
  }
  return std::move(*text);
}

// Strips spaces, tabs and line breaks at both ends, so "  alice\n" becomes "alice" and an
// all-blank input becomes empty.
std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// Trimming keeps the newline that write_active appends out of the id. A missing file and a blank
// file both mean there is no active identity, while read failures propagate.
IoResult<std::optional<std::string>> read_active_id(const fs::path& dir) {
  auto text = read_small_text(active_path(dir));
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::nullopt;
  std::string id = trimmed(**text);
  if (id.empty()) return std::nullopt;
  return id;
}

// A field absent from the object defaults to 1. A present field must be an unsigned integer no
// larger than 65535, or the result is empty: 70000 or -1 fails, while a missing "signers" yields
// 1.
std::optional<std::uint16_t> read_u16(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return 1;
  if (!it->is_number_unsigned()) return std::nullopt;
  const auto value = it->get<std::uint64_t>();
  if (value > std::numeric_limits<std::uint16_t>::max()) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// Accepts only a JSON array with exactly one element per key byte, each an unsigned integer from 0
// to 255; this is the shape create_identity writes.
std::optional<PublicKey> read_key(const Json& value) {
  if (!value.is_array() || value.size() != PublicKey{}.size()) return std::nullopt;
  PublicKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (!value[i].is_number_unsigned() || value[i].get<std::uint64_t>() > 255) return std::nullopt;
    key[i] = static_cast<std::uint8_t>(value[i].get<std::uint64_t>());
  }
  return key;
}

// Classifies the key file by its mode. A missing or non-regular file means there is no key, and
// any group or other permission bit requires a rewrite: 0644 leaves 044 and gives
// MigrationRequired, while 0600 gives PrivateFile.
Protection protection_of(const fs::path& key_file) {
  struct stat info {};
  if (::stat(key_file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return Protection::ProviderUnavailable;
  }
  return (info.st_mode & 077) != 0 ? Protection::MigrationRequired : Protection::PrivateFile;
}

// The identity `id` of the store, or why it cannot be read.
kalu_ui::Result<LocalIdentity> read_entry(const fs::path& dir, std::string_view id) {
  const fs::path path = entry_path(dir, id);
  auto text = read_small_text(path);
  if (!text) return fail(text.error().message);
  if (!*text) return fail("identity \"{}\" does not exist", id);
  // Depth is checked before parsing, so a deeply nested document is rejected without reaching the
  // parser.
  if (safe_write::nests_deeper_than(**text)) {
    return fail("{} nests deeper than {} levels", path.string(), safe_write::kMaxJsonNesting);
  }
  const auto parsed = kalu_ui::parse_json(**text);
  if (!parsed || !parsed->is_object()) return fail("{} is not a JSON object", path.string());
  const Json& json = *parsed;
  LocalIdentity entry;
  const auto found_id = json.find("id");
  const auto label = json.find("label");
  const auto key = json.find("public_key");
  // The entry must name itself; a file whose "id" differs from the requested id is rejected rather
  // than shown under the wrong name.
  if (found_id == json.end() || !found_id->is_string() || found_id->get<std::string>() != id) {
    return fail("{} does not name identity \"{}\"", path.string(), id);
  }
  entry.id = std::string(id);
  // The label is optional; a missing or non-string label keeps its default.
  if (label != json.end() && label->is_string()) entry.label = label->get<std::string>();
  auto public_key = key == json.end() ? std::nullopt : read_key(*key);
  const auto threshold = read_u16(json, "threshold");
  const auto signers = read_u16(json, "signers");
  // An absent or malformed key, or an out-of-range threshold or signers value, rejects the whole
  // entry.
  if (!public_key || !threshold || !signers) {
    return fail("{} holds an invalid public key or signing policy", path.string());
  }
  entry.public_key = *public_key;
  entry.threshold = *threshold;
  entry.signers = *signers;
  // Protection comes from the key file's permissions, not from the JSON.
  entry.protection = protection_of(key_path(dir, id));
  return entry;
}

kalu_ui::Status check_id(std::string_view id) {
  if (is_valid_identity_id(id)) return {};
  return fail("identity id is not valid");
}

// Writes the id plus a newline with owner-only mode 0600, creating the parent directory if needed.
kalu_ui::Status write_active(const fs::path& dir, std::string_view id) {
  return safe_write::write_creating_parent_with_mode(active_path(dir), fmt::format("{}\n", id),
                                                     0600);
}

}  // namespace

// Maps a system error onto the store's coarse kinds while keeping the system message. A missing
// path component gives NotFound, permission errors give PermissionDenied, and anything else gives
// Other.
IoError io_error_from(std::error_code error) {
  ErrorKind kind = ErrorKind::Other;
  if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) {
    kind = ErrorKind::NotFound;
  } else if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted) {
    kind = ErrorKind::PermissionDenied;
  }
  return IoError{kind, error.message()};
}

// Ids become path components, so this rejects anything that could leave the identities directory:
// empty, longer than 128 bytes, ".", any "..", a slash, a control byte or DEL. For example
// "work-laptop" passes, while "a..b" and "a/b" fail.
bool is_valid_identity_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxIdLength || id == "." || id.find("..") != id.npos) {
    return false;
  }
  return std::ranges::none_of(id, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return c == '/' || byte < 0x20 || byte == 0x7f;
  });
}

IoResult<fs::path> identity_dir_from_env() {
  // An empty variable is treated like an unset one.
  if (const char* value = std::getenv(kDirVariable); value != nullptr && *value != '\0') {
    return fs::path(value);
  }
  if (auto data = prefs_store::data_dir()) return *data / "kalu" / "identities";
  return io_fail(ErrorKind::NotFound, "no data directory for the identity store");
}

IoResult<std::vector<LocalIdentity>> list_identities(const fs::path& dir) {
  std::error_code ec;
  // is_directory reports a plain file without setting ec, so a synthetic not_a_directory gives the
  // caller a NotFound kind and a message.
  if (!fs::is_directory(dir, ec)) {
    if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
    IoError error = io_error_from(ec);
    error.message = fmt::format("identity directory {}: {}", dir.string(), error.message);
    return std::unexpected(std::move(error));
  }
  auto active = read_active_id(dir);
  if (!active) return std::unexpected(active.error());

  std::vector<std::string> ids;
  fs::directory_iterator it(identities_dir(dir), ec);
  // A store without an identities subdirectory is an empty store, not an error. In that case ec
  // stays set and the loop below does not run.
  if (ec && ec != std::errc::no_such_file_or_directory) {
    IoError error = io_error_from(ec);
    error.message = fmt::format("{}: {}", identities_dir(dir).string(), error.message);
    return std::unexpected(std::move(error));
  }
  // An iteration error ends the loop quietly and keeps whatever was listed so far; names that are
  // not valid ids are skipped.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (is_valid_identity_id(name)) ids.push_back(std::move(name));
  }
  // Sorting makes the order independent of the directory's own order.
  std::ranges::sort(ids);

  std::vector<LocalIdentity> identities;
  for (const std::string& id : ids) {
    auto entry = read_entry(dir, id);
    if (!entry) continue;  // a damaged entry hides only itself
    // File names are unique, so at most one entry can equal the single active id.
    entry->active = *active && **active == id;
    identities.push_back(std::move(*entry));
  }
  return identities;
}

// Returns the active key's path only when the active id is valid and its entry reads cleanly. An
// absent, invalid or damaged active identity gives an empty result, while I/O errors on the active
// file are passed on.
IoResult<std::optional<fs::path>> resolve_active_identity(const fs::path& dir) {
  auto active = read_active_id(dir);
  if (!active) return std::unexpected(active.error());
  if (!*active || !is_valid_identity_id(**active)) return std::nullopt;
  if (!read_entry(dir, **active)) return std::nullopt;
  return key_path(dir, **active);
}

struct SigningIdentity::Key {
  identity_detail::Pkey pkey;
};

SigningIdentity::SigningIdentity(std::unique_ptr<Key> key, const PublicKey& public_key)
    : key_(std::move(key)), public_key_(public_key) {}
SigningIdentity::SigningIdentity(SigningIdentity&&) noexcept = default;
SigningIdentity& SigningIdentity::operator=(SigningIdentity&&) noexcept = default;
SigningIdentity::~SigningIdentity() = default;

kalu_ui::Result<Signature> SigningIdentity::sign(std::span<const std::uint8_t> message) const {
  // A moved-from SigningIdentity has a null key_ after the defaulted move, and this reports it
  // instead of signing.
  if (!key_) return fail("the signing identity holds no key");
  return identity_detail::sign(key_->pkey.get(), message);
}

// Reads the key pair into a fixed-size buffer and keeps only the parsed key; the public key comes
// from the key file, not from the JSON entry.
kalu_ui::Result<SigningIdentity> load_from_path(const fs::path& key_path) {
  Wiped<identity_detail::kKeyFileSize> file;
  auto pair = identity_detail::read_key_pair_file(key_path, file);
  if (!pair) return std::unexpected(pair.error());
  return SigningIdentity(std::make_unique<SigningIdentity::Key>(std::move(pair->key)),
                         pair->public_key);
}

// No active identity and a damaged active entry both end in NotFound, because list_identities
// drops entries it cannot read.
IoResult<IdentityProfile> load() {
  auto dir = identity_dir_from_env();
  if (!dir) return std::unexpected(dir.error());
  auto identities = list_identities(*dir);
  if (!identities) return std::unexpected(identities.error());
  for (const LocalIdentity& identity : *identities) {
    if (identity.active) return IdentityProfile{identity.label, identity.public_key};
  }
  return io_fail(ErrorKind::NotFound, "no active identity");
}

// The entry must be readable before it becomes active, and when it is already active the file is
// left untouched.
kalu_ui::Status set_active_identity(const fs::path& dir, std::string_view id) {
  if (auto valid = check_id(id); !valid) return valid;
  if (auto entry = read_entry(dir, id); !entry) return std::unexpected(entry.error());
  auto active = read_active_id(dir);
  if (!active) return fail(active.error().message);
  if (*active && **active == id) return {};
  return write_active(dir, id);
}

// Only the identity's directory must exist, so an entry that no longer parses can still be
// removed. The active identity is refused, so the active file is not left naming a removed id.
kalu_ui::Status remove_identity(const fs::path& dir, std::string_view id) {
  if (auto valid = check_id(id); !valid) return valid;
  std::error_code ec;
  if (!fs::exists(identities_dir(dir) / id, ec)) {
    return fail("identity \"{}\" does not exist", id);
  }
  auto active = read_active_id(dir);
  if (!active) return fail(active.error().message);
  if (*active && **active == id) {
    return fail("the active identity cannot be removed; make another identity active first");
  }
  if (auto removed = safe_write::remove_tree(identities_dir(dir) / id); !removed) {
    return fail("identity \"{}\" could not be removed: {}", id, removed.error());
  }
  return {};
}

kalu_ui::Status secure_identity(const fs::path& dir, std::string_view id) {
  if (auto valid = check_id(id); !valid) return valid;
  auto entry = read_entry(dir, id);
  if (!entry) return std::unexpected(entry.error());
  // Only MigrationRequired goes on to a rewrite. A private key file returns success unchanged, and
  // a missing one is an error.
  switch (entry->protection) {
    case Protection::ProviderUnavailable:
      return fail("identity \"{}\" has no signing key to protect", id);
    case Protection::MigrationRequired:
      break;
    default:
      return {};
  }
  // Written anew rather than re-moded: the new file is private from its
  // first byte, and the old inode goes.
  Wiped<identity_detail::kKeyFileSize> file;
  const fs::path path = key_path(dir, id);
  // Reading validates the pair and fills file, and that same buffer is then written back through
  // write_key_pair_file.
  if (auto pair = identity_detail::read_key_pair_file(path, file); !pair) {
    return std::unexpected(pair.error());
  }
  return identity_detail::write_key_pair_file(path, file);
}

// The key file is written first, then the JSON entry, then the active file, so an entry appears
// only once its key exists.
IoResult<LocalIdentity> create_identity(const fs::path& dir, std::string_view id,
                                        std::string_view label, bool make_active) {
  if (!is_valid_identity_id(id)) return io_fail(ErrorKind::InvalidData, "identity id is not valid");
  std::error_code ec;
  // A name that is already present is refused, so an existing key file is not overwritten here.
  if (fs::exists(identities_dir(dir) / id, ec)) {
    return io_fail(ErrorKind::InvalidData, fmt::format("identity \"{}\" exists already", id));
  }
  Wiped<identity_detail::kKeyFileSize> file;
  auto pair = identity_detail::generate(file);
  if (!pair) return io_fail(ErrorKind::Other, pair.error());
  if (auto written = identity_detail::write_key_pair_file(key_path(dir, id), file); !written) {
    return io_fail(ErrorKind::Other, written.error());
  }
  // New identities start with threshold 1 and signers 1, the same values read_u16 supplies for
  // absent fields.
  LocalIdentity entry{std::string(id), std::string(label),     pair->public_key, 1, 1,
                      make_active,     Protection::PrivateFile};
  Json json = Json::object();
  json["id"] = entry.id;
  json["label"] = entry.label;
  // The key is stored as an array of byte numbers, the form read_key accepts.
  json["public_key"] = entry.public_key;
  json["threshold"] = entry.threshold;
  json["signers"] = entry.signers;
  // Invalid UTF-8 in the label is replaced instead of throwing, so an odd label cannot abort
  // creation after the key file exists.
  const std::string text = json.dump(2, ' ', false, Json::error_handler_t::replace);
  if (auto written = safe_write::write_with_mode(entry_path(dir, id), text, 0600); !written) {
    return io_fail(ErrorKind::Other, written.error());
  }
  if (make_active) {
    if (auto written = write_active(dir, id); !written) {
      return io_fail(ErrorKind::Other, written.error());
    }
  }
  return entry;
}

}  // namespace host_identity
