// Another program writing a stored file in place (truncated, then its first
// half, then the rest) while a client changes what the file holds, with the
// page that shows the file open: the change is refused while the file is
// being written, naming it, and leaves it as it is, or is carried out on the
// whole file; nothing of the other program's is lost; nothing is kept aside
// for a file that was only being written, however often it is rewritten.
// For the settings document, the shortcuts and the account list, each by the
// road a client takes.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "account_book/account_store.h"
#include "account_book/paths.h"
#include "account_book/secret_vault.h"
#include "app_fixture.h"
#include "kalu_ui/frame.h"
#include "operation_fixture.h"
#include "prefs_store/paths.h"
#include "prefs_store/shortcuts.h"
#include "safe_write/read.h"
#include "settings_app/source_lines.h"
#include "sim_device/state.h"

namespace settings::settings_app {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using panes::Pane;
using testing::AppFixture;

// The other program: a thread of its own that writes the file in place, one
// step at a time when told (each step done before `step` returns), or over
// and over until stopped.
class OtherProgram {
 public:
  OtherProgram(fs::path file, std::string whole)
      : file_(std::move(file)), whole_(std::move(whole)), thread_([this] { run(); }) {}
  ~OtherProgram() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;

  std::string first_half() const { return whole_.substr(0, whole_.size() / 2); }

