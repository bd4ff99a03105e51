#include "safe_write/file_stamp.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;

void put(const fs::path& path, const std::string& text, std::ios::openmode mode = {}) {
  std::ofstream(path, std::ios::binary | std::ios::out | mode) << text;
}

// Each case changes a file between two stamps; the stamps must tell whether
// it is another version of the file.
TEST(FileStampTest, TellsAnotherVersionOfTheFile) {
  char tmpl[] = "/tmp/file_stamp_test.XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  const fs::path file = dir / "file";

  struct Case {
    const char* name;
    std::function<void()> change;
    bool same;
  };
  const Case cases[] = {
      {"left alone", [] {}, true},
      {"read again",
       [&] {
         std::ifstream in(file);
         std::string text;
         in >> text;
       },
       true},
      // The same bytes and times in another file. The new file is written
      // before the old one goes, and the old one is still open, so its inode
      // cannot be handed back out.
      {"replaced by rename",
       [&] {
         put(dir / "next", "abcdef");
         fs::last_write_time(dir / "next", fs::last_write_time(file));
         fs::rename(dir / "next", file);
       },
       false},
      {"touched",
       [&] {
         fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::minutes(5));
       },
       false},
      {"grown", [&] { put(file, "g", std::ios::app); }, false},
      {"written in place, same size",
       [&] { put(file, "ABCDEF", std::ios::in); },  // in and out: no truncation
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put(file, "abcdef");
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::minutes(7));
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const auto before = safe_write::stamp_at(file);
    ASSERT_TRUE(before.has_value());
    // The open file and its path give the one stamp.
    EXPECT_EQ(safe_write::stamp_of(fd), before);
    c.change();
    const auto after = safe_write::stamp_at(file);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(*after == *before, c.same);
    ::close(fd);
  }

  EXPECT_EQ(safe_write::stamp_at(dir / "missing"), std::nullopt);
  EXPECT_EQ(safe_write::stamp_of(-1), std::nullopt);
  fs::remove_all(dir);
}

}  // namespace
