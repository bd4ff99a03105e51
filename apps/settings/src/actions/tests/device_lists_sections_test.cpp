// The Storage, Printers, Users and External Accounts sections: their fixed
// records, the items of the lists they read (queues and jobs, login users,
// accounts), which actions are destructive, and the page bindings.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/resource_tree.h"
#include "actions/specs.h"
#include "actions/storage_printers_section.h"
#include "actions/tests/section_support.h"
#include "actions/users_accounts_section.h"
#include "sim_device/state.h"

namespace settings::actions {
namespace {

using kalu_actions::ControlValue;
using kalu_actions::Resource;
using panes::users::LocalUser;
using system_ops::printing::PrintJob;
using system_ops::printing::PrintQueue;
using system_ops::printing::QueueState;
using namespace section_testing;

// Operation ids that invoke() is given for printer, user and account actions.
constexpr std::string_view kPrinterId = "settings.printer-operation";
constexpr std::string_view kUserId = "settings.user-operation";
constexpr std::string_view kAccountId = "settings.account-operation";

// Names of the destructive actions, in the order the resource declares them.
std::vector<std::string> destructive_names(const Resource& resource) {
  std::vector<std::string> out;
  for (const auto& spec : resource.actions) {
    if (spec.is_destructive) out.push_back(spec.name);
  }
  return out;
}

TEST(StorageSectionTest, FourFixedRecordsTwoOfThemDestructive) {
  // Storage reads nothing, so the section is the same fixed four actions on every call.
  const Resource section = storage_resource();
  EXPECT_EQ(section.id, "settings.section:storage");
  EXPECT_EQ(names(section), (std::vector<std::string>{"cleanup-caches", "free-synced-files",
                                                      "open-disks", "open-backups"}));
  EXPECT_EQ(destructive_names(section),
            (std::vector<std::string>{"cleanup-caches", "free-synced-files"}));
  // Every storage action is an effect with the same two tags, the destructive ones included.
  for (const auto& spec : section.actions) {
    EXPECT_EQ(spec.operation_kind, kalu_actions::OperationKind::kEffect);
    EXPECT_EQ(tags_of(spec), (std::vector<std::string>{"device-local", "storage"}));
  }
  // Storage commands take no arguments, so the payload is a bare JSON string.
  EXPECT_EQ(invoke(section, "free-synced-files", "{}", "settings.storage-operation"),
            R"("FreeSyncedFiles")");
  // Bindings are found by action name alone; an unknown name such as "open" yields none.
  auto binding = storage_command_binding("open-backups");
  ASSERT_TRUE(binding);
  EXPECT_EQ(binding->encode(ControlValue())->payload_text(), R"("OpenBackups")");
  EXPECT_FALSE(storage_command_binding("open"));
}

// Queues default to Ready and jobs to Stopped, so each test sets only the state it checks.
PrintQueue queue(std::string name, QueueState state = QueueState::Ready) {
  PrintQueue q;
  q.name = std::move(name);
  q.state = state;
  return q;
}

PrintJob job_of(std::uint32_t id, std::optional<system_ops::printing::JobState> state =
                                      system_ops::printing::JobState::Stopped) {
  PrintJob j;
  j.id = id;
  j.state = state;
  return j;
}

LocalUser user(std::string name, std::string full_name, bool admin = false,
               bool automatic_login = false) {
  LocalUser u;
  u.username = std::move(name);
  u.display_name = std::move(full_name);
  u.administrator = admin;
  u.automatic_login = automatic_login;
  return u;
}

TEST(PrintersSectionTest, QueuesOfferWhatTheirStateAllowsAndJobsFollow) {
  // One queue per state: printing, paused and offline.
  const std::vector<PrintQueue> queues = {queue("Office Laser", QueueState::Printing),
                                          queue("Old Inkjet", QueueState::Paused),
                                          queue("Far Away", QueueState::Offline)};
  const std::vector<PrintJob> jobs = {job_of(17)};
  // The section offers only refresh and discover; children are all queues first, then the jobs.
  const Resource section = printers_resource(queues, jobs);
  EXPECT_EQ(names(section), (std::vector<std::string>{"refresh", "discover"}));
  EXPECT_EQ(tags_of(action(section, "discover")),
            (std::vector<std::string>{"device-local", "printers"}));
  EXPECT_EQ(child_ids(section), (std::vector<std::string>{
                                    "settings.printer:Office Laser", "settings.printer:Old Inkjet",
                                    "settings.printer:Far Away", "settings.print-job:17"}));
  const Resource& laser = section.children[0];
  EXPECT_EQ(laser.kind, "settings.printer");
  EXPECT_EQ(laser.label, "Office Laser");
  // Only remove is destructive; pause merely disables.
  EXPECT_EQ(names(laser), (std::vector<std::string>{"set-default", "pause", "enable", "remove"}));
  EXPECT_EQ(destructive_names(laser), (std::vector<std::string>{"remove"}));
  EXPECT_EQ(tags_of(action(laser, "pause")),
            (std::vector<std::string>{"device-local", "printers", "live-queue"}));
  // pause encodes SetEnabled false and enable encodes true, both keyed by the queue's name.
  EXPECT_EQ(invoke(laser, "pause", "{}", kPrinterId),
            R"({"SetEnabled":{"name":"Office Laser","enabled":false}})");
  const Resource& paused = section.children[1];
  // Both directions on every queue, whatever its state now.
  EXPECT_EQ(names(paused), (std::vector<std::string>{"set-default", "pause", "enable", "remove"}));
  EXPECT_EQ(invoke(paused, "enable", "{}", kPrinterId),
            R"({"SetEnabled":{"name":"Old Inkjet","enabled":true}})");
  // The offline queue also offers pause in second place.
  EXPECT_EQ(names(section.children[2])[1], "pause");
  const Resource& job = section.children[3];
  EXPECT_EQ(job.kind, "settings.print-job");
  // A job's label is its numeric id as text, and the payload carries the id as a string.
  EXPECT_EQ(job.label, "17");
  EXPECT_EQ(names(job), (std::vector<std::string>{"cancel", "retry"}));
  EXPECT_TRUE(destructive_names(job).empty());
  EXPECT_EQ(tags_of(action(job, "retry")),
            (std::vector<std::string>{"device-local", "printers", "live-job"}));
  EXPECT_EQ(invoke(job, "cancel", "{}", kPrinterId), R"({"CancelJob":{"id":"17"}})");
  // Every job keeps both, whatever its state: a job that cannot be
  // cancelled or retried is refused when asked, saying why.
  using system_ops::printing::JobState;
  // Every other job state, and a job without a state, offers the same two actions.
  for (const std::optional<JobState> state :
       {std::optional<JobState>(JobState::Canceled), std::optional<JobState>(JobState::Completed),
        std::optional<JobState>(JobState::Processing), std::optional<JobState>(JobState::Held),
        std::optional<JobState>(JobState::Aborted), std::optional<JobState>()}) {
    const Resource other = printers_resource(queues, std::vector<PrintJob>{job_of(18, state)});
    EXPECT_EQ(names(other.children.back()), (std::vector<std::string>{"cancel", "retry"}));
  }

  // Each list is cut on its own, and the answer says how many items were
  // left out of both; an uncut section says nothing.
  std::vector<PrintQueue> many(300, queue("q"));
  const Resource cut = printers_resource(many, jobs);
  EXPECT_EQ(cut.children.size(), kMaxItems + 1);
  ASSERT_TRUE(cut.cut && cut.cut->items);
  EXPECT_EQ(cut.cut->items->listed, kMaxItems + 1);
  EXPECT_EQ(cut.cut->items->total, 301u);
  // An uncut section carries no cut record.
  EXPECT_FALSE(printers_resource(queues, jobs).cut);
}

TEST(PrintersSectionTest, ReadsTheSimulatedDeviceAndBindsRowsWithoutIt) {
  sim_device::ScopedDeviceState device;
  // The simulated device lists Office Laser and job 17 only.
  const Resource section = printers_resource();
  EXPECT_EQ(child_ids(section),
            (std::vector<std::string>{"settings.printer:Office Laser", "settings.print-job:17"}));
  // Bindings for Old Inkjet and job 4, neither of which the device lists, are built from the name
  // or id alone.
  auto enable = printer_queue_command_binding("Old Inkjet", "enable");
  ASSERT_TRUE(enable);
  EXPECT_EQ(enable->resource_id, "settings.printer:Old Inkjet");
  EXPECT_EQ(enable->encode(ControlValue())->payload_text(),
            R"({"SetEnabled":{"name":"Old Inkjet","enabled":true}})");
  EXPECT_EQ(print_job_command_binding(4, "retry")->encode(ControlValue())->payload_text(),
            R"({"RetryJob":{"id":"4"}})");
  EXPECT_EQ(printer_command_binding("refresh")->encode(ControlValue())->payload_text(),
            R"("Refresh")");
  // No binding for cancel on a queue, remove on a job, or pause on the section.
  EXPECT_FALSE(printer_queue_command_binding("Old Inkjet", "cancel"));
  EXPECT_FALSE(print_job_command_binding(4, "remove"));
  EXPECT_FALSE(printer_command_binding("pause"));
}

TEST(UsersSectionTest, EveryUserButTheCurrentOneWithBothRemovalsDestructive) {
  const std::vector<LocalUser> users = {user("ada", "Ada L", true), user("me", "Me"),
                                        user("grace", "grace", false, true)};
  // The current user "me" is left out of the items.
  const Resource section = users_resource(users, std::string("me"));
  EXPECT_EQ(section.id, "settings.section:users");
  // The users section has no actions of its own, only items.
  EXPECT_TRUE(section.actions.empty());
  EXPECT_EQ(child_ids(section),
            (std::vector<std::string>{"settings.user:ada", "settings.user:grace"}));
  const Resource& ada = section.children[0];
  EXPECT_EQ(ada.kind, "settings.user");
  EXPECT_EQ(ada.label, "Ada L");
  // Six actions per user; only the two removals are destructive.
  EXPECT_EQ(names(ada),
            (std::vector<std::string>{"make-admin", "make-standard", "enable-autologin",
                                      "disable-autologin", "remove-keep-files", "remove-files"}));
  EXPECT_EQ(destructive_names(ada),
            (std::vector<std::string>{"remove-keep-files", "remove-files"}));
  for (const auto& spec : ada.actions) {
    EXPECT_EQ(tags_of(spec), (std::vector<std::string>{"device-local", "users", "live-account"}));
  }
  // Each direction is its own action, whatever the account is now: what a
  // client read is what it asks, on an administrator as on a standard user.
  const Resource& grace = section.children[1];
  // Each row pairs an action with its label and a payload template in which %s stands for the
  // username.
  struct Directed {
    const char* action;
    const char* label;
    const char* produces;
  };
  const Directed directions[] = {
      {"make-admin", "Make administrator", R"({"SetAdmin":{"username":"%s","admin":true}})"},
      {"make-standard", "Make standard user", R"({"SetAdmin":{"username":"%s","admin":false}})"},
      {"enable-autologin", "Enable automatic login",
       R"({"SetAutologin":{"username":"%s","enabled":true}})"},
      {"disable-autologin", "Disable automatic login",
       R"({"SetAutologin":{"username":"%s","enabled":false}})"},
  };
  for (const Resource* item : {&ada, &grace}) {
    // The username is the part of the id after the first ':', e.g. "settings.user:ada" gives
    // "ada".
    const std::string who = item->id.substr(item->id.find(':') + 1);
    for (const Directed& d : directions) {
      SCOPED_TRACE(who + " " + d.action);
      EXPECT_EQ(action(*item, d.action).label, d.label);
      std::string produces = d.produces;
      // Substitutes the username for the first %s, as the payload below expects.
      produces.replace(produces.find("%s"), 2, who);
      EXPECT_EQ(invoke(*item, d.action, "{}", kUserId), produces);
    }
  }
  EXPECT_EQ(invoke(ada, "remove-files", "{}", kUserId),
            R"({"Remove":{"username":"ada","remove_files":true}})");
  // "set-admin" is not an action; each direction has its own name.
  EXPECT_FALSE(user_command_binding(users[2], "set-admin"));

  // The skipped current user counts toward the limit.
  // The answer says how many of the others it lists, wherever the current
  // user stands.
  std::vector<LocalUser> many(300, user("u", "U"));
  // 300 users, the first being the current one.
  many[0].username = "me";
  const Resource cut = users_resource(many, std::string("me"));
  // The current user is skipped but still counts toward the limit, so kMaxItems - 1 are listed.
  // The total, 299, is everyone except the current user.
  EXPECT_EQ(cut.children.size(), kMaxItems - 1);
  ASSERT_TRUE(cut.cut && cut.cut->items);
  EXPECT_EQ(cut.cut->items->listed, kMaxItems - 1);
  EXPECT_EQ(cut.cut->items->total, 299u);
  // Moving the current user later in the list leaves the total at 299.
  std::swap(many[0], many[280]);
  EXPECT_EQ(users_resource(many, std::string("me")).cut->items->total, 299u);
  // With no current user nobody is skipped: all three users are listed and there is no cut.
  EXPECT_FALSE(users_resource(users, std::nullopt).cut);
  EXPECT_EQ(users_resource(users, std::nullopt).children.size(), 3u);

  // A binding built from a LocalUser derives its resource id from the username.
  auto remove = user_command_binding(users[2], "remove-keep-files");
  ASSERT_TRUE(remove);
  EXPECT_EQ(remove->resource_id, "settings.user:grace");
  EXPECT_EQ(remove->encode(ControlValue())->payload_text(),
            R"({"Remove":{"username":"grace","remove_files":false}})");
  EXPECT_FALSE(user_command_binding(users[2], "open"));
}

// The section read from the device is kept between requests, and follows
// every change of the accounts it shows.
TEST(UsersSectionTest, TheDeviceSectionFollowsEachChangeOfTheAccounts) {
  sim_device::ScopedDeviceState device;
  // Each call rebuilds the section from the simulated device and returns the item's label, or "no
  // such user".
  auto label_of = [](std::string_view name) {
    const Resource section = users_resource();
    for (const Resource& item : section.children) {
      if (item.id == fmt::format("settings.user:{}", name)) return item.label;
    }
    return std::string("no such user");
  };
  auto set_full_name = [](std::string_view name, std::string_view full_name) {
    // Writes the full name into the account's gecos field followed by ",,,"; the expected labels
    // show only the name part is used.
    ASSERT_TRUE(sim_device::update("", [&](sim_device::Json& state) -> kalu_ui::Status {
      for (auto& account : state["users"]["accounts"]) {
        if (account["name"] == name) account["gecos"] = fmt::format("{},,,", full_name);
      }
      return {};
    }));
  };
  // The first build reads the device.
  ASSERT_EQ(label_of("grace"), "Grace Hopper");
  // The second build is answered from what was kept, with the same label.
  EXPECT_EQ(label_of("grace"), "Grace Hopper");
  set_full_name("grace", "Grace B. Hopper");
  // After each change of the account, the label follows.
  EXPECT_EQ(label_of("grace"), "Grace B. Hopper");
  set_full_name("grace", "Grace Hopper");
  EXPECT_EQ(label_of("grace"), "Grace Hopper");
}

account_book::Account account(std::string id, std::string type, std::string name) {
  account_book::Account a;
  a.id = std::move(id);
  // The account type is built from a plain type string.
  a.type_id = account_book::AccountTypeId::from(type);
  a.display_name = std::move(name);
  return a;
}

TEST(ExternalAccountsSectionTest, AddsAtOnceAndOneItemPerAccountWithOnlyTheCheckContracted) {
  // One email account with a display name, and one CalDAV account with none.
  const std::vector<account_book::Account> accounts = {account("mail1", "email", "Work mail"),
                                                       account("cal1", "caldav", "")};
  const Resource section = external_accounts_resource(accounts);
  EXPECT_EQ(section.id, "settings.section:external_accounts");
  EXPECT_EQ(section.kind, "settings.accounts");
  // Four add actions, one per account kind, and none for the section's own state.
  EXPECT_EQ(names(section),
            (std::vector<std::string>{"add-mail", "add-caldav", "add-webdav", "add-nextcloud"}));
  EXPECT_EQ(invoke(section, "add-mail", "{}", kAccountId), R"({"Add":{"kind":"mail"}})");
  EXPECT_EQ(child_ids(section),
            (std::vector<std::string>{"settings.account:mail1", "settings.account:cal1"}));
  const Resource& mail = section.children[0];
  EXPECT_EQ(mail.kind, "settings.external-account");
  EXPECT_EQ(mail.label, "Work mail");
  // An empty display name falls back to the account's id.
  EXPECT_EQ(section.children[1].label, "cal1");
  EXPECT_EQ(names(mail),
            (std::vector<std::string>{"open", "edit", "reauthenticate", "test", "remove"}));
  EXPECT_EQ(destructive_names(mail), (std::vector<std::string>{"remove"}));
  // The check's label depends on the account type: reachability for mail, sign-in for CalDAV.
  EXPECT_EQ(action(mail, "test").label, "Check server reachability");
  EXPECT_EQ(action(section.children[1], "test").label, "Verify sign-in");
  EXPECT_EQ(invoke(section.children[1], "remove", "{}", kAccountId), R"({"Remove":{"id":"cal1"}})");

  std::vector<std::string> contracted;
  for (const auto* resource : {&section, &mail}) {
    for (const auto& spec : resource->actions) {
      // Only test and remove are effects; each other action, the section's add actions included,
      // is an interface operation.
      const bool interface = spec.name != "test" && spec.name != "remove";
      EXPECT_EQ(spec.operation_kind, interface ? kalu_actions::OperationKind::kInterface
                                               : kalu_actions::OperationKind::kEffect)
          << spec.name;
      if (spec.contract) contracted.push_back(spec.name);
    }
  }
  // Of all these actions only test carries a contract.
  EXPECT_EQ(contracted, (std::vector<std::string>{"test"}));
  EXPECT_EQ(tags_of(action(mail, "test")),
            (std::vector<std::string>{"device-local", "accounts", "network-probe"}));
}

TEST(ExternalAccountsSectionTest, CommandBindingOnAFreshResource) {
  // A binding built from a resource id, label, action name and operation, with no section at hand.
  auto remove = external_account_command_binding(
      "settings.account:cal1", "Calendar", "remove", "Remove from this device",
      kalu_actions::OperationKind::kEffect, operations::AccountOperation::Remove{"cal1"}, true);
  ASSERT_TRUE(remove);
  EXPECT_EQ(remove->resource_id, "settings.account:cal1");
  auto encoded = remove->encode(ControlValue());
  ASSERT_TRUE(encoded);
  // The encoded command is sent under the account operation id.
  EXPECT_EQ(encoded->action_id, kAccountId);
  EXPECT_EQ(encoded->payload_text(), R"({"Remove":{"id":"cal1"}})");

  // The tree answers the application's accounts.
  const std::vector<account_book::Account> accounts = {account("dav1", "webdav", "Files")};
  const kalu_ui::doc::Document empty;
  // The tree passes the given accounts to the section. Its first action is open, unlike
  // external_accounts_resource, whose first is add-mail.
  const Resource tree_section = settings_sections(*panes::pane_by_id("external_accounts"), empty,
                                                  stored::SettingsPrefs{}, accounts);
  EXPECT_EQ(tree_section.actions.front().name, "open");
  EXPECT_EQ(child_ids(tree_section), (std::vector<std::string>{"settings.account:dav1"}));
}

}  // namespace
}  // namespace settings::actions
