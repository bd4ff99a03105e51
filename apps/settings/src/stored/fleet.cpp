/*
 * Reads, checks and writes the JSON document that lists an identity's device certificates and
 * revocations, and locates the key files under the identity root. The codec descriptions below
 * give each identity-library record an exact JSON form that refuses extra keys, and StoredFleet's
 * from_json and to_json_pretty go through them. read_verified_fleet builds the path, reads a
 * bounded file, parses it, and checks the schema, the identity and every signature before
 * returning anything. load_active_fleet adds the active identity and this device's key and
 * produces one row per certificate. write_fleet and append_revocation write the document back,
 * refusing text that would not read in again.
 */
#include "stored/fleet.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "codec/codec.h"
#include "prefs_store/paths.h"
#include "safe_write/read.h"
#include "safe_write/safe_write.h"

// The JSON forms of the identity library's records, described for the
// codec (found through the Tag's namespace).
namespace settings::codec {

using kalu_user_identity::DeviceCapabilities;
using kalu_user_identity::DeviceCert;
using kalu_user_identity::RevocationEntry;
using kalu_user_identity::RevocationReason;
using kalu_user_identity::Signature;

namespace {

// Derived from the library's Signature array rather than written out, so the length check and both
// messages follow that type.
constexpr std::size_t kSignatureSize = Signature{}.bytes.size();

// Both forms in read_signature report a wrong length through this, giving the count actually seen;
// for example, a 63-element array gives "expected 64-byte signature, got 63".
Status signature_size_error(std::size_t count) {
  return std::unexpected(
      Parser::data_error(fmt::format("expected {}-byte signature, got {}", kSignatureSize, count)));
}

// An array of integers 0..255, or a string whose UTF-8 bytes are taken as
// they stand; exactly 64 bytes either way. Elements past the 64th are only
// counted, for the refusal.
Status read_signature(Parser& p, Signature& out) {
  // The next token is only looked at, not consumed, so the form can be chosen first; the string
  // branch eats its own opening quote before parse_string.
  const int c = p.peek_ws();
  if (c == '"') {
    p.eat();
    std::string scratch;
    auto text = p.parse_string(scratch);
    if (!text) return std::unexpected(std::move(text.error()));
    // size() counts bytes, so a 64-character string that holds any non-ASCII character is longer
    // than 64 bytes and is refused.
    if (text->size() != kSignatureSize) return signature_size_error(text->size());
    std::copy(text->begin(), text->end(), out.bytes.begin());
    return {};
  }
  // Any other token, including null or a number, is refused as the wrong type rather than as a
  // wrong length.
  if (c != '[') return std::unexpected(p.invalid_type_here("a 64-byte signature"));
  // count keeps rising past 64 so that an overlong array reports its full length, while out.bytes
  // is written only for indexes below 64.
  return detail::in_container(p, false, [&]() -> Status {
    std::size_t count = 0;
    bool first = true;
    while (true) {
      auto more = p.next_element(first);
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) break;
      std::uint8_t byte = 0;
      // Each element goes through the codec's own std::uint8_t reader, and a failure there ends
      // the whole signature.
      if (auto s = read_value(p, byte); !s) return s;
      if (count < kSignatureSize) out.bytes[count] = byte;
      ++count;
    }
    // When this refuses, out.bytes may already hold the elements that came before the refusal.
    if (count != kSignatureSize) return signature_size_error(count);
    return {};
  });
}

// Supplies the writer with the 64 raw bytes; read_signature's array branch takes that form back.
const std::array<std::uint8_t, 64>& signature_bytes(const Signature& signature) {
  return signature.bytes;
}

}  // namespace

// A custom pair: the reader accepts either the string form or the array form, and the writer emits
// the bytes.
constexpr auto describe(Tag<Signature>) { return custom(&read_signature, &signature_bytes); }

constexpr auto describe(Tag<RevocationReason>) {
  return names<RevocationReason>("RevocationReason", "Lost", "Stolen", "Retired", "Compromised");
}

