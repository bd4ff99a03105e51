// Every pane marks the group of its widget-contract overrides the same way:
// each operation of kalu_ui::Widget a pane's header (panes/<x>/<x>_pane.h)
// overrides stands under its one "// ---- The widget contract ----" mark, so
// what a pane supplies to the contract is read in one place. The operations
// are read off the contract's own header and the panes off the tree, so a
// new pane or a new operation needs no list kept here.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "layers.h"

namespace check_layers {
namespace {

// check_marks looks this path up in the tree. When it is absent, it reports that one fault and
// checks no pane.
constexpr std::string_view kContractHeader =
    "platform/kalu_ui/contract/include/widget_contract/widget.h";
// is_pane_header accepts only files exactly one folder below this prefix.
constexpr std::string_view kPanes = "apps/settings/src/panes/";
// Each line is compared after trimming, so indentation does not matter, but the rest of the line
// must match exactly.
constexpr std::string_view kMark = "// ---- The widget contract ----";

// The cast to unsigned char keeps std::isalnum defined for bytes above 127.
bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Narrows the view rather than copying it; a blank or all-space line becomes empty.
std::string_view trimmed(std::string_view line) {
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) {
    line.remove_prefix(1);
  }
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) {
    line.remove_suffix(1);
  }
  return line;
}

// std::getline drops each '\n' and makes no empty last line after a trailing newline, so index i
// is the same 0-based line that overrides_of counts by newlines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(std::move(line));
  return lines;
}

// The name right before the parameter list that closes at `close` (the
// ')' before an "override"), and where it stands; none when the text there
// is not a declaration.
struct Declared {
  std::string name;
  // Offset of the name's first character in the whole text; overrides_of counts the newlines
  // before it to get the line.
  std::size_t at = 0;
};
// Scans backwards from `close`, counting ')' up and '(' down, and stops at the '(' that balances
// it, so a parameter list spread over lines is crossed. Then it skips blanks and takes identifier
// characters and '~'. Example: "  NodeId build_layout(LayoutTree& tree,\n    NodeRegistry&
// registry)" gives "build_layout", on the line where the name stands, not the line of the ')'.
std::optional<Declared> name_before(std::string_view text, std::size_t close) {
  int depth = 0;
  std::size_t i = close + 1;
  while (i-- > 0) {
    if (text[i] == ')') ++depth;
    if (text[i] == '(' && --depth == 0) break;
  }
  // The start of the text was reached before the '(' that balances `close`.
  if (depth != 0) return std::nullopt;
  std::size_t end = i;
  while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  std::size_t begin = end;
  while (begin > 0 && (is_name_char(text[begin - 1]) || text[begin - 1] == '~')) --begin;
  // Nothing name-like stands before the '(', so this is not a declaration.
  if (begin == end) return std::nullopt;
  return Declared{std::string(text.substr(begin, end - begin)), begin};
}

// The operations the contract declares virtual, the destructor aside.
std::set<std::string> contract_operations(std::string_view header) {
  // For each "virtual ", the name is the identifier right before the next '('. For example,
  // "virtual std::string_view type_name() const = 0;" gives "type_name", and "virtual ~Widget();"
  // is dropped by the '~' test.
  std::set<std::string> names;
  for (std::size_t at = header.find("virtual "); at != std::string_view::npos;
       at = header.find("virtual ", at + 1)) {
    const std::size_t open = header.find('(', at);
    // No '(' follows the last "virtual ", so no name can be read.
    if (open == std::string_view::npos) break;
    std::size_t begin = open;
    while (begin > at && is_name_char(header[begin - 1])) --begin;
    if (begin < open && header[begin - 1] != '~') {
      names.emplace(header.substr(begin, open - begin));
    }
  }
  return names;
}

// Each "override" of a header: the name it declares and its 0-based line.
std::vector<std::pair<std::string, std::size_t>> overrides_of(std::string_view header) {
  std::vector<std::pair<std::string, std::size_t>> found;
  constexpr std::string_view kOverride = "override";
  for (std::size_t at = header.find(kOverride); at != std::string_view::npos;
       at = header.find(kOverride, at + 1)) {
    const std::size_t after = at + kOverride.size();
    // Only the whole word counts: "overrides" or "my_override" are skipped.
    if ((at > 0 && is_name_char(header[at - 1])) ||
        (after < header.size() && is_name_char(header[after]))) {
      continue;
    }
    // Back over "const" and blanks to the parameter list.
    std::size_t close = header.rfind(')', at);
    // An "override" with no ')' before it declares nothing here.
    if (close == std::string_view::npos) continue;
    const std::string_view between = trimmed(header.substr(close + 1, at - close - 1));
    // Only blanks or "const" may stand between ')' and "override". For example, "void f() noexcept
    // override" is not reported.
    if (!between.empty() && between != "const") continue;
    const std::optional<Declared> declared = name_before(header, close);
    // Destructors are skipped, so "~FooPane() override" never counts as a contract operation.
    if (!declared || declared->name.starts_with('~')) continue;
    const auto line = static_cast<std::size_t>(std::count(
        header.begin(), header.begin() + static_cast<std::ptrdiff_t>(declared->at), '\n'));
    found.emplace_back(declared->name, line);
  }
  return found;
}

// A group runs from its mark to the next access label, the class's closing "};" or another "//
// ----" mark. Blank lines and other comments stay inside it.
bool ends_group(std::string_view line) {
  const std::string_view text = trimmed(line);
  return text == "public:" || text == "private:" || text == "protected:" || text == "};" ||
         text.starts_with("// ----");
}

