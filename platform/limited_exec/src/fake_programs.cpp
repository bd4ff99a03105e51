/*
 * Creates a private temporary folder of shell scripts, one per named program, and installs a table
 * from each name to its script while the object lives, reinstalling it after each addition.
 */
#include "limited_exec/fake_programs.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "safe_write/safe_write.h"

namespace limited_exec {

FakePrograms::FakePrograms() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kalu-fake-programs-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot create a directory for fake programs");
  }
  dir_ = pattern;
  install();
}

// Uninstalled before the folder is deleted, so no lookup hands out a path to a removed script.
FakePrograms::~FakePrograms() {
  guard_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string FakePrograms::add(const std::string& program, std::string_view script) {
  // Slashes become underscores: "/usr/sbin/chpasswd" is written as "_usr_sbin_chpasswd" inside the
  // folder.
  std::string file_name = program;
  for (char& c : file_name) {
    if (c == '/') c = '_';
  }
  std::filesystem::path path = dir_ / file_name;
  const std::string text = "#!/bin/sh\n" + std::string(script) + "\n";
  if (auto written = safe_write::write_with_mode(path, text, 0755); !written) {
    throw std::runtime_error("cannot write fake program " + path.string() + ": " + written.error());
  }
  table_.add(program, path.string());
  install();
  return path.string();
}

void FakePrograms::add_missing(const std::string& program) {
  // Nothing creates the missing folder, so this absolute path resolves but fails to start.
  table_.add(program, (dir_ / "missing" / program).string());
  install();
}

void FakePrograms::install() {
  guard_.reset();
  guard_.emplace(table_);
}

}  // namespace limited_exec