constexpr auto describe(Tag<DeviceCapabilities>) {
  using T = DeviceCapabilities;
  return record("DeviceCapabilities", field("can_own_workspaces", &T::can_own_workspaces),
                field("can_admit_devices", &T::can_admit_devices),
                field("can_act_as_host", &T::can_act_as_host),
                field("can_read_all_workspaces", &T::can_read_all_workspaces))
      .deny_unknown_fields();
}

// Every field is required here, since none uses field_or_default, and deny_unknown_fields refuses
// extra keys. A certificate that lacks expires_at_ns, or carries an extra key, therefore fails to
// parse.
constexpr auto describe(Tag<DeviceCert>) {
  using T = DeviceCert;
  return record("DeviceCert", field("user_public_key", &T::user_public_key),
                field("device_public_key", &T::device_public_key),
                field("device_label", &T::device_label), field("capabilities", &T::capabilities),
                field("issued_at_ns", &T::issued_at_ns), field("expires_at_ns", &T::expires_at_ns),
                field("signature", &T::signature))
      .deny_unknown_fields();
}

constexpr auto describe(Tag<RevocationEntry>) {
  using T = RevocationEntry;
  // Held to the same rules as DeviceCert: all five fields are required and no other key is
  // accepted.
  return record("RevocationEntry", field("user_public_key", &T::user_public_key),
                field("revoked_device_public_key", &T::revoked_device_public_key),
                field("revoked_at_ns", &T::revoked_at_ns), field("reason", &T::reason),
                field("signature", &T::signature))
      .deny_unknown_fields();
}

}  // namespace settings::codec

