/*
 * Reads the desktop's per-workspace grant records from its state file and condenses the grants
 * given to apps into the privacy page's overview. Codec descriptions give each enum and variant
 * alternative its JSON name. state_file_text enforces size, UTF-8 and nesting before parsing,
 * read_tree_view adds a UUID check on instance scopes, and load_workspace_access_record also
 * requires that workspaces be present. workspace_access_overview keeps only app grants of the
 * shown kinds, grouped by workspace and then by app, sorted and counted, with a one-line summary.
 */
#include "stored/grants.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <tuple>

#include "codec/codec.h"
#include "kalu_ui/json_read.h"
#include "limited_exec/text.h"
#include "safe_write/nesting.h"
#include "safe_write/read.h"

namespace settings::stored {

namespace codec = settings::codec;

// ---- JSON forms --------------------------------------------------------------

constexpr auto describe(codec::Tag<Role>) {
  // Each names list gives its texts in the same order as the enumerators declared in grants.h.
  return codec::names<Role>("Role", "Owner", "Editor", "Commenter", "Viewer", "Denied");
}
constexpr auto describe(codec::Tag<ArtifactKind>) {
  return codec::names<ArtifactKind>("ArtifactKind", "Note", "File", "Cluster", "Kanban", "ChatLog");
}
constexpr auto describe(codec::Tag<Effect>) {
  return codec::names<Effect>("Effect", "Grant", "Restrict");
}
constexpr auto describe(codec::Tag<Verb>) {
  return codec::names<Verb>("Verb", "Read", "Comment", "Write", "Invite", "Admin");
}

// Indexed by the PrincipalKind value below, so the order must match the enum: Person is 0 and Room
// is 4, with five names for five kinds.
constexpr std::array<std::string_view, 5> kPrincipalNames = {"Person", "App", "Agent", "Token",
                                                             "Room"};
template <PrincipalKind K>
constexpr auto describe(codec::Tag<PrincipalId<K>>) {
  // Each principal reads as a newtype named for its kind and holding only the id; for example,
  // PrincipalId<App> takes the name "App".
  return codec::newtype(kPrincipalNames[static_cast<std::size_t>(K)], &PrincipalId<K>::id);
}
constexpr auto describe(codec::Tag<Principal>) { return codec::tagged_union("Principal"); }

constexpr auto describe(codec::Tag<RoleSubject>) {
  return codec::newtype("Role", &RoleSubject::role);
}
constexpr auto describe(codec::Tag<UserSubject>) {
  return codec::newtype("User", &UserSubject::key);
}
constexpr auto describe(codec::Tag<PrincipalSubject>) {
  return codec::newtype("Principal", &PrincipalSubject::principal);
}
constexpr auto describe(codec::Tag<Subject>) { return codec::tagged_union("Subject"); }

// Indexed by ScopeKind for the ScopeText alternatives only. The Workspace, ResourceType and Action
// entries are never read through the template, because those alternatives have their own
// descriptions, but they hold the positions so the other indexes line up.
constexpr std::array<std::string_view, 10> kScopeNames = {
    "Workspace", "App",    "ResourceType", "ResourceInstance", "FsPath", "Device",
    "NetHost",   "Action", "Room",         "FsRecord"};
constexpr auto describe(codec::Tag<WorkspaceScope>) {
  return codec::unit<WorkspaceScope>("Workspace");
}
template <ScopeKind K>
constexpr auto describe(codec::Tag<ScopeText<K>>) {
  return codec::newtype(kScopeNames[static_cast<std::size_t>(K)], &ScopeText<K>::value);
}
constexpr auto describe(codec::Tag<ResourceTypeScope>) {
  return codec::newtype("ResourceType", &ResourceTypeScope::kind);
}
// The record named "Action" is the payload of the Action scope; both keys are required and no
// other key is accepted.
constexpr auto describe(codec::Tag<AppAction>) {
  return codec::record("Action", codec::field("app", &AppAction::app),
                       codec::field("action", &AppAction::action))
      .deny_unknown_fields();
}
constexpr auto describe(codec::Tag<ActionScope>) {
  return codec::newtype("Action", &ActionScope::action);
}
constexpr auto describe(codec::Tag<Scope>) { return codec::tagged_union("Scope"); }

// The four Expiry forms are described in the variant's alternative order, the same order that
// duration_label indexes by.
constexpr auto describe(codec::Tag<NeverExpires>) { return codec::unit<NeverExpires>("Never"); }
constexpr auto describe(codec::Tag<ExpiresAt>) {
  return codec::newtype("AtUnix", &ExpiresAt::unix_secs);
}
constexpr auto describe(codec::Tag<EndOfSession>) {
  return codec::unit<EndOfSession>("EndOfSession");
}
constexpr auto describe(codec::Tag<AfterUse>) { return codec::unit<AfterUse>("AfterUse"); }
constexpr auto describe(codec::Tag<Expiry>) { return codec::tagged_union("Expiry"); }

// subject, scope, effect and verb are required, while id, expiry and granted_by may be left out. A
// default Expiry holds its first alternative, NeverExpires, which the overview shows as "Always".
constexpr auto describe(codec::Tag<CapOverride>) {
  return codec::record("CapOverride", codec::field("subject", &CapOverride::subject),
                       codec::field("scope", &CapOverride::scope),
                       codec::field("effect", &CapOverride::effect),
                       codec::field("verb", &CapOverride::verb),
                       codec::field_or_default("id", &CapOverride::id),
                       codec::field_or_default("expiry", &CapOverride::expiry),
                       codec::field_or_default("granted_by", &CapOverride::granted_by))
      .deny_unknown_fields();
}
// Unlike the grant records, WsView and TreeView make every field optional and do not call
// deny_unknown_fields.
constexpr auto describe(codec::Tag<WsView>) {
  return codec::record("WsView", codec::field_or_default("name", &WsView::name),
                       codec::field_or_default("capabilities", &WsView::capabilities));
}
constexpr auto describe(codec::Tag<TreeView>) {
  return codec::record("TreeView", codec::field_or_default("workspaces", &TreeView::workspaces));
}

// ---- Reading -----------------------------------------------------------------

namespace {

// The cast to unsigned char keeps std::isxdigit defined for bytes above 127. Both letter cases are
// accepted, and empty text passes.
bool all_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// The text forms a UUID is written in: hyphenated, 32 digits, braced or as a URN.
bool is_uuid_text(std::string_view text) {
  // The prefix is stripped before the braces, so a URN with braces also passes. For example,
  // "{123e4567-e89b-12d3-a456-426614174000}" is 38 characters; its inner 36 have dashes at 8, 13,
  // 18 and 23 and hex groups of 8-4-4-4-12. A braced 32-digit form, 34 characters long, is
  // refused.
  if (text.starts_with("urn:uuid:")) text.remove_prefix(9);
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  if (text.size() == 32) return all_hex(text);
  if (text.size() != 36) return false;
  for (std::size_t dash : {8u, 13u, 18u, 23u}) {
    if (text[dash] != '-') return false;
  }
  return all_hex(text.substr(0, 8)) && all_hex(text.substr(9, 4)) && all_hex(text.substr(14, 4)) &&
         all_hex(text.substr(19, 4)) && all_hex(text.substr(24, 12));
}

}  // namespace

// Every alternative has an id member, so the visit covers them all; the reference points into this
// Principal.
const std::string& Principal::id() const {
  return std::visit([](const auto& p) -> const std::string& { return p.id; },
                    static_cast<const variant&>(*this));
}

// The requires-expression chooses at compile time. ScopeText alternatives return their value,
// while WorkspaceScope, ResourceTypeScope and ActionScope yield nullptr, so callers dereference
// the result only for kinds that are ScopeText.
const std::string* Scope::text() const {
  return std::visit(
      [](const auto& s) -> const std::string* {
        if constexpr (requires { s.value; }) {
          return &s.value;
        } else {
          return nullptr;
        }
      },
      static_cast<const variant&>(*this));
}

// A codec parse error is returned as it is. Only ResourceInstance scopes get the extra check, and
// text() cannot be null for them because that alternative is a ScopeText; path, host and other
// texts are not checked here.
kalu_ui::Result<TreeView> read_tree_view(std::string_view text) {
  auto tree = codec::from_json<TreeView>(text);
  if (!tree) return tree;
  for (const WsView& workspace : tree->workspaces) {
    for (const CapOverride& grant : workspace.capabilities) {
      if (grant.scope.kind() == ScopeKind::ResourceInstance && !is_uuid_text(*grant.scope.text())) {
        return kalu_ui::fail("invalid UUID `{}`", *grant.scope.text());
      }
    }
  }
  return tree;
}

namespace {

// The file's text, refused when it cannot be read, is not UTF-8 or nests
// deeper than any state file does.
kalu_ui::Result<std::string> state_file_text(const std::optional<std::filesystem::path>& path) {
  if (!path) return kalu_ui::fail("no config dir");
  // read_bounded has three outcomes, each handled in turn: an error, a file that does not exist,
  // and the text.
  auto read = safe_write::read_bounded(*path, kMaxWorkspaceStateBytes);
  if (!read) return kalu_ui::fail("could not read {}: {}", path->string(), read.error());
  if (!*read) return kalu_ui::fail("could not read {}: there is no such file", path->string());
  std::string text = std::move(**read);
  // Anything that is not UTF-8, even in a member that is skipped, is not a state file.
  if (limited_exec::decode_lossy(text) != text) {
    return kalu_ui::fail("{} is not UTF-8 text", path->string());
  }
  if (safe_write::nests_deeper_than(text)) {
    return kalu_ui::fail("{} nests deeper than {} levels", path->string(),
                         safe_write::kMaxJsonNesting);
  }
  return text;
}

}  // namespace

// Only the error text is carried over from a failure in state_file_text; a parse failure from
// read_tree_view is returned directly.
kalu_ui::Result<TreeView> load_tree_view(const std::optional<std::filesystem::path>& path) {
  auto text = state_file_text(path);
  if (!text) return kalu_ui::fail(text.error());
  return read_tree_view(*text);
}

kalu_ui::Result<TreeView> load_workspace_access_record(
    const std::optional<std::filesystem::path>& path) {
  auto text = state_file_text(path);
  if (!text) return kalu_ui::fail(text.error());
  auto tree = read_tree_view(*text);
  if (!tree) return tree;
  // The text has just read as a record, so it parses.
  const auto json = kalu_ui::parse_json(*text);
  // "{}" parses, since every TreeView field is optional, but fails here, whereas {"workspaces":
  // []} passes with zero workspaces. Any form other than an object, such as an array, holds
  // workspaces only when it is non-empty, so "[]" fails.
  const bool holds = json && (json->is_object() ? json->contains("workspaces") : !json->empty());
  if (!holds) return kalu_ui::fail("the state file holds no workspaces");
  return tree;
}

// ---- The overview ------------------------------------------------------------

namespace {

struct Classified {
  GrantCategory category;
  std::string detail;
};

// Returns nullopt for grants the overview does not show: Device scopes other than the four named
// devices, and every scope kind except FsPath, Device and NetHost. Those three are ScopeText
// alternatives, so text is non-null wherever it is dereferenced.
std::optional<Classified> classify(const CapOverride& grant) {
  const std::string* text = grant.scope.text();
  switch (grant.scope.kind()) {
    case ScopeKind::FsPath: {
      // Write and Admin count as writing, while Read, Comment and Invite show as read-only. For
      // example, "/srv/docs" with Admin gives "/srv/docs  · read & write", with two spaces on each
      // side of the dot.
      bool writes = grant.verb == Verb::Write || grant.verb == Verb::Admin;
      return Classified{GrantCategory::Files, fmt::format("{}  \u00b7  {}", *text,
                                                          writes ? "read & write" : "read-only")};
    }
    case ScopeKind::Device:
      if (*text == "camera") return Classified{GrantCategory::Camera, "Capture video"};
      if (*text == "microphone") return Classified{GrantCategory::Microphone, "Capture audio"};
      if (*text == "screencast") {
        return Classified{GrantCategory::ScreenSharing, "Stream this workspace"};
      }
      if (*text == "remote-desktop") {
        return Classified{GrantCategory::RemoteControl, "Inject pointer & keyboard"};
      }
      return std::nullopt;
    case ScopeKind::NetHost:
      // The wildcard "*" is shown as "Any host"; any other host text is shown as it stands.
      return Classified{GrantCategory::Network, *text == "*" ? std::string("Any host") : *text};
    default:
      return std::nullopt;
  }
}

// These labels are shown to the user and are also the first sort key for items.
std::string category_label(GrantCategory category) {
  switch (category) {
    case GrantCategory::Files:
      return "Files";
    case GrantCategory::Camera:
      return "Camera";
    case GrantCategory::Microphone:
      return "Microphone";
    case GrantCategory::ScreenSharing:
      return "Screen sharing";
    case GrantCategory::RemoteControl:
      return "Remote control";
    case GrantCategory::Network:
      return "Network";
  }
  // Reached only by a value outside the declared enumerators, which is then shown as "Files".
  return "Files";
}

// Indexed by the Expiry alternative: NeverExpires gives "Always", ExpiresAt gives "Temporary"
// without the time itself, EndOfSession gives "Until log out" and AfterUse gives "Once".
std::string duration_label(const Expiry& expiry) {
  static constexpr std::array<std::string_view, 4> kLabels = {"Always", "Temporary",
                                                              "Until log out", "Once"};
  return std::string(kLabels[expiry.index()]);
}

// Role and user subjects, and principals of any kind other than App, give nullptr. The returned
// pointer points into grant.
const std::string* app_of(const CapOverride& grant) {
  const auto* subject = std::get_if<PrincipalSubject>(&grant.subject);
  if (subject == nullptr || subject->principal.kind() != PrincipalKind::App) return nullptr;
  return &subject->principal.id();
}

}  // namespace

WorkspaceAccessOverview workspace_access_overview(const kalu_ui::Result<TreeView>& record) {
  WorkspaceAccessOverview overview;
  // A failed read gives the Unavailable state with the could-not-load sentence, and no workspaces.
  if (!record) {
    overview.summary = kWorkspaceAccessUnavailable;
    return overview;
  }
  for (const WsView& workspace : record->workspaces) {
    // Rebuilt for each workspace, so an app with grants in two workspaces appears once under each.
    // The std::map orders apps by identifier.
    std::map<std::string, std::vector<GrantItem>> by_app;
    for (const CapOverride& grant : workspace.capabilities) {
      const std::string* app = app_of(grant);
      // Restrict entries are skipped, because the overview lists only what is granted.
      if (app == nullptr || grant.effect != Effect::Grant) continue;
      auto classified = classify(grant);
      if (!classified) continue;
      by_app[*app].push_back(GrantItem{std::move(classified->detail),
                                       category_label(classified->category),
                                       duration_label(grant.expiry), classified->category});
    }
    // A workspace with no shown grants gets no card, so overview.workspaces can be shorter than
    // record->workspaces.
    if (by_app.empty()) continue;
    WorkspaceGrants group;
    std::string_view title = limited_exec::trim_white_space(workspace.name);
    group.title = title.empty() ? "Workspace" : std::string(title);
    for (auto& [app, items] : by_app) {
      // Items are ordered by category label and then by detail, so "Camera" comes before "Files",
      // and two file grants are ordered by their path text. std::sort is not stable, so items
      // equal on both keys have no defined order.
      std::sort(items.begin(), items.end(), [](const GrantItem& a, const GrantItem& b) {
        return std::tie(a.category_label, a.detail) < std::tie(b.category_label, b.detail);
      });
      overview.grant_count += items.size();
      group.apps.push_back(AppGrants{app, std::move(items)});
    }
    overview.workspaces.push_back(std::move(group));
  }
  // The NoGrants state leaves summary empty.
  if (overview.grant_count == 0) {
    overview.state = WorkspaceAccessOverview::State::NoGrants;
    return overview;
  }
  overview.state = WorkspaceAccessOverview::State::Grants;
  std::size_t spaces = overview.workspaces.size();
  // For example, one grant in one workspace reads "1 grant across 1 workspace", and five grants in
  // two workspaces read "5 grants across 2 workspaces".
  overview.summary =
      fmt::format("{} grant{} across {} workspace{}", overview.grant_count,
                  overview.grant_count == 1 ? "" : "s", spaces, spaces == 1 ? "" : "s");
  return overview;
}

}  // namespace settings::stored
