/*
 * Tests the reader of the workspace state file and the privacy overview built from it.
 * read_tree_view parses state text into a TreeView of workspaces and their capability grants, and
 * one bad grant fails the whole read. load_tree_view and load_workspace_access_record read from a
 * path; the second also requires a workspaces member and refuses whatever is in the file's place
 * that is not a regular, bounded, shallow document. workspace_access_overview takes either Result
 * and gives the page's state, summary and grants grouped by workspace and app. The helpers build
 * state texts from grant fragments, so each case varies one field.
 */
#include "stored/grants.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "safe_write/bad_files.h"

namespace settings::stored {
namespace {

using ::testing::HasSubstr;

// A state file with one workspace holding `grants` (JSON texts).
std::string state_with(const std::vector<std::string>& grants) {
  // One workspace named "Home" beside an unrelated top-level "other" key, so every test that uses
  // it also checks that unknown top-level keys are skipped. For grants {a, b} the text ends
  // "[a,b]}]}"; the comma goes only before the second and later items.
  std::string text = R"({"other": 1, "workspaces": [{"name": "Home", "capabilities": [)";
  for (size_t i = 0; i < grants.size(); ++i) text += (i ? "," : "") + grants[i];
  return text + "]}]}";
}

// The caller asserts that the read succeeded first; at() then throws rather than reading past the
// end when the first workspace or its first grant is missing.
const CapOverride& only_grant(const kalu_ui::Result<TreeView>& tree) {
  return tree->workspaces.at(0).capabilities.at(0);
}

// The four members that every grant must carry: subject, scope, effect and verb. Tests wrap it in
// braces and append keys to it to vary one field.
constexpr const char* kBase = R"("subject": {"Principal": {"App": "org.example.Notes"}},
    "scope": {"FsPath": "/home/u/Notes"}, "effect": "Grant", "verb": "Write")";

TEST(ReadTreeView, TopLevelAndWorkspacesSkipUnknownKeysAndDefaultMissingOnes) {
  // Each text gives zero workspaces: no "workspaces" key, unknown keys such as "version" and
  // "peers", and the two array forms. "[[]]" holds an empty workspace list in the first position,
  // while "[]" holds none, as the record test below shows.
  for (const char* text :
       {R"({"workspaces": []})", "{}", R"({"version": 3, "peers": [1, {}]})", "[]", "[[]]"}) {
    auto tree = read_tree_view(text);
    ASSERT_TRUE(tree) << text << ": " << tree.error();
    EXPECT_TRUE(tree->workspaces.empty());
  }
  // A workspace without "name" gets an empty name and no capabilities. An unknown workspace key
  // such as "colour" is skipped rather than failing the read.
  auto tree = read_tree_view(R"({"workspaces": [{"id": 7}, {"name": "Work", "colour": "red"}]})");
  ASSERT_TRUE(tree) << tree.error();
  ASSERT_EQ(tree->workspaces.size(), 2u);
  EXPECT_EQ(tree->workspaces[0].name, "");
  EXPECT_TRUE(tree->workspaces[0].capabilities.empty());
  EXPECT_EQ(tree->workspaces[1].name, "Work");
}

// With only the four required keys, id is empty, expiry is NeverExpires and granted_by is absent.
TEST(ReadTreeView, GrantWithOnlyTheFourRequiredKeysTakesDefaults) {
  auto tree = read_tree_view(state_with({std::string("{") + kBase + "}"}));
  ASSERT_TRUE(tree) << tree.error();
  const CapOverride& grant = only_grant(tree);
  EXPECT_EQ(grant.id, "");
  EXPECT_TRUE(std::holds_alternative<NeverExpires>(grant.expiry));
  EXPECT_FALSE(grant.granted_by.has_value());
  EXPECT_EQ(grant.effect, Effect::Grant);
  EXPECT_EQ(grant.verb, Verb::Write);
  EXPECT_EQ(grant.scope.kind(), ScopeKind::FsPath);
  EXPECT_EQ(*grant.scope.text(), "/home/u/Notes");
  const auto& subject = std::get<PrincipalSubject>(grant.subject);
  EXPECT_EQ(subject.principal.kind(), PrincipalKind::App);
  EXPECT_EQ(subject.principal.id(), "org.example.Notes");
}

TEST(ReadTreeView, ReadsEveryFormOfAGrant) {
  std::string key = "[" + std::string(31, '1') + "]";
  // The user key is 32 numbers, a 0 and then thirty-one 255s, so checking key[31] shows that
  // values up to 255 read. The bad list below shows that a 31-number key fails.
  key = "[";
  for (int i = 0; i < 32; ++i) key += (i ? ",255" : "0");
  key += "]";
  // Each case pairs one grant's JSON with checks on the parsed CapOverride. A plain function
  // pointer is enough because none of the lambdas captures anything.
  struct Case {
    std::string grant;
    void (*check)(const CapOverride&);
  };
  // The first two cases show that a scope written as the string "Workspace" and as {"Workspace":
  // null} read alike. An AtUnix of 0 is accepted, and a null granted_by is absent.
  const std::vector<Case> cases = {
      {R"({"subject": {"Role": "Editor"}, "scope": "Workspace", "effect": "Restrict",
           "verb": "Read", "id": "g1", "expiry": {"AtUnix": 0}, "granted_by": null})",
       [](const CapOverride& g) {
         EXPECT_EQ(std::get<RoleSubject>(g.subject).role, Role::Editor);
         EXPECT_EQ(g.scope.kind(), ScopeKind::Workspace);
         EXPECT_EQ(std::get<ExpiresAt>(g.expiry).unix_secs, 0u);
         EXPECT_FALSE(g.granted_by);
         EXPECT_EQ(g.id, "g1");
       }},
      {R"({"subject": {"User": )" + key + R"(}, "scope": {"Workspace": null},
           "effect": "Grant", "verb": "Admin", "expiry": "EndOfSession",
           "granted_by": {"Person": "ana"}})",
       [](const CapOverride& g) {
         EXPECT_EQ(std::get<UserSubject>(g.subject).key[31], 255);
         EXPECT_EQ(g.scope.kind(), ScopeKind::Workspace);
         EXPECT_TRUE(std::holds_alternative<EndOfSession>(g.expiry));
         ASSERT_TRUE(g.granted_by);
         EXPECT_EQ(g.granted_by->kind(), PrincipalKind::Person);
         EXPECT_EQ(g.granted_by->id(), "ana");
       }},
      // The array form, the last three left off.
      {R"([{"Principal": {"Agent": "a"}}, {"Action": {"app": "mail", "action": "send"}},
           "Grant", "Invite"])",
       [](const CapOverride& g) {
         // In the array form, members are positional: subject, scope, effect and verb, then
         // optionally id, expiry and granted_by. An Action scope reads from an object with "app"
         // and "action", or from a two-element array.
         EXPECT_EQ(std::get<ActionScope>(g.scope).action.action, "send");
         EXPECT_TRUE(std::holds_alternative<NeverExpires>(g.expiry));
       }},
      {R"([{"Principal": {"Token": "t"}}, {"Action": ["mail", "send"]}, "Grant", "Read",
           "id", "AfterUse", {"Room": "r"}])",
       [](const CapOverride& g) {
         EXPECT_EQ(std::get<ActionScope>(g.scope).action.app, "mail");
         EXPECT_TRUE(std::holds_alternative<AfterUse>(g.expiry));
         EXPECT_EQ(g.granted_by->kind(), PrincipalKind::Room);
       }},
      {R"({"subject": {"Principal": {"App": "x"}}, "effect": "Grant", "verb": "Comment",
           "scope": {"ResourceInstance": "67e55044-10b1-426f-9247-bb680e5fe0c8"}})",
       [](const CapOverride& g) { EXPECT_EQ(g.scope.kind(), ScopeKind::ResourceInstance); }},
      {R"({"subject": {"Principal": {"App": "x"}}, "effect": "Grant", "verb": "Read",
           "scope": {"ResourceType": "ChatLog"}})",
       [](const CapOverride& g) {
         // A ResourceType scope names an artifact kind by its variant name.
         EXPECT_EQ(std::get<ResourceTypeScope>(g.scope).kind, ArtifactKind::ChatLog);
       }},
  };
  // Each grant is placed alone in the Home workspace, so only_grant reaches it.
  for (const Case& c : cases) {
    auto tree = read_tree_view(state_with({c.grant}));
    ASSERT_TRUE(tree) << c.grant << "\n" << tree.error();
    c.check(only_grant(tree));
  }
}