namespace settings::stored {

// schema_version is read as any value here; only read_verified_fleet requires it to be 1.
constexpr auto describe(codec::Tag<StoredFleet>) {
  using T = StoredFleet;
  return codec::record("StoredFleet", codec::field("schema_version", &T::schema_version),
                       codec::field("identity_id", &T::identity_id),
                       codec::field("certificates", &T::certificates),
                       codec::field("revocations", &T::revocations))
      .deny_unknown_fields();
}

// The codec's message comes back unchanged, and read_verified_fleet wraps it as InvalidData.
kalu_ui::Result<StoredFleet> StoredFleet::from_json(std::string_view text) {
  return codec::from_json<StoredFleet>(text);
}

std::string StoredFleet::to_json_pretty() const { return codec::to_json_pretty(*this); }

namespace fleet {
namespace {

namespace fs = std::filesystem;
using host_identity::io_fail;

// When this variable is set and non-empty, identity_root_with uses it ahead of both the system
// root and the data directory.
constexpr const char* kRootVariable = "KALU_IDENTITY_ROOT";
constexpr const char* kSystemRoot = "/var/lib/kalu";
// A fleet lists a few devices; a document this large is not one, and is
// not read on the UI thread.
constexpr std::size_t kMaxFleetBytes = 16 * 1024 * 1024;

// Puts a raw errno value into the same IoError form as other failures; read_whole uses it to
// report a missing file as ENOENT.
IoError system_error(int err) {
  return host_identity::io_error_from({err, std::generic_category()});
}

// Any error from read_bounded becomes InvalidData with a message that names the document. An
// absent file, which read_bounded reports as an empty optional, becomes ENOENT instead, so callers
// can tell absence apart from a bad read.
IoResult<std::string> read_whole(const fs::path& path) {
  auto text = safe_write::read_bounded(path, kMaxFleetBytes);
  if (!text) {
    return io_fail(ErrorKind::InvalidData,
                   safe_write::read_error("device fleet document", text.error()));
  }
  if (!*text) return std::unexpected(system_error(ENOENT));
  return std::move(**text);
}

// A linear scan, run once per certificate by load_active_fleet, so building the rows costs
// certificates times revocations comparisons. A device named by several entries is still just
// revoked.
bool is_revoked(const StoredFleet& fleet, const PublicKey& device) {
  return std::ranges::any_of(fleet.revocations, [&](const RevocationEntry& entry) {
    return entry.revoked_device_public_key == device;
  });
}

}  // namespace

// The root is picked in a fixed order: a non-empty KALU_IDENTITY_ROOT, then system_root if it
// holds a "device" directory, then data_dir/"kalu". For example, with the variable unset, no
// device directory and data_dir D, the result is D/kalu.
IoResult<fs::path> identity_root_with(const fs::path& system_root,
                                      const std::optional<fs::path>& data_dir) {
  // An empty value counts as unset, so exporting the variable empty falls through to the directory
  // checks.
  if (const char* value = std::getenv(kRootVariable); value != nullptr && *value != '\0') {
    return fs::path(value);
  }
  // The error_code overload keeps a failed stat from throwing; any error counts as "not a
  // directory" and falls through to data_dir.
  std::error_code ec;
  if (fs::is_directory(system_root / "device", ec)) return system_root;
  // NotFound is returned only when the variable is unset, the system directory is missing and
  // there is no data directory.
  if (!data_dir) return io_fail(ErrorKind::NotFound, std::string(kNoIdentityRoot));
  return *data_dir / "kalu";
}

IoResult<fs::path> identity_root() {
  return identity_root_with(kSystemRoot, prefs_store::data_dir());
}

// Builds paths only and checks nothing for existence. The values are brace-initialised, so their
// order must match the field order of IdentityKeyPaths; this file reads only device_keypair_path.
IdentityKeyPaths identity_key_paths(const fs::path& root) {
  return {root / "user-identity/pubkey.bin", root / "user-identity/privkey.bin",
          root / "device-private/keypair.bin", root / "device/cert.bin"};
}

// The id is checked before it becomes a file name, so an id that fails is_valid_identity_id never
// yields a path. An accepted id X gives base/fleets/X.json.
IoResult<fs::path> fleet_path(const fs::path& base, std::string_view identity_id) {
  if (!host_identity::is_valid_identity_id(identity_id)) {
    return io_fail(ErrorKind::InvalidData, "identity id cannot name a device fleet document");
  }
  return base / "fleets" / fmt::format("{}.json", identity_id);
}

// Each stage returns at its first failure, so a caller receives either a fleet that passed every
// check or no fleet at all.
IoResult<StoredFleet> read_verified_fleet(const fs::path& base, std::string_view expected_id) {
  auto path = fleet_path(base, expected_id);
  if (!path) return std::unexpected(path.error());
  auto text = read_whole(*path);
  if (!text) return std::unexpected(text.error());
  auto fleet = StoredFleet::from_json(*text);
  if (!fleet) return io_fail(ErrorKind::InvalidData, fleet.error());
  // Comparing the stored id with the requested one refuses a document found under another
  // identity's file name. Only schema 1 is accepted.
  if (fleet->schema_version != 1 || fleet->identity_id != expected_id) {
    return io_fail(ErrorKind::InvalidData, "device fleet identity/schema mismatch");
  }
  // The signatures are checked one record at a time: a single bad certificate or revocation fails
  // the whole document, and no partial list is returned.
  for (const DeviceCert& cert : fleet->certificates) {
    if (auto ok = kalu_user_identity::verify_device_cert(cert); !ok) {
      return io_fail(ErrorKind::InvalidData, ok.error());
    }
  }
  for (const RevocationEntry& entry : fleet->revocations) {
    if (auto ok = kalu_user_identity::verify_revocation_entry(entry); !ok) {
      return io_fail(ErrorKind::InvalidData, ok.error());
    }
  }
  return std::move(*fleet);
}

// When several identities are marked active, the first one in list order is returned, as a copy.
std::optional<LocalIdentity> find_active_identity(const std::vector<LocalIdentity>& identities) {
  auto it = std::ranges::find_if(identities, &LocalIdentity::active);
  if (it == identities.end()) return std::nullopt;
  return *it;
}

// The identity directory comes from identity_dir_from_env, not from identity_root, and
// load_active_fleet uses that directory as the base for the fleet document.
IoResult<ActiveIdentity> active_identity() {
  auto dir = host_identity::identity_dir_from_env();
  if (!dir) return std::unexpected(dir.error());
  auto identities = host_identity::list_identities(*dir);
  if (!identities) return std::unexpected(identities.error());
  auto active = find_active_identity(*identities);
  if (!active) return io_fail(ErrorKind::NotFound, "no active identity");
  return ActiveIdentity{std::move(*dir), std::move(*active)};
}

// Reads this device's keypair file under the identity root. A failure from the identity library
// becomes ErrorKind::Other, while a failure to find the root passes through unchanged.
IoResult<PublicKey> load_device_signing_key() {
  auto root = identity_root();
  if (!root) return std::unexpected(root.error());
  auto key = kalu_user_identity::read_device_key(identity_key_paths(*root).device_keypair_path);
  if (!key) return io_fail(ErrorKind::Other, key.error());
  return *key;
}

IoResult<std::vector<FleetDevice>> load_active_fleet() {
  auto active = active_identity();
  if (!active) return std::unexpected(active.error());
  auto fleet = read_verified_fleet(active->identity_dir, active->identity.id);
  if (!fleet) return std::unexpected(fleet.error());
  const PublicKey& user_key = active->identity.public_key;
  // Checking each signature does not show whose records they are. This also requires every
  // certificate and revocation to carry the active user's key, and one record for another user
  // refuses the whole list.
  const bool foreign = std::ranges::any_of(fleet->certificates,
                                           [&](const DeviceCert& cert) {
                                             return cert.user_public_key != user_key;
                                           }) ||
                       std::ranges::any_of(fleet->revocations, [&](const RevocationEntry& entry) {
                         return entry.user_public_key != user_key;
                       });
  if (foreign) return io_fail(ErrorKind::InvalidData, "device fleet contains another identity");
  // The device key is loaded only after the fleet checks pass, so a bad fleet is reported even
  // when the keypair file is missing.
  auto this_device = load_device_signing_key();
  if (!this_device) return std::unexpected(this_device.error());

  std::vector<FleetDevice> devices;
  devices.reserve(fleet->certificates.size());
  for (const DeviceCert& cert : fleet->certificates) {
    // Rows follow the certificates in document order. A revoked certificate is still listed, with
    // its revoked flag set, and the current-device flag compares public keys.
    devices.push_back(FleetDevice{cert.device_label, fingerprint(cert.device_public_key),
                                  cert.device_public_key, cert.device_public_key == *this_device,
                                  is_revoked(*fleet, cert.device_public_key),
                                  cert.capabilities.can_act_as_host});
  }
  return devices;
}

// Shows the key's first six bytes as uppercase two-digit hex separated by spaces; for example,
// bytes 0x0a, 0xff, 0x03, ... begin "0A FF 03".
std::string fingerprint(const PublicKey& key) {
  return fmt::format("{:02X} {:02X} {:02X} {:02X} {:02X} {:02X}", key[0], key[1], key[2], key[3],
                     key[4], key[5]);
}

// The path comes from fleet.identity_id, so a fleet whose id fails validation is never written.
IoResult<void> write_fleet(const fs::path& base, const StoredFleet& fleet) {
  auto path = fleet_path(base, fleet.identity_id);
  if (!path) return std::unexpected(path.error());
  std::string text = fleet.to_json_pretty();
  // The writer copies text as it is; only a read shows whether it would
  // come back.
  if (auto back = StoredFleet::from_json(text); !back) {
    return io_fail(ErrorKind::InvalidData, back.error());
  }
  // Mode 0600 gives read and write to the owner only, and a missing parent directory is created.
  if (auto written = safe_write::write_creating_parent_with_mode(*path, text, 0600); !written) {
    return io_fail(ErrorKind::Other, written.error());
  }
  return {};
}

// Only the new entry is verified, and it is verified before anything is written, so a bad entry
// leaves the file as it was. fleet is taken by value, so the caller's copy is unchanged.
IoResult<void> append_revocation(const fs::path& base, StoredFleet fleet, RevocationEntry entry) {
  if (auto ok = kalu_user_identity::verify_revocation_entry(entry); !ok) {
    return io_fail(ErrorKind::Other, ok.error());
  }
  // Nothing checks for an earlier revocation of the same device, so a repeat adds a second entry;
  // is_revoked treats one entry and several alike.
  fleet.revocations.push_back(std::move(entry));
  return write_fleet(base, fleet);
}

}  // namespace fleet
}  // namespace settings::stored
