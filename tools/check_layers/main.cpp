// check-layers [root]: prints every include that crosses a wall between the
// project's rooms (tools/check_layers/layers.cpp holds the table), and every
// file reader outside the one bounded reader, and exits with 1 when there is
// one.
#include <fmt/format.h>

#include <filesystem>

#include "layers.h"

int main(int argc, char** argv) {
  const std::filesystem::path root = argc > 1 ? argv[1] : ".";
  const auto tree = check_layers::read_tree(root);
  auto violations = check_layers::check(tree);
  for (auto& reader : check_layers::raw_readers(tree)) violations.push_back(std::move(reader));
  for (const auto& violation : violations) fmt::print("{}\n", check_layers::describe(violation));
  return violations.empty() ? 0 : 1;
}