TEST(ReadTreeView, OneBadGrantFailsTheWholeFile) {
  std::string short_key = "[";
  for (int i = 0; i < 31; ++i) short_key += (i ? ",1" : "1");
  short_key += "]";
  const std::string good = std::string("{") + kBase + "}";
  // Each entry breaks one rule. They are an unknown grant key, an AtUnix expiry as a bare string
  // or a negative number, a bare-string subject, a 31-number user key, and a ResourceInstance that
  // is not a UUID. Then come a lowercase effect, a missing effect, an Action without "action" or
  // with an extra key, a one-element array, and a bare-string granted_by.
  const std::vector<std::string> bad = {
      std::string("{") + kBase + R"(, "note": "extra key")" + "}",
      std::string("{") + kBase + R"(, "expiry": "AtUnix")" + "}",
      std::string("{") + kBase + R"(, "expiry": {"AtUnix": -1})" + "}",
      R"({"subject": "Role", "scope": "Workspace", "effect": "Grant", "verb": "Read"})",
      R"({"subject": {"User": )" + short_key +
          R"(}, "scope": "Workspace", "effect": "Grant", "verb": "Read"})",
      R"({"subject": {"Role": "Editor"}, "scope": {"ResourceInstance": "not-a-uuid"},
          "effect": "Grant", "verb": "Read"})",
      R"({"subject": {"Role": "Editor"}, "scope": "Workspace", "effect": "grant", "verb": "Read"})",
      R"({"subject": {"Role": "Editor"}, "scope": "Workspace", "verb": "Read"})",
      R"({"subject": {"Role": "Editor"}, "scope": {"Action": {"app": "a"}}, "effect": "Grant",
          "verb": "Read"})",
      R"({"subject": {"Role": "Editor"}, "scope": {"Action": {"app": "a", "action": "b",
          "x": 1}}, "effect": "Grant", "verb": "Read"})",
      R"(["Workspace"])",
      R"({"subject": {"Role": "Editor"}, "scope": "Workspace", "effect": "Grant", "verb": "Read",
          "granted_by": "App"})",
  };
  // Every bad grant follows a good one, so the test only passes when the whole file fails, not
  // when the bad entry is merely dropped.
  for (const std::string& grant : bad) {
    auto tree = read_tree_view(state_with({good, grant}));
    EXPECT_FALSE(tree) << grant;
  }
  // The error names the offending key, here "note".
  EXPECT_THAT(read_tree_view(state_with({bad[0]})).error(), HasSubstr("note"));
}