// Example: "apps/settings/src/panes/foo/foo_pane.h" passes. "…/foo/page.h" fails on its name, and
// "…/foo/bar/foo_pane.h" fails because what follows the first folder is "bar/foo_pane.h".
bool is_pane_header(std::string_view file) {
  if (!file.starts_with(kPanes)) return false;
  const std::string_view rest = file.substr(kPanes.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view folder = rest.substr(0, slash);
  return rest.substr(slash + 1) == std::string(folder) + "_pane.h";
}

struct Checked {
  // Counts every pane header seen, also those whose marks are faulty, so a test can tell that the
  // headers were found.
  std::size_t panes = 0;
  std::vector<std::string> faults;
};

Checked check_marks(const SourceTree& tree) {
  Checked checked;
  const auto contract = tree.find(std::string(kContractHeader));
  if (contract == tree.end()) {
    checked.faults.push_back("the widget contract's header is not in the tree");
    return checked;
  }
  const std::set<std::string> operations = contract_operations(contract->second);
  for (const auto& [file, content] : tree) {
    if (!is_pane_header(file)) continue;
    ++checked.panes;
    const std::vector<std::string> lines = lines_of(content);
    std::vector<std::size_t> marks;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (trimmed(lines[i]) == kMark) marks.push_back(i);
    }
    // Zero or several marks give one fault, and that pane's overrides are not checked, since there
    // is no single group to hold them to.
    if (marks.size() != 1) {
      checked.faults.push_back(file + ": " + std::to_string(marks.size()) + " marks \"" +
                               std::string(kMark) + "\", not one");
      continue;
    }
    // `end` is the first line that closes the group, so the group holds the lines strictly between
    // marks[0] and end.
    std::size_t end = marks[0] + 1;
    while (end < lines.size() && !ends_group(lines[end])) ++end;
    for (const auto& [name, line] : overrides_of(content)) {
      if (!operations.contains(name) || (line > marks[0] && line < end)) continue;
      checked.faults.push_back(file + ":" + std::to_string(line + 1) + ": " + name +
                               " overrides the widget contract outside its mark's group");
    }
  }
  return checked;
}

// Joins the faults one per line for a test's failure message.
std::string all(const std::vector<std::string>& faults) {
  std::string text;
  for (const std::string& fault : faults) text += fault + "\n";
  return text;
}

TEST(PaneContractMark, EveryPaneMarksItsWidgetContractOverrides) {
  const Checked checked = check_marks(read_tree(KALU_SOURCE_ROOT));
  // The panes were found: the marks are checked over real headers.
  EXPECT_GE(checked.panes, 19U);
  EXPECT_TRUE(checked.faults.empty()) << all(checked.faults);
}

TEST(PaneContractMark, AnUnmarkedOrStrayOverrideIsNamed) {
  const std::string contract =
      "class Widget {\n public:\n  virtual ~Widget();\n"
      "  virtual std::string_view type_name() const = 0;\n"
      "  virtual void sync(Document& document) {}\n"
      "  virtual NodeId build_layout(LayoutTree& tree,\n"
      "                              NodeRegistry& registry) = 0;\n};\n";
  const auto tree_with = [&](std::string pane) {
    return SourceTree{{std::string(kContractHeader), contract},
                      {"apps/settings/src/panes/foo/foo_pane.h", std::move(pane)},
                      // Not a pane's header: its overrides are not asked about.
                      {"apps/settings/src/panes/foo/page.h",
                       "struct Page : Widget {\n  void sync(Document& d) override;\n};\n"}};
  };
  // ~FooPane and reload stand before the mark but give no fault: the destructor is skipped, and
  // reload is no contract operation.
  const std::string marked =
      "class FooPane : public lib::PagePane {\n public:\n  ~FooPane() override;\n"
      "  bool reload() override;\n\n  // ---- The widget contract ----\n"
      "  std::string_view type_name() const override { return kTypeName; }\n"
      "  NodeId build_layout(LayoutTree& tree,\n"
      "                      NodeRegistry& registry) override;\n";
  const struct {
    std::string_view what;
    std::string pane;
    // A case passes when the one fault contains this text as a substring.
    std::string_view fault;  // empty: none
  } cases[] = {
      {"marked", marked + "  void sync(Document& document) override;\n};\n", ""},
      {"after the group", marked + "\n private:\n  void sync(Document& document) override;\n};\n",
       "foo_pane.h:12: sync overrides"},
      {"unmarked",
       "class FooPane : public lib::PagePane {\n public:\n"
       "  void sync(Document& document) override;\n};\n",
       "0 marks"},
      {"marked twice", marked + "  // ---- The widget contract ----\n};\n", "2 marks"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Checked checked = check_marks(tree_with(c.pane));
    // page.h is no pane header, so each case counts exactly one pane.
    EXPECT_EQ(checked.panes, 1U);
    if (c.fault.empty()) {
      EXPECT_TRUE(checked.faults.empty()) << all(checked.faults);
    } else {
      // ASSERT stops the case here, so faults[0] below is never read from an empty list.
      ASSERT_EQ(checked.faults.size(), 1U) << all(checked.faults);
      EXPECT_NE(checked.faults[0].find(c.fault), std::string::npos) << checked.faults[0];
    }
  }
}

}  // namespace
}  // namespace check_layers
