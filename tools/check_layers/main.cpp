// check-layers [root [build]]: prints every include that crosses a wall
// between the project's rooms (tools/check_layers/layers.cpp holds the
// table) and, given a build folder, every object of that build that opens a
// file or reads JSON by its own means (readers.h); exits with 1 when there is
// one.
#include <fmt/format.h>

#include <filesystem>

#include "layers.h"
#include "readers.h"

int main(int argc, char** argv) {
  const std::filesystem::path root = argc > 1 ? argv[1] : ".";
  const auto tree = check_layers::read_tree(root);
  auto violations = check_layers::check(tree);
  if (argc > 2) {
    const auto units = check_layers::compiled_units(argv[2], std::filesystem::absolute(root));
    if (!units) {
      fmt::print("{}\n", units.error());
      return 1;
    }
    for (auto& reader : check_layers::raw_readers(*units)) violations.push_back(std::move(reader));
  }
  for (const auto& violation : violations) fmt::print("{}\n", check_layers::describe(violation));
  return violations.empty() ? 0 : 1;
}