// Each test gets its own directory, named from the process id and the test name, so concurrent
// runs and separate tests never share a state file. TearDown removes it with everything inside.
class LoadTreeView : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("kalu-grants-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path write(const std::string& text) {
    auto path = dir_ / "state.json";
    // Binary mode writes the bytes as given, so the \xff case below stays invalid UTF-8 on disk.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::filesystem::path dir_;
};

TEST_F(LoadTreeView, UnreadableRecordsGiveTheCouldNotLoadState) {
  // No path, a missing file, a byte that is not UTF-8 and a cut-off document each fail. The bad
  // byte sits in a key that no reader looks at, yet it still fails the file.
  const std::vector<kalu_ui::Result<TreeView>> failures = {
      load_tree_view(std::nullopt),
      load_tree_view(dir_ / "missing.json"),
      load_tree_view(write(R"({"skipped": "bad \xff byte"})")),
      load_tree_view(write("{\"workspaces\": ")),
  };
  for (const auto& failed : failures) {
    ASSERT_FALSE(failed);
    // The overview takes the failed Result itself, so the page shows Unavailable with this fixed
    // sentence instead of an empty grant list.
    auto overview = workspace_access_overview(failed);
    EXPECT_EQ(overview.state, WorkspaceAccessOverview::State::Unavailable);
    EXPECT_EQ(overview.summary,
              "Kalu could not load the current workspace access record, so it cannot verify "
              "whether any app has additional access.");
  }
  // A readable file holding one grant still loads, so the failures above come from their content
  // and not from the fixture.
  auto loaded = load_tree_view(write(state_with({std::string("{") + kBase + "}"})));
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->workspaces.at(0).name, "Home");
}

