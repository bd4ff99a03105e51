// How a shown page follows what it shows: the sources each pane declares in
// the registry (panes::kPaneSources), watched here, read again in the frame
// after they changed.

#include <algorithm>

#include "account_book/paths.h"
#include "accounts/stores.h"
#include "desktop_rules/default_apps.h"
#include "kalu_ui/frame.h"
#include "lib/page_pane.h"
#include "model_provider/config.h"
#include "prefs_store/paths.h"
#include "settings_app/settings_app.h"
#include "system_ops/users.h"

namespace settings::settings_app {
namespace {

namespace source = panes::source;

// What the application follows of `pane`: its sources less those its pane
// follows itself.
source::Mask followed_by_application(panes::Pane pane) {
  const panes::PaneSources& row = panes::pane_sources(pane);
  return static_cast<source::Mask>(row.shows & ~row.own);
}

}  // namespace

std::unique_ptr<lib::SourceWatch> watch_sources(const AccountsRoot& accounts_root) {
  std::vector<lib::WatchedFile> files;
  if (auto settings = prefs_store::settings_path()) {
    files.push_back({*settings, source::kSettings, true});
  }
  if (auto logins = system_ops::users::account_files()) {
    files.push_back({logins->passwd, source::kLoginAccounts});
    files.push_back({logins->group, source::kLoginAccounts});
  }
  if (auto mimeapps = desktop_rules::PersonalDefaults::default_location()) {
    files.push_back({*mimeapps, source::kDefaultApps});
  }
  if (auto providers = model_provider::config_file()) {
    files.push_back({*providers, source::kModelProviders});
  }
  if (auto root = accounts::accounts_root(accounts_root)) {
    const std::filesystem::path dir = account_book::accounts_dir_in(*root);
    files.push_back({dir / "accounts.json", source::kAccounts});
    files.push_back({dir / "sync-status.json", source::kAccounts});
  }
  if (auto state = prefs_store::config_path("state.json")) {
    files.push_back({*state, source::kWorkspaceState});
  }
  return std::make_unique<lib::SourceWatch>(std::move(files), true);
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

}  // namespace settings::settings_app