  // Opens the file for writing, which truncates it. Until the rest is
  // written its stamp stays ahead of the clock: a program still writing,
  // however long a busy machine takes to look at it.
  void truncate() {
    step([this] {
      out_.emplace(file_, std::ios::binary | std::ios::trunc);
      still_writing();
    });
  }
  void write_first_half() {
    step([this] {
      *out_ << first_half() << std::flush;
      still_writing();
    });
  }
  void write_rest() {
    step([this] {
      *out_ << whole_.substr(whole_.size() / 2) << std::flush;
      out_.reset();
    });
  }
  // Rewrites the file in place, whole, again and again until `stop`; each
  // rewrite pauses between its halves. Answers how many it made.
  void keep_rewriting() {
    post([this] {
      while (!stopping_.load()) {
        {
          std::ofstream out(file_, std::ios::binary | std::ios::trunc);
          out << first_half() << std::flush;
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          out << whole_.substr(whole_.size() / 2) << std::flush;
        }
        ++rewrites_;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  int stop() {
    stopping_.store(true);
    step([] {});
    return rewrites_.load();
  }

 private:
  void still_writing() {
    fs::last_write_time(file_, fs::file_time_type::clock::now() + std::chrono::hours(1));
  }
  void post(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_all();
  }
  void step(std::function<void()> job) {
    std::atomic<bool> done{false};
    post([&] {
      job();
      done.store(true);
      wake_.notify_all();
    });
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return done.load(); });
  }
  void run() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [this] { return quit_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  const fs::path file_;
  const std::string whole_;
  std::optional<std::ofstream> out_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> rewrites_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool quit_ = false;
  std::thread thread_;
};

struct World {
  World() : config(root.path() / "config") { fs::create_directories(root.path() / "config"); }
  testing::TempDir root;
  sim_device::ScopedDeviceState device;
  prefs_store::ScopedConfigDir config;
  AppFixture t{kalu_ui::harness::Options::sized({1280.0, 2000.0})};
  std::uint8_t last_id = 0;

  // Frames until `done`; the bound only guards against a hang.
  bool until(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      t.harness.wait_for_frame(std::chrono::milliseconds(10));
      t.harness.frame();
    }
    return true;
  }

  // What a client's invoke came to: nothing when it was carried out, else
  // why not. An operation that runs on is polled to its end.
  std::optional<std::string> change(std::string_view resource, std::string_view action,
                                    std::string_view arguments) {
    auto invoked = t.invoke(resource, action, arguments);
    if (!invoked) return invoked.error().message;
    const kalu_ui::DeviceLocalOutcome& outcome = invoked->outcome;
    if (const auto* r = std::get_if<kalu_ui::DeviceLocalOutcome::Rejected>(&outcome.value)) {
      return r->message;
    }
    if (std::holds_alternative<kalu_ui::DeviceLocalOutcome::Completed>(outcome.value)) {
      return std::nullopt;
    }
    if (!std::holds_alternative<kalu_ui::DeviceLocalOutcome::Accepted>(outcome.value) ||
        !invoked->operation_id) {
      return "neither carried out nor refused";
    }
    return ended(*invoked->operation_id);
  }

  // What a client's start of `action` with `payload` came to, as change.
  std::optional<std::string> start(std::string_view action, std::string_view payload) {
    const kalu_ui::ResourceOperationId id = testing::op_id(++last_id);
    const kalu_ui::DeviceLocalOutcome outcome =
        testing::start(*t.app, id, kalu_ui::OperationKind::kEffect, action, payload);
    if (const auto* r = std::get_if<kalu_ui::DeviceLocalOutcome::Rejected>(&outcome.value)) {
      return r->message;
    }
    if (std::holds_alternative<kalu_ui::DeviceLocalOutcome::Completed>(outcome.value)) {
      return std::nullopt;
    }
    return ended(id);
  }

  // The end of the operation `id`: nothing when it succeeded, else why not.
  std::optional<std::string> ended(const kalu_ui::ResourceOperationId& id) {
    std::optional<kalu_ui::ResourceOperationStatus> status;
    if (!until([&] {
          status = testing::poll(*t.app, id);
          return status && status->is_final();
        })) {
      return "the change never ended";
    }
    if (const auto* failed =
            std::get_if<kalu_ui::ResourceOperationStatus::Failed>(&status->value)) {
      return failed->message;
    }
    return std::nullopt;
  }

  std::vector<std::string> lines() {
    for (kalu_ui::Widget* found : kalu_ui::frame::collect(*t.app, [](const kalu_ui::Widget& w) {
           return dynamic_cast<const SourceLines*>(&w) != nullptr;
         })) {
      return static_cast<SourceLines*>(found)->lines();
    }
    return {};
  }
};

std::string read(const fs::path& file) {
  auto text = safe_write::read_bounded(file, std::size_t{1} << 20);
  return text && *text ? **text : std::string("(none)");
}

std::vector<fs::path> copies_of(const fs::path& file) {
  std::vector<fs::path> copies;
  std::error_code ec;
  for (fs::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with(file.filename().string() + ".unreadable-")) {
      copies.push_back(it->path());
    }
  }
  return copies;
}

// One stored file: where it is, what the other program writes in it, the
// page that shows it, a client's change of it (two values, alternated) and
// what the file holds once the change was made on the whole file.
struct StoredFile {
  std::string name;
  std::function<fs::path(World&)> path;
  std::function<std::string(World&)> whole;
  Pane page;
  // A client's change; `which` picks one of two values.
  std::function<std::optional<std::string>(World&, int which)> change;
  std::function<bool(const Json& saved)> changed;
  std::function<bool(const Json& saved)> theirs_kept;
};

account_book::Account account(std::string id, std::string type, std::string name) {
  account_book::Account a;
  a.id = std::move(id);
  a.type_id = account_book::AccountTypeId::from(type);
  a.display_name = std::move(name);
  a.config = Json{{"email", "me@example.org"}, {"server", "mail.example.org"}};
  return a;
}

std::vector<StoredFile> stored_files() {
  const std::string theirs = R"("theirs": {"second": "half", "kept": [1, 2, 3]})";
  const auto has_theirs = [](const Json& saved) {
    return saved.contains("theirs") && saved["theirs"]["second"] == "half";
  };
  return {
      {"settings.json", [](World&) { return *prefs_store::settings_path(); },
       [theirs](World&) {
         return R"({"appearance": {"theme": "Nord"}, "continuity": {"enabled": true}, )" + theirs +
                "}";
       },
       Pane::kAppearance,
       [](World& w, int which) {
         return w.change("settings.section:appearance", "theme",
                         which == 0 ? R"({"choice":"Light"})" : R"({"choice":"Dark"})");
       },
       [](const Json& saved) { return saved["appearance"]["theme"] == "Light"; },
       [has_theirs](const Json& saved) {
         return has_theirs(saved) && saved["continuity"]["enabled"] == true;
       }},
      // The chord asked for is the default one: a file that does not read
      // holds no chord, and must not pass for one that holds it already.
      {"shortcuts.json", [](World&) { return *prefs_store::ShortcutConfig::path(); },
       [theirs](World&) {
         return R"({"shortcuts": {"open_search": "Super+J", "lock_screen": "Super+L"}, )" + theirs +
                "}";
       },
       Pane::kKeyboardShortcuts,
       [](World& w, int which) {
         return w.change("settings.section:keyboard_shortcuts", "search",
                         which == 0 ? R"({"choice":"Super+Space"})" : R"({"choice":"Super+K"})");
       },
       [](const Json& saved) { return saved["shortcuts"]["open_search"] == "Super+Space"; },
       [has_theirs](const Json& saved) {
         return has_theirs(saved) && saved["shortcuts"]["lock_screen"] == "Super+L";
       }},
      {"accounts.json",
       [](World& w) { return account_book::accounts_dir_in(w.t.root.path()) / "accounts.json"; },
       [](World& w) {
         account_book::AccountStore store;
         store.upsert(account("me@example.org", "email", "Me"));
         store.upsert(account("files-1", "email", "Files"));
         EXPECT_TRUE(store.save_in(w.t.root.path()));
         auto vault = account_book::SecretVault::open_in(w.t.root.path());
         vault.put("files-1", kalu_ui::secret::SecretText::copy_of("files-secret"));
         EXPECT_TRUE(vault.try_save().has_value());
         return read(account_book::accounts_dir_in(w.t.root.path()) / "accounts.json");
       },
       Pane::kExternalAccounts,
       [](World& w, int) {
         return w.start("settings.account-operation", R"({"Remove":{"id":"files-1"}})");
       },
       [](const Json& saved) {
         for (const Json& a : saved["accounts"]) {
           if (a["id"] == "files-1") return false;
         }
         return true;
       },
       [](const Json& saved) {
         for (const Json& a : saved["accounts"]) {
           if (a["id"] == "me@example.org") return true;
         }
         return false;
       }},
  };
}

Json parsed(const fs::path& file) {
  return Json::parse(read(file), nullptr, /*allow_exceptions=*/false);
}

TEST(WritersInPlace, AChangeWhileAnotherProgramWritesTheFileIsRefusedOrMadeOnTheWholeFile) {
  for (const StoredFile& f : stored_files()) {
    SCOPED_TRACE(f.name);
    World w;
    const fs::path file = f.path(w);
    fs::create_directories(file.parent_path());
    const std::string whole = f.whole(w);
    std::ofstream(file, std::ios::binary) << whole;
    w.t.harness.frame();
    w.t.app->select_pane(f.page);
    w.t.harness.frames(2);

    OtherProgram other(file, whole);
    // Emptied, then half written: the change is refused naming the file,
    // and leaves what is there as it is.
    other.truncate();
    const auto empty = f.change(w, 0);
    ASSERT_TRUE(empty) << "a change was carried out on an emptied file";
    EXPECT_NE(empty->find(f.name), std::string::npos) << *empty;
    EXPECT_EQ(read(file), "");
    other.write_first_half();
    const auto half = f.change(w, 0);
    ASSERT_TRUE(half) << "a change was carried out on half a file";
    EXPECT_NE(half->find(f.name + " is being changed by another program"), std::string::npos)
        << *half;
    EXPECT_EQ(read(file), other.first_half());
    // The page, reading the half file meanwhile, keeps nothing aside.
    w.t.harness.frames(3);
    EXPECT_TRUE(copies_of(file).empty());

    // Written whole: the change is made on the whole file.
    other.write_rest();
    const auto done = f.change(w, 0);
    EXPECT_FALSE(done) << *done;
    const Json saved = parsed(file);
    ASSERT_FALSE(saved.is_discarded()) << read(file);
    EXPECT_TRUE(f.changed(saved)) << saved.dump();
    EXPECT_TRUE(f.theirs_kept(saved)) << saved.dump();
    EXPECT_TRUE(copies_of(file).empty());
    for (const std::string& line : w.lines()) {
      EXPECT_EQ(line.find(file.filename().string()), std::string::npos) << line;
    }
  }
}

// A program that rewrites the file in place over and over: each change is
// refused or made, never on a part of the file, and nothing is ever kept
// aside, by a change or by the page following the file.
TEST(WritersInPlace, AProgramRewritingTheFileAllTheTimeHasNothingKeptAside) {
  for (const StoredFile& f : stored_files()) {
    SCOPED_TRACE(f.name);
    World w;
    const fs::path file = f.path(w);
    fs::create_directories(file.parent_path());
    const std::string whole = f.whole(w);
    std::ofstream(file, std::ios::binary) << whole;
    w.t.harness.frame();
    w.t.app->select_pane(f.page);
    w.t.harness.frames(2);

    OtherProgram other(file, whole);
    other.keep_rewriting();
    for (int i = 0; i < 40; ++i) {
      if (auto why = f.change(w, i % 2)) {
        EXPECT_EQ(why->find("kept aside"), std::string::npos) << *why;
      }
      w.t.harness.frame();
      ASSERT_TRUE(copies_of(file).empty()) << "kept aside after change " << i;
      for (const std::string& line : w.lines()) {
        ASSERT_EQ(line.find(".unreadable-"), std::string::npos) << line;
      }
    }
    const int rewrites = other.stop();
    EXPECT_GT(rewrites, 0);
    // Nothing of the other program's was lost.
    const Json saved = parsed(file);
    ASSERT_FALSE(saved.is_discarded()) << read(file);
    EXPECT_TRUE(f.theirs_kept(saved)) << saved.dump();
    EXPECT_TRUE(copies_of(file).empty());
  }
}

}  // namespace
}  // namespace settings::settings_app
