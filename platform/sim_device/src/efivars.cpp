#include <fmt/format.h>

#include <array>
#include <string>
#include <system_error>

#include "safe_write/read.h"
#include "safe_write/safe_write.h"
#include "sim_device/state.h"

namespace sim_device {

namespace {

namespace fs = std::filesystem;
using kalu_ui::fail;

// The variable's name in the global EFI namespace, as the kernel names its file.
constexpr std::string_view kSecureBootFile = "SecureBoot-8be4df61-93ca-11d2-aa0d-00e098032b8c";

// The kernel's efivars file: four bytes of attributes (boot-service and
// runtime access), then the value byte.
std::string secure_boot_bytes(bool enabled) {
  return std::string{'\x06', '\0', '\0', '\0', enabled ? '\x01' : '\0'};
}

// The variable is five bytes; anything else in its place (a directory, a
// link to /dev/zero, a file of any other size) reads as nothing and is
// written again.
std::string file_bytes(const fs::path& path) {
  auto bytes = safe_write::read_bounded(path, 64);
  if (!bytes || !*bytes) return {};
  return std::move(**bytes);
}

}  // namespace

kalu_ui::Result<fs::path> efivars_dir() {
  auto found = section_ref("security.secure_boot", "security");
  if (!found) return fail(found.error());
  const Json& security = **found;
  fs::path dir = state_path();
  dir.replace_extension(".efivars");
  // A state written before the member existed describes the seeded device.
  auto member = security.find("secure_boot");
  bool uefi = member == security.end() || !member->is_null();
  if (!uefi) {
    // By the link rule of every change: a link on the way never leads the
    // removal into another folder.
    if (auto removed = safe_write::remove_tree(dir); !removed) {
      return fail("{} could not be removed: {}", dir.string(), removed.error());
    }
    return dir;
  }
  const std::string wanted = secure_boot_bytes(member == security.end() || *member == true);
  const fs::path file = dir / kSecureBootFile;
  if (file_bytes(file) == wanted) return dir;
  if (auto made = safe_write::create_folders(dir); !made) {
    return fail("{} could not be made: {}", dir.string(), made.error());
  }
  if (auto written = safe_write::write_with_mode(file, wanted, 0644); !written) {
    return fail(written.error());
  }
  return dir;
}

}  // namespace sim_device
