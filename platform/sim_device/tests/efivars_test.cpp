#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "safe_write/bad_files.h"
#include "sim_device/state.h"

namespace sim_device {
namespace {

namespace fs = std::filesystem;

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

kalu_ui::Status set_secure_boot(Json value) {
  return update("", [&](Json& s) -> kalu_ui::Status {
    s["security"]["secure_boot"] = value;
    return {};
  });
}

// The directory follows the state: enabled, disabled, no UEFI at all, and a
// state written before the member existed (the seeded device).
TEST(SimulatedEfivars, FollowTheSecureBootMember) {
  ScopedDeviceState scoped;
  const std::string variable = "SecureBoot-8be4df61-93ca-11d2-aa0d-00e098032b8c";

  auto dir = efivars_dir();
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(dir->parent_path(), scoped.dir());
  EXPECT_EQ(file_text(*dir / variable), std::string("\x06\0\0\0\x01", 5));

  ASSERT_TRUE(set_secure_boot(false));
  ASSERT_TRUE(efivars_dir());
  EXPECT_EQ(file_text(*dir / variable), std::string("\x06\0\0\0\0", 5));

  ASSERT_TRUE(set_secure_boot(nullptr));
  ASSERT_TRUE(efivars_dir());
  EXPECT_FALSE(fs::exists(*dir));

  ASSERT_TRUE(update("", [](Json& s) -> kalu_ui::Status {
    s["security"].erase("secure_boot");
    return {};
  }));
  ASSERT_TRUE(efivars_dir());
  EXPECT_EQ(file_text(*dir / variable), std::string("\x06\0\0\0\x01", 5));

  ASSERT_TRUE(update("", [](Json& s) -> kalu_ui::Status {
    s["faults"]["security.secure_boot"] = "firmware variables are locked";
    return {};
  }));
  EXPECT_EQ(efivars_dir().error(), "firmware variables are locked");
}

// Whatever is left in the variable's place is read without blocking or
// reading it whole: the variable is written again where it can be, the
// directory answered with an error where it cannot, and nothing ends the
// program.
TEST(SimulatedEfivars, AVariableOfTheWrongKindIsNeverReadWhole) {
  const std::string variable = "SecureBoot-8be4df61-93ca-11d2-aa0d-00e098032b8c";
  for (const auto& bad : safe_write::testing::every_bad_file()) {
    SCOPED_TRACE(bad.name);
    ScopedDeviceState scoped;
    auto dir = efivars_dir();
    ASSERT_TRUE(dir) << dir.error();
    fs::remove(*dir / variable);
    if (!safe_write::testing::make_bad_file(*dir / variable, bad.kind)) continue;
    const auto started = std::chrono::steady_clock::now();
    auto again = efivars_dir();
    if (again) {
      EXPECT_EQ(file_text(*dir / variable), std::string("\x06\0\0\0\x01", 5));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    std::error_code ec;
    fs::permissions(*dir / variable, fs::perms::owner_all, fs::perm_options::replace, ec);
  }
}

}  // namespace
}  // namespace sim_device