// The state file is read when the privacy page is built, on the UI thread:
// whatever is in its place is refused at once, with the reason.
TEST_F(LoadTreeView, WhatIsNoStateFileIsRefusedWithoutBlocking) {
  using safe_write::testing::BadFile;
  // The error fragment expected for each kind of bad file. kDeepJson is larger than the byte
  // bound, so the size check rejects it before its nesting is examined.
  const std::map<BadFile, std::string> reasons = {
      {BadFile::kFifo, "not a regular file (a FIFO)"},
      {BadFile::kDevZeroLink, "not a regular file (a device)"},
      {BadFile::kHuge, "larger than " + std::to_string(kMaxWorkspaceStateBytes) + " bytes"},
      {BadFile::kDirectory, "not a regular file (a directory)"},
      {BadFile::kNoPermission, "Permission denied"},
      {BadFile::kDanglingLink, "there is no such file"},
      // 200 KB: past the file's bound before its nesting is looked at.
      {BadFile::kDeepJson, "larger than " + std::to_string(kMaxWorkspaceStateBytes) + " bytes"},
  };
  for (const auto& bad : safe_write::testing::every_bad_file()) {
    SCOPED_TRACE(bad.name);
    const auto path = dir_ / "state.json";
    std::filesystem::remove_all(path);
    // Kinds that make_bad_file cannot create here are skipped rather than failed.
    if (!safe_write::testing::make_bad_file(path, bad.kind)) continue;
    const auto started = std::chrono::steady_clock::now();
    // Opening a FIFO with no writer blocks a plain read, so the five-second bound checks that such
    // a file is refused without waiting on it.
    auto record = load_workspace_access_record(path);
    ASSERT_FALSE(record);
    EXPECT_THAT(record.error(), HasSubstr(reasons.at(bad.kind)));
    EXPECT_EQ(workspace_access_overview(record).state, WorkspaceAccessOverview::State::Unavailable);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    std::error_code ec;  // a mode-000 file must go with the folder
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
  }
  // Nesting too deep within the bound.
  std::filesystem::remove_all(dir_ / "state.json");
  // Ten thousand '[' stays under the byte bound but nests past 128 levels, so the depth check is
  // what rejects it.
  auto deep = load_workspace_access_record(write(std::string(10000, '[')));
  ASSERT_FALSE(deep);
  EXPECT_THAT(deep.error(), HasSubstr("nests deeper than 128 levels"));
}

