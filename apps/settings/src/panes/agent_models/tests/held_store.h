#pragma once

// A provider store for tests: the device's own store (on the test's
// configuration folder) behind calls that a test may hold until it releases
// them, and that are set apart when made on a watched thread (the test's,
// where the UI thread runs): a job that calls there fails its test, never
// hangs it.

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "vocabulary/provider_store.h"

namespace settings::panes::agent_models::testing {

class HeldProviderStore final : public ProviderStore {
 public:
  // Every call of this name ("load", "save", "set_key", "take_key",
  // "remove_key", "key_stored", "key_warning") waits for release() while held.
  void hold(const std::string& call) {
    std::lock_guard lock(mutex_);
    held_.insert(call);
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_.clear();
    }
    released_.notify_all();
  }
  // Whether a call of this name waits now.
  bool waits(const std::string& call) {
    std::lock_guard lock(mutex_);
    return waiting_.contains(call);
  }
  void watch(std::thread::id thread) {
    std::lock_guard lock(mutex_);
    watched_ = thread;
  }
  // The calls made on the watched thread, by name.
  std::vector<std::string> on_watched() {
    std::lock_guard lock(mutex_);
    return on_watched_;
  }
  // Every call made, by name, in order.
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  model_provider::ProviderConfig load() override {
    arrive("load");
    return device_->load();
  }
  kalu_ui::Status save(const model_provider::ProviderConfig& config) override {
    arrive("save");
    return device_->save(config);
  }
  kalu_ui::Status set_key(std::string_view provider_id, kalu_ui::secret::SecretText key) override {
    arrive("set_key");
    return device_->set_key(provider_id, std::move(key));
  }
  kalu_ui::Result<std::optional<kalu_ui::secret::SecretText>> take_key(
      std::string_view provider_id) override {
    arrive("take_key");
    return device_->take_key(provider_id);
  }
  kalu_ui::Status remove_key(std::string_view provider_id) override {
    arrive("remove_key");
    return device_->remove_key(provider_id);
  }
  kalu_ui::Result<bool> key_stored(std::string_view provider_id) override {
    arrive("key_stored");
    return device_->key_stored(provider_id);
  }
  std::optional<std::string> key_warning() override {
    arrive("key_warning");
    return device_->key_warning();
  }

 private:
  // Sets a call on the watched thread apart, and holds one that is held.
  void arrive(const std::string& call) {
    std::unique_lock lock(mutex_);
    calls_.push_back(call);
    if (std::this_thread::get_id() == watched_) {
      on_watched_.push_back(call);
      return;
    }
    if (!held_.contains(call)) return;
    waiting_.insert(call);
    released_.wait(lock, [&] { return !held_.contains(call); });
    waiting_.erase(waiting_.find(call));
  }

  SharedProviderStore device_ = system_provider_store();
  std::mutex mutex_;
  std::condition_variable released_;
  std::set<std::string> held_;
  std::multiset<std::string> waiting_;
  std::thread::id watched_;
  std::vector<std::string> on_watched_;
  std::vector<std::string> calls_;
};

// Releases the store's calls when it goes, so a test that stops early leaves
// no worker waiting, nor the process's later changes behind it.
struct ReleaseAtEnd {
  HeldProviderStore& store;
  ~ReleaseAtEnd() { store.release(); }
};

}  // namespace settings::panes::agent_models::testing
