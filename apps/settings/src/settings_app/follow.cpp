// How a shown page follows what it shows: the sources each pane declares in
// the registry (panes::kPaneSources), watched here, read again in the frame
// after they changed; and the one place of the page frame that names a
// source the page shows that cannot be read.

#include <fmt/format.h>

#include <algorithm>

#include "account_book/account_store.h"
#include "account_book/paths.h"
#include "account_book/sync_status.h"
#include "accounts/stores.h"
#include "desktop_rules/default_apps.h"
#include "kalu_ui/frame.h"
#include "lib/device_notices.h"
#include "lib/page_pane.h"
#include "lib/ui_rows.h"
#include "model_provider/config.h"
#include "panes/updates/backend.h"
#include "prefs_store/desktop_controls.h"
#include "prefs_store/display.h"
#include "prefs_store/document.h"
#include "prefs_store/paths.h"
#include "prefs_store/roaming_provenance.h"
#include "prefs_store/shortcuts.h"
#include "relay/config.h"
#include "settings_app/settings_app.h"
#include "settings_app/source_lines.h"
#include "stored/grants.h"
#include "system_ops/users.h"

namespace settings::settings_app {
namespace {

namespace source = panes::source;
using Reason = std::optional<std::string>;

// What the application follows of `pane`: its sources less those its pane
// follows itself.
source::Mask followed_by_application(panes::Pane pane) {
  const panes::PaneSources& row = panes::pane_sources(pane);
  return static_cast<source::Mask>(row.shows & ~row.own);
}

// A JSON document of the configuration folder, judged as its store reads it.
Reason document_reason(std::string_view text) { return prefs_store::unreadable_reason(text); }

template <typename Read>
auto reason_of(Read read) {
  return [read](std::string_view text) -> Reason {
    auto got = read(text);
    if (got) return std::nullopt;
    return std::string(got.error());
  };
}

}  // namespace

std::unique_ptr<lib::SourceWatch> watch_sources(const AccountsRoot& accounts_root) {
  return std::make_unique<lib::SourceWatch>(watched_files(accounts_root), true);
}

std::vector<lib::WatchedFile> watched_files(const AccountsRoot& accounts_root) {
  std::vector<lib::WatchedFile> files;
  if (auto settings = prefs_store::settings_path()) {
    files.push_back({.path = *settings,
                     .source = source::kSettings,
                     .sectioned = true,
                     .bound = prefs_store::document_bound(*settings),
                     .keeps_aside = true,
                     .damaged = &document_reason});
  }
  if (auto logins = system_ops::users::account_files()) {
    for (const std::filesystem::path& file : {logins->passwd, logins->group}) {
      files.push_back({.path = file,
                       .source = source::kLoginAccounts,
                       .bound = system_ops::users::kMaxAccountFileBytes,
                       .required = true});
    }
  }
  if (auto mimeapps = desktop_rules::PersonalDefaults::default_location()) {
    // Any text reads as a key file: what is not a line of one is skipped.
    files.push_back({.path = *mimeapps,
                     .source = source::kDefaultApps,
                     .bound = desktop_rules::kMaxMimeappsBytes});
  }
  if (auto providers = model_provider::config_file()) {
    files.push_back({.path = *providers,
                     .source = source::kModelProviders,
                     .bound = model_provider::kMaxConfigBytes,
                     .damaged = reason_of(&model_provider::ProviderConfig::from_json)});
  }
  if (auto root = accounts::accounts_root(accounts_root)) {
    const std::filesystem::path dir = account_book::accounts_dir_in(*root);
    // A damaged account list or sync status is kept aside as it is read.
    files.push_back({.path = dir / "accounts.json",
                     .source = source::kAccounts,
                     .bound = account_book::kMaxRecordFileBytes,
                     .keeps_aside = true,
                     .damaged = reason_of(&account_book::AccountStore::from_text)});
    files.push_back({.path = dir / "sync-status.json",
                     .source = source::kAccounts,
                     .bound = account_book::kMaxRecordFileBytes,
                     .keeps_aside = true,
                     .damaged = reason_of(&account_book::AccountSyncStatusStore::from_text)});
  }
  if (auto state = prefs_store::config_path("state.json")) {
    files.push_back({.path = *state,
                     .source = source::kWorkspaceState,
                     .bound = stored::kMaxWorkspaceStateBytes,
                     .damaged = &document_reason});
  }
  if (std::filesystem::path relay = kalu_relay::relay_config_path(); !relay.empty()) {
    files.push_back({.path = relay,
                     .source = source::kRelayConfig,
                     .bound = kalu_relay::kMaxConfigFileBytes,
                     .damaged = [](std::string_view text) -> Reason {
                       auto read = kalu_relay::from_toml(text, "relay.toml");
                       if (read) return std::nullopt;
                       return read.error().message;
                     }});
  }
  if (auto shortcuts = prefs_store::ShortcutConfig::path()) {
    files.push_back({.path = *shortcuts,
                     .source = source::kShortcuts,
                     .bound = prefs_store::document_bound(*shortcuts),
                     .keeps_aside = true,
                     .damaged = &document_reason});
  }
  if (auto controls = prefs_store::DesktopControlsConfig::path()) {
    files.push_back({.path = *controls,
                     .source = source::kDesktopControls,
                     .bound = prefs_store::document_bound(*controls),
                     .keeps_aside = true,
                     .damaged = &document_reason});
  }
  if (auto provenance = prefs_store::roaming_provenance::path()) {
    files.push_back({.path = *provenance,
                     .source = source::kProvenance,
                     .bound = prefs_store::roaming_provenance::kMaxProvenanceBytes,
                     .damaged = reason_of(&prefs_store::RoamingProvenance::from_json_text)});
  }
  if (std::filesystem::path policy = panes::updates::update_policy_path(); !policy.empty()) {
    // Any text reads: a line that is no pair is skipped.
    files.push_back({.path = policy,
                     .source = source::kUpdatePolicy,
                     .bound = panes::updates::kMaxPolicyFileBytes});
  }
  if (auto snapshot = prefs_store::display_snapshot_path()) {
    // The displays' hardware, a file of the device beside its state.
    files.push_back(
        {.path = *snapshot, .device_sections = {std::string(lib::kDisplaySnapshotSection)}});
  }
  return files;
}

std::vector<std::string> source_lines(const std::vector<lib::SourceProblem>& problems) {
  std::vector<std::string> lines;
  const std::vector<prefs_store::KeptAside> kept = prefs_store::kept_aside();
  for (const lib::SourceProblem& problem : problems) {
    const std::string path = problem.path.string();
    using Kind = lib::FileReadState::Kind;
    if (problem.state.kind == Kind::kDamaged && problem.keeps_aside) {
      lines.push_back(fmt::format(
          "{} does not read ({}); the defaults are shown, and the next change keeps it aside and "
          "saves a fresh file.",
          path, problem.state.reason));
    } else if (problem.state.kind != Kind::kReads) {
      lines.push_back(fmt::format(
          "{} could not be read ({}); the defaults are shown, and no change is saved until it "
          "reads.",
          path, problem.state.reason));
    }
    for (const std::filesystem::path& copy : problem.copies) {
      // Why, where this process kept it; a copy from an earlier run is named
      // without.
      auto known = std::find_if(kept.begin(), kept.end(),
                                [&](const prefs_store::KeptAside& k) { return k.copy == copy; });
      lines.push_back(
          known != kept.end()
              ? fmt::format("{} did not read ({}); it was kept aside as {} and a "
                            "fresh file was saved.",
                            path, known->reason, copy.string())
              : fmt::format("{} did not read; it was kept aside as {}.", path, copy.string()));
    }
  }
  return lines;
}

source::Mask named_sources(panes::Pane pane) {
  return static_cast<source::Mask>((panes::pane_sources(pane).shows & ~source::kDevice) |
                                   source::kSettings);
}

std::uint64_t SettingsApp::sources_stamp(panes::Pane pane) const {
  if (!source_watch_) return 0;
  const source::Mask followed = followed_by_application(pane);
  const std::span<const std::string_view> sections = (followed & source::kDevice) != 0
                                                         ? panes::pane_sources(pane).sections
                                                         : std::span<const std::string_view>{};
  const panes::PaneSources& row = panes::pane_sources(pane);
  source::Mask files = static_cast<source::Mask>(followed & ~source::kDevice);
  std::uint64_t stamp = 0;
  if ((files & source::kSettings) != 0 && !row.settings_sections.empty()) {
    // Only the sections it shows: a save of another section reads nothing.
    files = static_cast<source::Mask>(files & ~source::kSettings);
    stamp += source_watch_->members_stamp(source::kSettings, row.settings_sections);
  }
  return stamp + source_watch_->stamp(files, sections);
}

void SettingsApp::follow_sources() {
  if (!source_watch_) return;
  // The account list the resource tree answers from follows its files,
  // whichever page is shown.
  if (const std::uint64_t accounts = source_watch_->stamp(source::kAccounts, {});
      accounts != accounts_stamp_) {
    accounts_stamp_ = accounts;
    accounts_.reset();
  }
  if (!shell_ || shell_->content() == nullptr) return;
  name_unreadable_sources();
  const std::uint64_t now = sources_stamp(shown_pane_);
  // A page brought back from off screen (its job's outcome on it) was read
  // while another was shown: only a pane that reads again itself does so.
  const bool returned = !followed_ || followed_->pane != shown_pane_;
  if (!returned && followed_->stamp == now) return;
  // A page carrying an operation or a person's job is left as it is until
  // they end; it is read again then. A pane that reads again itself keeps
  // what the person has open (a draft in its form), and reads meanwhile.
  if (carries_operation(shown_pane_)) return;
  const bool job = carries_job(*shell_->content());
  bool by_pane = false;
  for (kalu_ui::Widget* found :
       kalu_ui::frame::collect(*shell_->content(), [](const kalu_ui::Widget& w) {
         return dynamic_cast<const lib::PagePane*>(&w) != nullptr;
       })) {
    by_pane = static_cast<lib::PagePane*>(found)->read_sources_again() || by_pane;
  }
  if (job && !by_pane) return;
  followed_ = FollowedPage{shown_pane_, now};
  if (by_pane || returned) return;
  // Built anew (its stamp taken again before its pane reads).
  show_stored();
}

void SettingsApp::name_unreadable_sources() {
  const std::uint64_t generation = source_watch_->problems_generation();
  kalu_ui::Widget* content = shell_->content();
  if (named_ && named_->pane == shown_pane_ && named_->page == content &&
      named_->generation == generation) {
    return;
  }
  named_ = NamedProblems{shown_pane_, content, generation};
  std::vector<std::string> lines =
      source_lines(source_watch_->problems(named_sources(shown_pane_)));
  for (kalu_ui::Widget* found : kalu_ui::frame::collect(*content, [](const kalu_ui::Widget& w) {
         return dynamic_cast<const SourceLines*>(&w) != nullptr;
       })) {
    static_cast<SourceLines*>(found)->show(lines);
  }
}

}  // namespace settings::settings_app