// The privacy page cannot tell a file without workspaces from one the
// desktop has not written yet, so only a record that holds them counts.
TEST_F(LoadTreeView, TheWorkspaceAccessRecordMustHoldWorkspaces) {
  // These texts read as trees but hold no workspaces member, so load_tree_view accepts them while
  // load_workspace_access_record refuses them.
  for (const char* text : {"{}", R"({"version": 3})", "[]"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(load_tree_view(write(text)));
    EXPECT_FALSE(load_workspace_access_record(write(text)));
  }
  // An explicit empty workspace list, in either the object or the array form, counts as a record.
  for (const char* text : {R"({"workspaces": []})", "[[]]"}) {
    SCOPED_TRACE(text);
    auto record = load_workspace_access_record(write(text));
    ASSERT_TRUE(record) << record.error();
    EXPECT_TRUE(record->workspaces.empty());
  }
  EXPECT_FALSE(load_workspace_access_record(std::nullopt));
  // A workspace entry that is not an object fails the record.
  EXPECT_FALSE(load_workspace_access_record(write(R"({"workspaces": [1]})")));
}

// An app-subject grant. scope and expiry are raw JSON text, so string expiries arrive already
// quoted. The defaults are a "Never" expiry and a Grant effect.
std::string app_grant(const std::string& app, const std::string& scope, const std::string& verb,
                      const std::string& expiry = "\"Never\"",
                      const std::string& effect = "Grant") {
  return R"({"subject": {"Principal": {"App": ")" + app + R"("}}, "scope": )" + scope +
         R"(, "effect": ")" + effect + R"(", "verb": ")" + verb + R"(", "expiry": )" + expiry + "}";
}

TEST(WorkspaceAccessOverview, GroupsShownGrantsByWorkspaceAndApp) {
  // Studio holds seven grants: four from org.a.Files, two from org.b.Video (one of them Restrict)
  // and one with an Agent subject. "Empty" holds only a grant with an App scope. The blank-named
  // workspace holds three.
  std::string text =
      R"({"workspaces": [
    {"name": "  Studio  ", "capabilities": [)" +
      app_grant("org.b.Video", R"({"Device": "camera"})", "Read", R"({"AtUnix": 9})") + "," +
      app_grant("org.a.Files", R"({"FsPath": "/srv"})", "Comment") + "," +
      app_grant("org.a.Files", R"({"NetHost": "*"})", "Read", "\"AfterUse\"") + "," +
      app_grant("org.a.Files", R"({"FsPath": "/data"})", "Admin") + "," +
      app_grant("org.a.Files", R"({"Device": "printer"})", "Read") + "," +
      app_grant("org.b.Video", R"({"Device": "microphone"})", "Read", "\"EndOfSession\"",
                "Restrict") +
      "," +
      R"({"subject": {"Principal": {"Agent": "bot"}}, "scope": {"NetHost": "x"},
                         "effect": "Grant", "verb": "Read"})" +
      R"(]},
    {"name": "Empty", "capabilities": [)" +
      app_grant("org.c", R"({"App": "org.d"})", "Read") + R"(]},
    {"name": " ", "capabilities": [)" +
      app_grant("org.c", R"({"Device": "screencast"})", "Read") + "," +
      app_grant("org.c", R"({"Device": "remote-desktop"})", "Write") + "," +
      app_grant("org.c", R"({"NetHost": "example.org"})", "Read") + R"(]}]})";
  auto overview = workspace_access_overview(read_tree_view(text));
  ASSERT_EQ(overview.state, WorkspaceAccessOverview::State::Grants) << overview.summary;
  // Worked count: Studio shows four items, Files /data, /srv and NetHost from org.a.Files plus the
  // camera from org.b.Video. The printer, the Restrict microphone and the Agent grant are not
  // shown. The blank workspace shows three, and "Empty" shows nothing, so it is dropped: 4 + 3 = 7
  // grants across 2 workspaces.
  EXPECT_EQ(overview.summary, "7 grants across 2 workspaces");
  ASSERT_EQ(overview.workspaces.size(), 2u);

  const WorkspaceGrants& studio = overview.workspaces[0];
  // The title is trimmed of surrounding spaces, and apps are ordered by id, org.a before org.b.
  EXPECT_EQ(studio.title, "Studio");
  ASSERT_EQ(studio.apps.size(), 2u);
  EXPECT_EQ(studio.apps[0].app, "org.a.Files");
  std::vector<std::string> rows;
  for (const GrantItem& item : studio.apps[0].items) {
    rows.push_back(item.category_label + "|" + item.detail + "|" + item.duration_label);
  }
  // Admin reads as "read & write" and Comment as "read-only". A Never expiry shows "Always" and
  // AfterUse shows "Once". The expected order is category label, then detail.
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "Files|/data  \u00b7  read & write|Always",
                      "Files|/srv  \u00b7  read-only|Always",
                      "Network|Any host|Once",
                  }));
  ASSERT_EQ(studio.apps[1].items.size(), 1u);
  EXPECT_EQ(studio.apps[1].items[0].detail, "Capture video");
  // An AtUnix expiry shows as "Temporary".
  EXPECT_EQ(studio.apps[1].items[0].duration_label, "Temporary");

  const WorkspaceGrants& untitled = overview.workspaces[1];
  // A name that is only white space falls back to the title "Workspace".
  EXPECT_EQ(untitled.title, "Workspace");
  std::vector<std::string> labels;
  for (const GrantItem& item : untitled.apps.at(0).items) labels.push_back(item.category_label);
  // The grants were written as screencast, remote-desktop and then NetHost, yet they come out in
  // label order.
  EXPECT_EQ(labels, (std::vector<std::string>{"Network", "Remote control", "Screen sharing"}));
}

TEST(WorkspaceAccessOverview, SingularCountsAndNoGrants) {
  auto one = workspace_access_overview(
      read_tree_view(state_with({app_grant("a", R"({"Device": "microphone"})", "Read")})));
  // A count of one uses the singular "grant" and "workspace".
  EXPECT_EQ(one.summary, "1 grant across 1 workspace");
  EXPECT_EQ(one.workspaces.at(0).apps.at(0).items.at(0).category, GrantCategory::Microphone);

  auto none = workspace_access_overview(read_tree_view(state_with(
      {app_grant("a", R"({"Device": "microphone"})", "Read", "\"Never\"", "Restrict")})));
  EXPECT_EQ(none.state, WorkspaceAccessOverview::State::NoGrants);
  EXPECT_TRUE(none.workspaces.empty());
  EXPECT_EQ(none.summary, "");
}

}  // namespace
}  // namespace settings::stored
