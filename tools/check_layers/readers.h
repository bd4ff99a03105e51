#pragma once

// The wall around the one file reader (platform/safe_write), read from what
// the compiler made rather than from the text of the sources: the symbols
// each object file of the product takes from elsewhere and the ones it
// instantiates. An object of the product that calls open(2), openat(2),
// fopen, a file stream or another opener by path opens a file by its own
// means, however the call is written (over several lines, without "::",
// through a macro or a template). Only safe_write's own objects open paths;
// what opens something other than a file to read (a folder, the null device,
// a lock) calls safe_write's named function for it (safe_write/descriptors.h),
// which the wall tells apart by its name. JSON is read by the one linear
// reader (kalu_ui/json_read.h): an object that instantiates the JSON
// library's own document builder reads JSON in another way.
//
// Tests, test fixtures (testing/), benchmarks and this checker are not the
// product.

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "layers.h"

namespace check_layers {

// One object file of a build and the sources compiled into it: one, or the
// files of a batch. Sources are paths from the project's root when they lie
// under it.
struct CompiledUnit {
  std::filesystem::path object;
  std::vector<std::string> sources;
};

// The units of the build in `build_dir`, from its compile database
// (compile_commands.json), with their sources relative to `root`.
std::expected<std::vector<CompiledUnit>, std::string> compiled_units(
    const std::filesystem::path& build_dir, const std::filesystem::path& root);

// The names in an ELF object's symbol table: those it uses from elsewhere
// (undefined) and those it defines itself.
struct ObjectSymbols {
  std::vector<std::string> undefined;
  std::vector<std::string> defined;
};

std::expected<ObjectSymbols, std::string> read_symbols(const std::filesystem::path& object);

// Every unit of the product that opens a path or reads JSON by its own
// means, one violation for each (its message names the sources and the
// symbols). An object that cannot be read (not built) is a violation too.
std::vector<Violation> raw_readers(std::span<const CompiledUnit> units);

}  // namespace check_layers
