/*
 * Tests raw_readers, which reports source batches whose compiled objects open files or parse JSON
 * by their own means. One test runs it over every unit of the real build that compiled_units finds
 * and expects no violations. The other tests use Scratch to compile small sources with the build's
 * compiler into a temporary directory. They pair each object with chosen source paths in a
 * CompiledUnit and check which uses are reported, which paths are exempt, and what describe names.
 * Each case depends on the object being built first, so a failed compile stops it.
 */
#include "readers.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace check_layers {
namespace {

namespace fs = std::filesystem;

// Newline-separated descriptions, used only as failure messages.
std::string describe_each(const std::vector<Violation>& violations) {
  std::string text;
  for (const auto& v : violations) text += describe(v) + "\n";
  return text;
}

TEST(ReaderWall, TheProductOpensFilesAndReadsJsonOnlyThroughItsReaders) {
  const auto units = compiled_units(KALU_BUILD_ROOT, KALU_SOURCE_ROOT);
  ASSERT_TRUE(units) << units.error();
  // The build was found and its batches were opened: the wall reads real
  // objects, not nothing.
  const auto compiles = [&](std::string_view source) {
    // A source counts as compiled when any unit's source list holds it exactly.
    return std::any_of(units->begin(), units->end(), [&](const CompiledUnit& unit) {
      return std::find(unit.sources.begin(), unit.sources.end(), source) != unit.sources.end();
    });
  };
  ASSERT_TRUE(compiles("platform/safe_write/src/read.cpp"));
  ASSERT_TRUE(compiles("apps/settings/src/main.cpp"));
  // Only reached once the two asserts above have shown that the units cover both a safe_write
  // source and an app source.
  const auto readers = raw_readers(*units);
  EXPECT_TRUE(readers.empty()) << describe_each(readers);
}

// Compiles scratch sources with the build's compiler, as the build compiles
// the product's.
class Scratch {
 public:
  Scratch() {
    // Scratch files go to TMPDIR when it is set and non-empty, else to /tmp.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kalu-reader-wall-XXXXXX";
    // mkdtemp rewrites the trailing XXXXXX of `pattern` in place, which is why its data is passed
    // and then stored. Without a directory nothing can be compiled, so the process aborts.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
  }
  ~Scratch() {
    // The error is swallowed so that the destructor cannot throw.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // The object compiled from `text`; empty when it does not compile.
  fs::path compile(const std::string& name, const std::string& text) const {
    // The object's name follows the case name, so cases with distinct names never overwrite each
    // other's files in the shared directory.
    const fs::path source = dir_ / (name + ".cpp");
    const fs::path object = dir_ / (name + ".o");
    // The temporary stream is flushed and closed at the end of this statement, before the compiler
    // reads the file.
    std::ofstream(source) << text;
    const std::string command = fmt::format("'{}' -std=c++23 -O1 -c '{}' -o '{}'",
                                            KALU_CXX_COMPILER, source.string(), object.string());
    // Any nonzero status from the shell gives an empty path, which the tests assert against.
    if (std::system(command.c_str()) != 0) return {};
    return object;
  }

 private:
  fs::path dir_;
};

// A product source: scratch objects claimed by it are held to the wall, and its path leads each
// message.
constexpr std::string_view kProductFile = "platform/relay/src/config.cpp";

// Each reader of its own, however it is written, fails the wall; the
// openers safe_write names, and descriptors that are no file, pass.
TEST(ReaderWall, AnObjectThatReadsByItsOwnMeansFailsIt) {
  const struct {
    std::string name;
    std::string text;
    std::vector<std::string> uses;  // empty: passes
  } cases[] = {
      {"two_lines",
       "#include <fcntl.h>\n"
       "int reads(const char* path) {\n"
       "  return ::open(path,\n"
       "                O_RDONLY);\n"
       "}\n",
       {"open"}},
      {"bare_open",
       "#include <fcntl.h>\n"
       "int reads(const char* path) { return open(path, O_RDONLY | O_CLOEXEC); }\n",
       {"open"}},
      {"streams",
       "#include <fcntl.h>\n#include <cstdio>\n#include <fstream>\n#include <string>\n"
       "std::string a(const char* p) { std::ifstream in(p); std::string s; in >> s; return s; }\n"
       "std::FILE* b(const char* p) { return std::fopen(p, \"r\"); }\n"
       "int c(int dir, const char* n) { return openat(dir, n, O_RDONLY); }\n"
       "bool d(const char* p) { std::fstream f(p); return f.good(); }\n",
       {"openat", "fopen", "std::ifstream", "std::fstream"}},
      {"json",
       "#include <nlohmann/json.hpp>\n#include <string>\n"
       "nlohmann::ordered_json a(const std::string& t) {\n"
       "  return nlohmann::ordered_json::parse(t, nullptr, false);\n"
       "}\n",
       {"the JSON library's parse"}},
      {"named_openers",
       "#include <sys/socket.h>\n#include <unistd.h>\n#include <sstream>\n#include <string>\n"
       "namespace safe_write {\n"
       "struct Fd { int fd; };\n"
       "Fd open_directory(const char* path);\n"
       "Fd open_null_input();\n"
       "}\n"
       "int a(const char* p) { return safe_write::open_directory(p).fd; }\n"
       "int b() { return safe_write::open_null_input().fd; }\n"
       "long c(int fd, char* buffer) { return ::read(fd, buffer, 16); }\n"
       "int d() { return ::socket(AF_UNIX, SOCK_STREAM, 0); }\n"
       "std::string e(int n) { std::ostringstream out; out << n; return out.str(); }\n",
       {}},
  };
  // One directory serves all cases and is removed when the test ends.
  Scratch scratch;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path object = scratch.compile(c.name, c.text);
    ASSERT_FALSE(object.empty());
    const CompiledUnit unit{object, {std::string(kProductFile)}};
    const auto readers = raw_readers({&unit, 1});
    if (c.uses.empty()) {
      EXPECT_TRUE(readers.empty()) << describe_each(readers);
      continue;
    }
    // A unit yields one violation however many uses it holds; the "streams" case lists four uses
    // in that single message.
    ASSERT_EQ(readers.size(), 1u) << describe_each(readers);
    const std::string message = describe(readers[0]);
    // The message starts with the unit's source path and a space.
    EXPECT_TRUE(message.starts_with(std::string(kProductFile) + " ")) << message;
    for (const auto& use : c.uses) {
      EXPECT_NE(message.find(use), std::string::npos) << use << " in " << message;
    }
  }
}

// The same object passes where it is no part of the product, and fails in a
// batch that holds one file of the product.
TEST(ReaderWall, OnlyTheProductIsHeldToIt) {
  Scratch scratch;
  // Compiled once and claimed by different sources in each case, so only the source paths decide
  // the outcome.
  const fs::path object = scratch.compile(
      "reader", "#include <fcntl.h>\nint r(const char* p) { return open(p, 0); }\n");
  ASSERT_FALSE(object.empty());
  const struct {
    std::vector<std::string> sources;
    bool passes;
  } cases[] = {
      {{"platform/safe_write/src/read.cpp"}, true},
      {{"platform/relay/tests/config_test.cpp"}, true},
      {{"platform/relay/testing/fixture.cpp"}, true},
      {{"platform/relay/bench/config_bench.cpp"}, true},
      {{"tools/check_layers/readers.cpp"}, true},
      {{"tools/simdev/main.cpp"}, false},
      {{"apps/settings/src/lib/run.cpp"}, false},
      {{"platform/relay/src/a.cpp", "platform/relay/src/config.cpp"}, false},
  };
  for (const auto& c : cases) {
    // Each case is traced by the last source of its batch.
    SCOPED_TRACE(c.sources.back());
    const CompiledUnit unit{object, c.sources};
    const auto readers = raw_readers({&unit, 1});
    EXPECT_EQ(readers.empty(), c.passes) << describe_each(readers);
    if (c.sources.size() > 1 && !readers.empty()) {
      // A batch is named with every file in it.
      for (const auto& source : c.sources) {
        EXPECT_NE(describe(readers[0]).find(source), std::string::npos);
      }
    }
  }
  // An object the build has not made is no pass.
  const CompiledUnit missing{object.parent_path() / "never_built.o", {std::string(kProductFile)}};
  // An object that is not there counts as one violation.
  EXPECT_EQ(raw_readers({&missing, 1}).size(), 1u);
}

}  // namespace
}  // namespace check_layers
