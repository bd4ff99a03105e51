/*
 * Tests ResourceKind parsing and labels, AppCandidate matching, saving the personal list of
 * defaults, and resolving defaults across personal and system lists. File-based tests each run in
 * a fresh temporary folder, made with mkdtemp and removed in TearDown. put writes files below that
 * folder, creating folders as needed, and read returns a file's bytes. Lists are compared byte for
 * byte, so the tests show that untouched lines, their order and comment lines all survive a save.
 */
#include "desktop_rules/default_apps.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using desktop_rules::AppCandidate;
using desktop_rules::DefaultAppResolver;
using desktop_rules::MimeDatabase;
using desktop_rules::PersonalDefaults;
using desktop_rules::ResourceKind;

// value() throws if the text is refused, so these helpers are only for inputs the cases expect to
// be valid.
ResourceKind mime(std::string_view type) { return ResourceKind::from_mime(type).value(); }
ResourceKind scheme(std::string_view name) { return ResourceKind::from_scheme(name).value(); }

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so the template must be a writable array.
    char tmpl[] = "/tmp/desktop_rules_test.XXXXXX";
    root_ = ::mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(root_); }
  // relative is joined to root_, and its parent folders are created first.
  void put(const fs::path& relative, const std::string& text) {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative, std::ios::binary) << text;
  }
  std::string read(const fs::path& relative) {
    std::ifstream in(root_ / relative, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  fs::path root_;
};

TEST(ResourceKindTest, KeysHaveOneColonAndOneFormPerKind) {
  // Each row pairs an input with its expected key, or with nullopt where the input must be
  // refused. Uppercase is folded and a scheme-handler type becomes a scheme kind. Colons, missing
  // or extra parts, a leading dot, wildcards and spaces are refused.
  const std::pair<std::string_view, std::optional<std::string>> mimes[] = {
      {"text/plain", "mime:text/plain"},
      {"Text/Plain", "mime:text/plain"},
      {"application/vnd.oasis.opendocument.text", "mime:application/vnd.oasis.opendocument.text"},
      {"image/svg+xml", "mime:image/svg+xml"},
      {"x-scheme-handler/HTTPS", "scheme:https"},
      {"text/plain:x", std::nullopt},
      {"text", std::nullopt},
      {"text/", std::nullopt},
      {"text/a/b", std::nullopt},
      {"../x", std::nullopt},
      {"text/.hidden", std::nullopt},
      {"image/*", std::nullopt},
      {"text/pla in", std::nullopt},
  };
  for (const auto& [text, key] : mimes) {
    const auto kind = ResourceKind::from_mime(text);
    EXPECT_EQ(kind ? std::optional(kind->key()) : std::nullopt, key) << text;
  }
  // A scheme must start with a letter and may then hold '+', '-' and '.'; a colon or empty text is
  // refused.
  const std::pair<std::string_view, std::optional<std::string>> schemes[] = {
      {"https", "scheme:https"},
      {"Web+Cal", "scheme:web+cal"},
      {"svn+ssh.x-y", "scheme:svn+ssh.x-y"},
      {"1abc", std::nullopt},
      {"a:b", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, key] : schemes) {
    const auto kind = ResourceKind::from_scheme(text);
    EXPECT_EQ(kind ? std::optional(kind->key()) : std::nullopt, key) << text;
  }

  EXPECT_EQ(ResourceKind::parse("mime:text/plain"), mime("text/plain"));
  EXPECT_EQ(ResourceKind::parse("scheme:mailto"), scheme("mailto"));
  // The scheme-handler form under the mime prefix would be a second key for a scheme kind, so it
  // does not parse.
  EXPECT_EQ(ResourceKind::parse("mime:x-scheme-handler/mailto"), std::nullopt);
  EXPECT_EQ(ResourceKind::parse("ext:txt"), std::nullopt);
  EXPECT_EQ(mime("text/plain").mime(), "text/plain");
  EXPECT_EQ(mime("text/plain").scheme(), std::nullopt);
  EXPECT_EQ(scheme("mailto").scheme(), "mailto");
  EXPECT_EQ(scheme("mailto").mimeapps_key(), "x-scheme-handler/mailto");
  EXPECT_EQ(mime("text/plain").mimeapps_key(), "text/plain");
  // Checks that mime kinds sort before scheme kinds.
  EXPECT_LT(mime("text/plain"), scheme("http"));
}

TEST_F(TempDir, DisplayLabelsComeFromTheMimeDatabase) {
  // The home folder's file puts a translated comment first; the untranslated one must still be
  // chosen, and capitalised.
  put("home/mime/text/plain.xml",
      R"(<?xml version="1.0" encoding="utf-8"?>
<mime-type xmlns="http://www.freedesktop.org/standards/shared-mime-info" type="text/plain">
  <comment xml:lang="de">Textdokument</comment>
  <comment>plain text document</comment>
</mime-type>)");
  put("system/mime/text/plain.xml",
      R"(<mime-type type="text/plain"><comment>system comment</comment></mime-type>)");
  put("system/mime/text/markdown.xml",
      R"(<mime-type type="text/markdown"><comment>Markdown document</comment></mime-type>)");
  // The second line maps a type to itself, which must not yield a comment through the alias.
  put("system/mime/aliases", "text/x-markdown text/markdown\ntext/x-loop text/x-loop\n");
  // XML that does not parse counts as no comment, and since this file exists, later folders are
  // not read for this type.
  put("system/mime/image/broken.xml", "<mime-type><comment>unclosed");
  // Home comes before system, so the home file for text/plain wins.
  const MimeDatabase database({root_ / "home/mime", root_ / "system/mime"});

  const std::pair<ResourceKind, std::string> cases[] = {
      {mime("text/plain"), "Plain text document"},  // the first folder wins
      {mime("text/markdown"), "Markdown document"},
      {mime("text/x-markdown"), "Markdown document"},  // through the alias
      // No comment: words for the major type, and the subtype.
      {mime("text/x-loop"), "Text file (x-loop)"},
      {mime("image/broken"), "Image (broken)"},
      {mime("application/x-unknown"), "Application data (x-unknown)"},
      {mime("chemical/x-pdb"), "chemical/x-pdb"},
      {scheme("https"), "https links"},
  };
  for (const auto& [kind, label] : cases) {
    EXPECT_EQ(kind.display_label(database), label) << kind.key();
  }
  // Kept once read: a changed file is not read again by the same database.
  put("system/mime/text/markdown.xml", "<mime-type><comment>changed</comment></mime-type>");
  EXPECT_EQ(mime("text/markdown").display_label(database), "Markdown document");
}

TEST(AppCandidateTest, LabelsAndHandledKinds) {
  // The fields are id, display name and handled kinds; label() shows the name first, then the id.
  const AppCandidate editor{"org.example.Editor", "Editor", {mime("text/plain"), scheme("ssh")}};
  EXPECT_EQ(editor.label(), "Editor — org.example.Editor");
  EXPECT_TRUE(editor.handles(mime("text/plain")));
  // A scheme given in its MIME-like spelling matches the scheme kind.
  EXPECT_TRUE(editor.handles(*ResourceKind::from_mime("x-scheme-handler/ssh")));
  EXPECT_FALSE(editor.handles(mime("text/markdown")));
}

class Defaults : public TempDir {
 protected:
  // "bad;id" is an offered candidate, so its refusal in set can come only from the character
  // check.
  const std::vector<AppCandidate> candidates_{
      {"org.example.Editor", "Editor", {mime("text/plain"), mime("text/markdown")}},
      {"org.example.Writer", "Writer", {mime("text/plain")}},
      {"org.example.Browser", "Browser", {scheme("https")}},
      {"bad;id", "Bad", {mime("text/plain")}},
  };
};

TEST_F(Defaults, SaveChangesOnlyTheChosenKindsAndKeepsTheRestOfTheFile) {
  // Groups before and after the default group, and a comment line, must all survive the save
  // unchanged.
  put("conf/mimeapps.list",
      "# written by hand\n"
      "[Added Associations]\n"
      "text/plain=org.example.Writer.desktop;\n"
      "[Default Applications]\n"
      "text/plain=org.example.Writer.desktop;org.example.Editor.desktop;\n"
      "image/png=viewer.desktop\n"
      "[Removed Associations]\n"
      "text/markdown=org.example.Writer.desktop;\n");
  ::chmod((root_ / "conf/mimeapps.list").c_str(), 0640);
  auto defaults = PersonalDefaults::load_at(root_ / "conf/mimeapps.list").value();
  // The first id of the list is returned.
  EXPECT_EQ(defaults.get(mime("text/plain")), "org.example.Writer");
  // The removed associations are not read as a default, so text/markdown has none.
  EXPECT_EQ(defaults.get(mime("text/markdown")), std::nullopt);

  // Replaces the two-entry list with one entry; the https key does not exist yet and is added.
  ASSERT_TRUE(defaults.set(mime("text/plain"), "org.example.Editor", candidates_));
  ASSERT_TRUE(defaults.set(scheme("https"), "org.example.Browser", candidates_));
  EXPECT_EQ(defaults.get(mime("text/plain")), "org.example.Editor");
  // Another program changes the file before the save: its change stays.
  put("conf/mimeapps.list", read("conf/mimeapps.list") + "[Other]\nadded=meanwhile\n");
  // The save applies only the recorded changes to the file as it is now, so the appended group
  // stays.
  ASSERT_TRUE(defaults.save_at(root_ / "conf/mimeapps.list"));
  EXPECT_EQ(read("conf/mimeapps.list"),
            "# written by hand\n"
            "[Added Associations]\n"
            "text/plain=org.example.Writer.desktop;\n"
            "[Default Applications]\n"
            "text/plain=org.example.Editor.desktop\n"
            "image/png=viewer.desktop\n"
            "x-scheme-handler/https=org.example.Browser.desktop\n"
            "[Removed Associations]\n"
            "text/markdown=org.example.Writer.desktop;\n"
            "[Other]\n"
            "added=meanwhile\n");
  // Also checks that the rewrite keeps the file's permission bits.
  EXPECT_EQ(fs::status(root_ / "conf/mimeapps.list").permissions() & fs::perms::all,
            fs::perms(0640));
  // A fresh load finds the saved scheme entry under its x-scheme-handler key.
  const auto reread = PersonalDefaults::load_at(root_ / "conf/mimeapps.list").value();
  EXPECT_EQ(reread.get(scheme("https")), "org.example.Browser");
}

TEST_F(Defaults, RefusedChoicesChangeNothingAndAnEmptySaveWritesNothing) {
  // A file that does not exist loads as an empty list.
  auto defaults = PersonalDefaults::load_at(root_ / "new/mimeapps.list").value();
  // Writer does not declare text/markdown, Missing is not offered, and "bad;id" cannot be stored;
  // none of these records a change.
  EXPECT_FALSE(defaults.set(mime("text/markdown"), "org.example.Writer", candidates_));
  EXPECT_FALSE(defaults.set(mime("text/plain"), "org.example.Missing", candidates_));
  EXPECT_FALSE(defaults.set(mime("text/plain"), "bad;id", candidates_));
  // With no recorded change, the save succeeds without creating the folder or the file.
  ASSERT_TRUE(defaults.save_at(root_ / "new/mimeapps.list"));
  EXPECT_FALSE(fs::exists(root_ / "new"));

  ASSERT_TRUE(defaults.set(mime("text/markdown"), "org.example.Editor", candidates_));
  ASSERT_TRUE(defaults.save_at(root_ / "new/mimeapps.list"));
  // The new file holds only the default group, with the one chosen entry.
  EXPECT_EQ(read("new/mimeapps.list"),
            "[Default Applications]\ntext/markdown=org.example.Editor.desktop\n");

  // A folder where the list should be makes load fail rather than read as empty.
  fs::create_directories(root_ / "dir/mimeapps.list");
  EXPECT_FALSE(PersonalDefaults::load_at(root_ / "dir/mimeapps.list").has_value());
}

// A list linked in from elsewhere is written through while it reads as a
// list; a link to a file that is no list (a system file) is left alone, as is
// the file, whoever owns it.
TEST_F(Defaults, ALinkIsWrittenThroughOnlyToAFileThatReadsAsAList) {
  ::setenv("XDG_CONFIG_HOME", (root_ / "conf").c_str(), 1);
  // The real list lies in a subfolder, and the link to it is relative.
  put("conf/dotfiles/mimeapps.list", "[Default Applications]\nimage/png=viewer.desktop\n");
  fs::create_symlink("dotfiles/mimeapps.list", root_ / "conf/mimeapps.list");
  auto defaults = PersonalDefaults::load_at(root_ / "conf/mimeapps.list").value();
  ASSERT_TRUE(defaults.set(mime("text/plain"), "org.example.Editor", candidates_));
  ASSERT_TRUE(defaults.save_at(root_ / "conf/mimeapps.list"));
  // The link itself stays a link, and the new entry lands in its target.
  EXPECT_TRUE(fs::is_symlink(root_ / "conf/mimeapps.list"));
  EXPECT_EQ(read("conf/dotfiles/mimeapps.list"),
            "[Default Applications]\nimage/png=viewer.desktop\n"
            "text/plain=org.example.Editor.desktop\n");

  // Content that does not parse as a list; the save must refuse and leave it byte for byte.
  const std::string shadow = "root:$6$salt$hash:19000:0:99999:7:::\n";
  put("conf/shadow", shadow);
  fs::remove(root_ / "conf/mimeapps.list");
  fs::create_symlink(root_ / "conf/shadow", root_ / "conf/mimeapps.list");
  // A new change is needed because the successful save above cleared the earlier one.
  ASSERT_TRUE(defaults.set(mime("text/plain"), "org.example.Writer", candidates_));
  auto refused = defaults.save_at(root_ / "conf/mimeapps.list");
  ASSERT_FALSE(refused);
  // The refusal must name its reason.
  EXPECT_NE(refused.error().find("holds no list of default applications"), std::string::npos)
      << refused.error();
  EXPECT_EQ(read("conf/shadow"), shadow);
  ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(Defaults, ResolverTakesThePersonalChoiceThenTheSystemFilesInOrder) {
  put("etc/mimeapps.list",
      "[Default Applications]\ntext/plain=gone.desktop;org.example.Writer.desktop\n");
  put("share/applications/mimeapps.list",
      "[Default Applications]\ntext/plain=org.example.Editor.desktop\n"
      "text/markdown=org.example.Writer.desktop;org.example.Editor.desktop\n");
  // "missing" does not exist; it must neither fail construction nor hide the lists after it.
  const DefaultAppResolver resolver(
      {root_ / "etc/mimeapps.list", root_ / "missing", root_ / "share/applications/mimeapps.list"});
  // The personal list chooses an app for https that no candidate offers.
  put("personal",
      "[Default Applications]\ntext/plain=org.example.Editor.desktop\n"
      "x-scheme-handler/https=uninstalled.desktop\n");
  const auto personal = PersonalDefaults::load_at(root_ / "personal").value();
  // A list from a path that does not exist, so it holds no personal choices.
  const auto none = PersonalDefaults::load_at(root_ / "nothing").value();

  // personal is a reference, so each case points at one of the two loaded lists.
  struct Case {
    ResourceKind kind;
    const PersonalDefaults& personal;
    std::optional<std::string> app;
  };
  // An installed personal choice wins. Without one, the system files are tried in order, skipping
  // ids that no candidate offers or whose app does not declare the kind. A kind that nobody
  // handles gives nullopt.
  const Case cases[] = {
      {mime("text/plain"), personal, "org.example.Editor"},
      {mime("text/plain"), none, "org.example.Writer"},     // the first file's usable entry
      {mime("text/markdown"), none, "org.example.Editor"},  // Writer does not declare it
      {scheme("https"), personal, std::nullopt},            // not installed, no system default
      {mime("image/png"), none, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolver.resolve(candidates_, c.kind, c.personal), c.app) << c.kind.key();
  }
}

}  // namespace
