// Every control whose label names the direction of its change ("Pause",
// "Make standard", "Hide QR"), on every pane of the full device: it carries
// that direction in its id (Button::with_direction), so a press read as one
// direction never lands on the opposite button built in its place; and
// pressed as it was read after another program made its subject so, by a
// client and in the window, it answers "already", naming its subject, and
// changes nothing. Pressed after another program took its subject away, it
// fails, naming it, and changes nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "executor_fixture.h"
#include "full_device.h"
#include "kalu_actions/resource.h"
#include "kalu_ui/env.h"
#include "kalu_ui/widget/button.h"
#include "kalu_ui/widget/controls.h"
#include "lib/page_pane.h"
#include "model_provider/config.h"
#include "panes/device_mesh/files.h"
#include "relay/simulated_programs.h"
#include "safe_write/read.h"
#include "sim_device/state.h"
#include "vocabulary/registry.h"
#include "widget_contract/press.h"

namespace settings::settings_app {
namespace {

namespace w = kalu_ui::widget;

struct Road;

struct Directed {
  std::string pane;
  std::string id;
  std::string label;
  std::optional<std::string> direction;
  // The road's source as it was when the control showed, when another
  // control's walk brought it (its opposite).
  std::optional<std::pair<const Road*, std::string>> seen_in;
};

void collect(kalu_ui::Widget& widget, std::vector<w::Button*>& out) {
  if (auto* button = dynamic_cast<w::Button*>(&widget)) out.push_back(button);
  for (kalu_ui::Widget* child : widget.children_mut()) {
    if (child != nullptr) collect(*child, out);
  }
}

struct DirectionRig {
  DirectionRig() {
    testing::FullDevice::add_accounts(t.root.path());
    // What the full device wrote beside the simulated one is seen before a
    // page is opened.
    t.harness.run_for(std::chrono::milliseconds(500));
  }

  std::vector<w::Button*> buttons() {
    std::vector<w::Button*> out;
    if (kalu_ui::Widget* pane = t.pane_widget()) collect(*pane, out);
    return out;
  }
  // No job of the page's runs on: the control replay polls no operation and
  // holds none back, and the pane carries no job of the person's.
  bool idle() {
    const auto& replay = t.harness.driver().control_replay();
    auto* pane = dynamic_cast<lib::PagePane*>(t.pane_widget());
    return replay.in_flight() == 0 && replay.deferred() == 0 &&
           (pane == nullptr || !pane->carries_job());
  }
  bool reading() { return t.page_reading(); }
  // The shown pane has built its page (a pane that is not a page pane
  // builds its widgets with itself).
  bool page_built() {
    kalu_ui::Widget* shown = t.pane_widget();
    auto* pane = dynamic_cast<lib::PagePane*>(shown);
    return shown != nullptr && (pane == nullptr || pane->page() != nullptr);
  }
  // The direction-labelled buttons of the shown page once `shown` holds
  // (the page built from the reading the walk waits for) and the page's
  // readings have answered, its jobs ended.
  std::vector<Directed> directed(std::string_view pane, const std::function<bool()>& shown) {
    EXPECT_TRUE(t.harness.frames_until([&] { return shown() && idle() && !reading(); }))
        << "the " << pane << " page did not settle: shown " << shown() << ", idle " << idle()
        << ", reading " << reading();
    return directed_now(pane);
  }
  std::vector<Directed> directed_now(std::string_view pane) {
    std::vector<Directed> now;
    for (w::Button* b : buttons()) {
      if (!w::names_direction(b->label()) && !w::names_direction(b->name())) continue;
      now.push_back({std::string(pane), b->id().value_or(""), b->name(), b->direction(), {}});
    }
    return now;
  }
  static bool same(const std::vector<Directed>& a, const std::vector<Directed>& b) {
    return std::ranges::equal(
        a, b, [](const auto& x, const auto& y) { return x.id == y.id && x.label == y.label; });
  }

  testing::FullDevice device;
  testing::AppFixture t{kalu_ui::harness::Options::sized({1280.0, 9000.0})};
};

// How another program puts a control's subject in the state its label
// names: what its source (a section of the simulated device, the provider
// file) holds, how to put that back, and the change, given the subject's
// key (the id's last part) and its name (the control's name less its
// words).
struct Road {
  // The pane that shows it (its registry id).
  std::string pane;
  std::string prefix;
  std::function<std::string()> read;
  std::function<void(const std::string&)> restore;
  std::function<void(const std::string& key, const std::string& name)> put;
  // The subject its answer names, from the control's name; subject_of's
  // when empty.
  std::function<std::string(const std::string& name)> subject;
  // What a press needs on the page first (a PIN typed): a press without it
  // is refused before its job would judge anything.
  std::function<void(testing::AppFixture&)> prepare;
  // The control reads alike whatever its subject's state ("Unlock SIM").
  bool stays = false;
  // Its opposite label stands under the same id ("Connect", "Connected"):
  // it shows again once it reads as it did.
  bool id_kept = false;
};

Road make_road(std::string pane, std::string prefix, std::function<std::string()> read,
               std::function<void(const std::string&)> restore,
               std::function<void(const std::string& key, const std::string& name)> put) {
  Road road;
  road.pane = std::move(pane);
  road.prefix = std::move(prefix);
  road.read = std::move(read);
  road.restore = std::move(restore);
  road.put = std::move(put);
  return road;
}

using DeviceChange =
    std::function<void(sim_device::Json&, const std::string& key, const std::string& name)>;

void edit_device(const std::function<void(sim_device::Json&)>& edit) {
  auto updated = sim_device::update("", [&](sim_device::Json& state) -> kalu_ui::Status {
    edit(state);
    return {};
  });
  if (!updated) throw std::runtime_error(updated.error());
}

// A road through a section of the simulated device.
Road device_road(std::string pane, std::string prefix, std::string section, DeviceChange change) {
  return make_road(
      std::move(pane), std::move(prefix),
      [section] {
        auto state = sim_device::read();
        return state ? (**state).at(section).dump() : std::string();
      },
      [section](const std::string& text) {
        edit_device([&](sim_device::Json& s) { s[section] = sim_device::Json::parse(text); });
      },
      [change = std::move(change)](const std::string& key, const std::string& name) {
        edit_device([&](sim_device::Json& s) { change(s, key, name); });
      });
}

// Changes the provider file as another program does: loaded, changed and
// saved, and all of it again when a save of the application's (its local
// profile following the models) landed between the load and the save.
void change_provider_file(const std::function<void(model_provider::ProviderConfig&)>& change) {
  for (int tries = 1;; ++tries) {
    model_provider::ProviderConfig config = model_provider::ProviderConfig::load();
    change(config);
    auto saved = config.save();
    if (saved) return;
    if (tries == 100 || saved.error().find("changed since it was read") == std::string::npos) {
      throw std::runtime_error(saved.error());
    }
  }
}

// A road through the provider file, as another program writes it.
Road provider_road(std::string prefix,
                   std::function<void(model_provider::ProviderProfile&)> change) {
  return make_road(
      "agent_models", std::move(prefix),
      [] { return model_provider::ProviderConfig::load().to_json(); },
      [](const std::string& text) {
        auto was = model_provider::ProviderConfig::from_json(text);
        if (!was) throw std::runtime_error(was.error());
        change_provider_file([&](model_provider::ProviderConfig& config) {
          config.providers = was->providers;
          config.default_provider = was->default_provider;
        });
      },
      [change = std::move(change)](const std::string& key, const std::string&) {
        change_provider_file([&](model_provider::ProviderConfig& config) {
          model_provider::ProviderProfile* profile = config.find(key);
          if (profile == nullptr) throw std::runtime_error("no provider " + key);
          change(*profile);
        });
      });
}

sim_device::Json& model_named(sim_device::Json& state, const std::string& name) {
  for (auto& model : state["models"]["installed"]) {
    if (model["package"]["name"] == name) return model;
  }
  throw std::runtime_error("no local model " + name);
}

sim_device::Json& wheel_members(sim_device::Json& state) {
  for (auto& group : state["users"]["groups"]) {
    if (group["name"] == "wheel") return group["members"];
  }
  throw std::runtime_error("no wheel group");
}

sim_device::Json& queue_named(sim_device::Json& state, const std::string& name) {
  for (auto& queue : state["printing"]["queues"]) {
    if (queue["name"] == name) return queue;
  }
  throw std::runtime_error("no queue " + name);
}

sim_device::Json& bluetooth_device_named(sim_device::Json& state, const std::string& name) {
  for (auto& device : state["bluetooth"]["devices"]) {
    if (device["name"] == name) return device;
  }
  throw std::runtime_error("no Bluetooth device " + name);
}

sim_device::Json& wifi_network_named(sim_device::Json& state, const std::string& ssid) {
  for (auto& network : state["network"]["wifi_networks"]) {
    if (network["ssid"] == ssid) return network;
  }
  throw std::runtime_error("no Wi-Fi network " + ssid);
}

// Another program joins `ssid`: the one in use before is left.
void join_network(sim_device::Json& state, const std::string& ssid) {
  for (auto& network : state["network"]["wifi_networks"]) network["state"] = 0;
  wifi_network_named(state, ssid)["state"] = 1;
}

std::filesystem::path home_peers_path() {
  const std::optional<std::string> root = kalu_ui::env_value("KALU_IDENTITY_ROOT");
  if (!root) throw std::runtime_error("no identity root");
  return std::filesystem::path(*root) / "home-peers.json";
}

// Through the reader the page reads it with, held to the page's bound.
std::string read_home_peers_text() {
  auto read =
      safe_write::read_bounded(home_peers_path(), panes::device_mesh::kMaxHomePeerFileBytes);
  if (!read) throw std::runtime_error("home-peers.json: " + read.error());
  return read->value_or("[]");
}

// As the home-peer tooling writes it: whole, in its place at once, so the
// page never reads half of it.
void write_home_peers_text(const std::string& text) {
  const std::filesystem::path path = home_peers_path();
  const std::filesystem::path next = path.string() + ".next";
  std::ofstream(next) << text;
  std::filesystem::rename(next, path);
}

// The home server found nearby, as its approval pairs it.
void pair_found_home_server() {
  auto peers = sim_device::Json::parse(read_home_peers_text());
  peers.push_back({{"schema_version", 1},
                   {"device_node_id", kalu_relay::simulated::kHomeServerNode},
                   {"relay_service_node_id", kalu_relay::simulated::kHomeServerService},
                   {"relay_endpoint", {{"addrs", {"192.168.1.40:7443"}}}},
                   {"label", "Kalu Home Server"},
                   {"user_public_key", sim_device::Json::array()},
                   {"device_cert", {{"device_label", "Kalu Home Server"}}},
                   {"relay_workspace_ids", sim_device::Json::array()}});
  write_home_peers_text(peers.dump());
}

// The SIM PIN typed into its field (a wrong one: a PIN that reached the
// modem would cost an attempt, which the device would show).
void type_sim_pin(testing::AppFixture& t) {
  ASSERT_TRUE(t.harness.click_id("network.mobile.pin"));
  ASSERT_TRUE(t.harness.type_text("1111"));
}

constexpr std::string_view kSimLabel = "SIM 1 · Nordwind Mobile";

Road connect_road() {
  Road road = device_road("network", "settings.network.connect.", "network",
                          [](sim_device::Json& s, const std::string& key, const std::string&) {
                            join_network(s, key);
                          });
  road.id_kept = true;
  return road;
}

Road sim_road(DeviceChange change) {
  Road road = device_road("network", "settings.network.mobile.unlock", "modem", std::move(change));
  road.subject = [](const std::string&) { return std::string(kSimLabel); };
  road.prepare = type_sim_pin;
  road.stays = true;
  return road;
}

Road home_server_road() {
  Road road = make_road("devices_sync", "device_mesh.approve_enrollment", read_home_peers_text,
                        write_home_peers_text,
                        [](const std::string&, const std::string&) { pair_found_home_server(); });
  road.subject = [](const std::string&) { return std::string("Kalu Home Server"); };
  road.stays = true;
  return road;
}

const std::vector<Road>& roads() {
  using Json = sim_device::Json;
  using Profile = model_provider::ProviderProfile;
  static const std::vector<Road> all = {
      device_road("users", "settings.users.make_admin.", "users",
                  [](Json& s, const std::string& key, const std::string&) {
                    wheel_members(s).push_back(key);
                  }),
      device_road("users", "settings.users.make_standard.", "users",
                  [](Json& s, const std::string& key, const std::string&) {
                    auto& members = wheel_members(s);
                    members.erase(std::ranges::find(members, Json(key)));
                  }),
      device_road("users", "settings.users.autologin_on.", "users",
                  [](Json& s, const std::string& key, const std::string&) {
                    s["users"]["automatic_login"] = key;
                  }),
      device_road("users", "settings.users.autologin_off.", "users",
                  [](Json& s, const std::string&, const std::string&) {
                    s["users"]["automatic_login"] = nullptr;
                  }),
      device_road("printers", "settings.printers.pause.", "printing",
                  [](Json& s, const std::string&, const std::string& name) {
                    queue_named(s, name)["state"] = "paused";
                  }),
      device_road("printers", "settings.printers.resume.", "printing",
                  [](Json& s, const std::string&, const std::string& name) {
                    queue_named(s, name)["state"] = "ready";
                  }),
      device_road("bluetooth", "settings.bluetooth.connect.", "bluetooth",
                  [](Json& s, const std::string&, const std::string& name) {
                    bluetooth_device_named(s, name)["connected"] = true;
                  }),
      device_road("bluetooth", "settings.bluetooth.disconnect.", "bluetooth",
                  [](Json& s, const std::string&, const std::string& name) {
                    bluetooth_device_named(s, name)["connected"] = false;
                  }),
      device_road("bluetooth", "settings.bluetooth.pair.", "bluetooth",
                  [](Json& s, const std::string&, const std::string& name) {
                    bluetooth_device_named(s, name)["paired"] = true;
                  }),
      device_road("agent_models", "agent-models-start-", "models",
                  [](Json& s, const std::string&, const std::string& name) {
                    Json& model = model_named(s, name);
                    const std::string id = model["package"]["id"];
                    model["phase"] = {
                        {"state", "ready"},
                        {"running", true},
                        {"endpoint", {{"url", "http://127.0.0.1:8470/v1"}, {"model_id", id}}}};
                  }),
      device_road("agent_models", "agent-models-stop-", "models",
                  [](Json& s, const std::string&, const std::string& name) {
                    model_named(s, name)["phase"] = {{"state", "ready"}, {"running", false}};
                  }),
      provider_road("agent-models-use-anthropic-",
                    [](Profile& p) { p.protocol = model_provider::ProviderProtocol::kAnthropic; }),
      provider_road(
          "agent-models-use-openai-compatible-",
          [](Profile& p) { p.protocol = model_provider::ProviderProtocol::kOpenAiCompatible; }),
      provider_road("agent-models-enable-", [](Profile& p) { p.enabled = true; }),
      provider_road("agent-models-disable-", [](Profile& p) { p.enabled = false; }),
      connect_road(),
      sim_road([](Json& s, const std::string&, const std::string&) {
        for (auto& sim : s["modem"]["sims"]) sim["locked"] = false;
      }),
      home_server_road(),
  };
  return all;
}

// How another program takes a control's subject away: the Wi-Fi network
// leaves the list, the SIM leaves the modem, the home server leaves the
// paired ones. `id` is the control pressed, `words` what its failure says
// beside the subject.
struct Gone {
  Road road;
  std::string id;
  std::string subject;
  std::string words;
};

// The paired home server is removed by another program; its rename has a
// new name typed first (a blank one is refused before anything runs).
Road home_server_gone_road() {
  Road road = make_road(
      "devices_sync", "device_mesh.home_peer.", read_home_peers_text, write_home_peers_text,
      [](const std::string&, const std::string&) { write_home_peers_text("[]"); });
  road.prepare = [](testing::AppFixture& t) {
    ASSERT_TRUE(t.harness.click_id("device_mesh.home_peer." + testing::kHomeServerNode + ".name"));
    ASSERT_TRUE(t.harness.type_text("Attic"));
  };
  return road;
}

const std::vector<Gone>& gone_roads() {
  using Json = sim_device::Json;
  static const std::vector<Gone> all = {
      {device_road("network", "settings.network.connect.", "network",
                   [](Json& s, const std::string& key, const std::string&) {
                     auto& list = s["network"]["wifi_networks"];
                     for (std::size_t i = 0; i < list.size(); ++i) {
                       if (list[i]["ssid"] == key) {
                         list.erase(i);
                         break;
                       }
                     }
                   }),
       "settings.network.connect.Nordlicht Cafe Guest", "Nordlicht Cafe Guest",
       "no longer in the Wi-Fi list"},
      {sim_road([](Json& s, const std::string&, const std::string&) {
         s["modem"]["sims"] = Json::array();
       }),
       "settings.network.mobile.unlock", std::string(kSimLabel), "no longer lists it"},
      {home_server_gone_road(), "device_mesh.home_peer." + testing::kHomeServerNode + ".rename",
       std::string(testing::kHomeServerName), "paired"},
  };
  return all;
}

// Whether `text` holds `words`, whatever their case ("Already connected").
bool holds(std::string_view text, std::string_view words) {
  const auto lower = [](std::string_view in) {
    std::string out(in);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  return lower(text).find(lower(words)) != std::string::npos;
}

const Road* road_of(const std::string& id) {
  for (const Road& road : roads()) {
    if (id.starts_with(road.prefix)) return &road;
  }
  return nullptr;
}

// The subject a control's name gives after its words: "Make standard: Ada
// Lovelace", "Enable automatic login for Grace Hopper", "Pause Office Laser".
std::string subject_of(const std::string& name) {
  for (const std::string_view cut : {": ", " for "}) {
    if (auto at = name.rfind(cut); at != std::string::npos) return name.substr(at + cut.size());
  }
  auto at = name.find(' ');
  return at == std::string::npos ? name : name.substr(at + 1);
}

// What a press is to answer: a success or a failure, holding these words
// (whatever their case) and naming its subject.
struct Answer {
  bool failed = false;
  std::string words;
};

const Answer kAlready{false, "already"};

struct StaleRig : DirectionRig {
  bool present(const std::string& id) { return t.harness.find(id) != nullptr; }
  // Whether the control shows as it was read: its id, with its name.
  bool shows(const Directed& d) {
    return std::ranges::any_of(
        buttons(), [&](const w::Button* b) { return b->id() == d.id && b->name() == d.label; });
  }
  void put(const Road& road, const std::string& key, const std::string& name) {
    ASSERT_NO_THROW(road.put(key, name));
  }
  void restore(const Road& road, const std::string& text) { ASSERT_NO_THROW(road.restore(text)); }
  void prepare(const Road& road) {
    if (road.prepare) road.prepare(t);
  }
  // The polite or assertive live lines of the page shown told after the
  // outcome `after` (a line that tells no outcome of its own counts
  // whenever it was told).
  std::vector<std::string> live_lines(std::uint64_t after = 0) {
    std::vector<std::string> out;
    const std::function<void(const kalu_ui::Widget&)> visit = [&](const kalu_ui::Widget& w) {
      if (auto node = w.accessibility(); node && node->live != kalu_ui::live::kOff &&
                                         (node->live_serial == 0 || node->live_serial > after)) {
        out.push_back(node->label);
      }
      for (const kalu_ui::Widget* child : w.children()) {
        if (child != nullptr) visit(*child);
      }
    };
    if (kalu_ui::Widget* pane = t.pane_widget()) visit(*pane);
    return out;
  }

  // A client reads the control, another program changes its subject, the
  // client presses what it read: the answer expected, naming the subject,
  // and the device as the other program left it.
  void client_press(const Road& road, const std::string& id, const std::string& key,
                    const std::string& name, const std::string& subject,
                    const Answer& expected = kAlready) {
    // The control as a client reads it: its own, or the action of its
    // item it is bound to (a printer's "pause").
    const auto* button = dynamic_cast<w::Button*>(t.harness.find(id));
    ASSERT_NE(button, nullptr);
    const bool own = !button->binding().has_value();
    const std::string resource = own ? "kalu.control:" + id : button->binding()->resource_id;
    const std::string action = own ? "invoke" : button->binding()->action;
    std::optional<kalu_actions::Resource> read =
        t.app->resource_by_id(t.harness.document(), resource);
    ASSERT_TRUE(read.has_value()) << resource;
    if (own) {
      EXPECT_EQ(read->label, name);
    }
    ASSERT_NE(read->action(action), nullptr) << action;
    prepare(road);
    put(road, key, subject);
    const std::string made = road.read();
    auto invoked = t.invoke(resource, action);
    ASSERT_TRUE(invoked);
    std::string said;
    bool failed = false;
    // Answered at once (an operation the application runs itself), or
    // polled to its end.
    if (const auto* now =
            std::get_if<kalu_ui::DeviceLocalOutcome::Completed>(&invoked->outcome.value);
        now != nullptr) {
      said = now->outcome.text;
    } else {
      ASSERT_TRUE(invoked->operation_id);
      std::optional<kalu_ui::ResourceOperationStatus> status;
      const auto poll = [&] { return t.poll(*invoked->operation_id); };
      ASSERT_TRUE(t.harness.frames_until([&] { return (status = poll()).has_value(); },
                                         std::chrono::seconds(60)));
      const auto* done = std::get_if<kalu_ui::ResourceOperationStatus::Succeeded>(&status->value);
      const auto* refused = std::get_if<kalu_ui::ResourceOperationStatus::Failed>(&status->value);
      ASSERT_TRUE(done != nullptr || refused != nullptr) << "cancelled";
      failed = refused != nullptr;
      said = done != nullptr ? done->outcome.text : refused->message;
    }
    EXPECT_EQ(failed, expected.failed) << said;
    EXPECT_TRUE(holds(said, expected.words)) << said;
    EXPECT_NE(said.find(subject), std::string::npos) << said;
    t.harness.frames(5);
    EXPECT_EQ(road.read(), made);
  }

  // The same in the window: the person presses the button as it shows,
  // after another program changed its subject; the page's line says what
  // is expected, naming the subject.
  void window_press(const Road& road, const std::string& id, const std::string& key,
                    const std::string& subject, const Answer& expected = kAlready) {
    prepare(road);
    // Shown, laid out, enabled (a page keeps its buttons disabled while a
    // change it runs has not ended, which a busy machine draws out) and
    // standing long enough to take a press, as the person finds it.
    const auto pressable = [&] {
      const auto* button = dynamic_cast<const w::Button*>(t.harness.find(id));
      return idle() && button != nullptr && button->is_enabled();
    };
    t.harness.frames(3);
    for (int tries = 0; tries < 10; ++tries) {
      ASSERT_TRUE(t.harness.frames_until(pressable, std::chrono::seconds(60)))
          << "never enabled with nothing of its page's running";
      t.harness.driver().skip_time(kalu_ui::widget::controls::kDoubleClickTime);
      t.harness.frames(1);
      if (pressable()) break;
    }
    ASSERT_TRUE(pressable());
    const auto rect = t.harness.rect_of(id);
    ASSERT_TRUE(rect.has_value());
    put(road, key, subject);
    const std::string made = road.read();
    // Pressed as it shows, before the page could follow the other program:
    // the events reach the tree as it stands, no frame between them.
    const kalu_ui::Point at = rect->center();
    kalu_ui::frame::FrameDriver& driver = t.harness.driver();
    // Only a line told for this press answers it: the same words left from
    // the client's press do not.
    const std::uint64_t before_press = kalu_ui::press::Outcome::last_serial();
    (void)driver.dispatch(kalu_ui::PointerMove{at, {}});
    const bool down =
        driver.dispatch(kalu_ui::PointerDown{at, kalu_ui::PointerButton::Primary, {}, 1});
    const bool up = driver.dispatch(kalu_ui::PointerUp{at, kalu_ui::PointerButton::Primary, {}});
    ASSERT_TRUE(down || up) << "no control took the press; the button "
                            << (pressable() ? "was enabled" : "was not enabled") << " and stood "
                            << (t.harness.rect_of(id) == rect ? "where it was read" : "elsewhere");
    std::vector<std::string> lines;
    EXPECT_TRUE(t.harness.frames_until(
        [&] {
          lines = live_lines(before_press);
          return std::ranges::any_of(lines, [&](const std::string& line) {
            return holds(line, expected.words) && line.find(subject) != std::string::npos;
          });
        },
        std::chrono::seconds(60)))
        << ::testing::PrintToString(lines);
    t.harness.frames(5);
    EXPECT_EQ(road.read(), made);
  }
};

TEST(DirectionWalk, EveryDirectionLabelledControlCarriesItAndAnswersAlreadyWhenItsSubjectIsSo) {
  StaleRig rig;
  std::set<std::string> walked;
  std::set<std::string> pressed;
  int checked = 0;
  for (const panes::PaneRow& row : panes::kPaneRows) {
    rig.t.app->select_pane(row.pane);
    std::deque<Directed> queue;
    const auto take = [&](std::vector<Directed> found,
                          std::optional<std::pair<const Road*, std::string>> seen_in = {}) {
      for (Directed& d : found) {
        d.seen_in = seen_in;
        if (walked.insert(d.id).second) queue.push_back(std::move(d));
      }
    };
    // Shown once the pane has built its page from its first readings: a
    // pane with controls the walk knows shows one of them.
    const auto listed = [&] {
      if (!rig.page_built()) return false;
      bool known = false;
      for (const Road& road : roads()) {
        if (road.pane != row.id) continue;
        known = true;
        for (const w::Button* b : rig.buttons()) {
          if (b->id().value_or("").starts_with(road.prefix)) return true;
        }
      }
      return !known;
    };
    take(rig.directed(row.id, listed));
    while (!queue.empty()) {
      const Directed d = queue.front();
      queue.pop_front();
      SCOPED_TRACE(d.id + " \"" + d.label + "\"");
      std::cerr << "directed: " << d.pane << " " << d.id << " \"" << d.label << "\" "
                << d.direction.value_or("(none)") << "\n";
      // Its id carries the change its label named.
      ASSERT_TRUE(d.direction.has_value()) << "names a direction and carries none";
      EXPECT_NE(d.id.find(*d.direction), std::string::npos);
      const Road* road = road_of(d.id);
      ASSERT_NE(road, nullptr) << "no road known to put its subject so";
      const std::string key = d.id.substr(road->prefix.size());
      const std::string subject = road->subject ? road->subject(d.label) : subject_of(d.label);
      const std::string before = road->read();
      const auto shown_again = [&] { return road->id_kept ? rig.shows(d) : rig.present(d.id); };
      // What the page shows with the device as it is before this control's
      // walk, to wait for once it is put back.
      const std::vector<Directed> shown_before = rig.directed(row.id, [] { return true; });
      // Shown once another control's subject was changed: shown so again.
      if (d.seen_in) rig.restore(*d.seen_in->first, d.seen_in->second);
      ASSERT_TRUE(
          rig.t.harness.frames_until([&] { return shown_again(); }, std::chrono::seconds(60)));
      const std::string shown = road->read();

      rig.client_press(*road, d.id, key, d.label, subject);
      // Back as it was, and the button shows again for the window's press
      // (one that reads alike either way once the page has read the device
      // again).
      rig.restore(*road, shown);
      if (road->stays) (void)rig.directed(row.id, [] { return true; });
      ASSERT_TRUE(
          rig.t.harness.frames_until([&] { return shown_again(); }, std::chrono::seconds(60)));
      rig.window_press(*road, d.id, key, subject);
      ++checked;
      // The page followed the device once the control is gone: it shows the
      // opposite control, walked in turn.
      if (!road->stays) {
        take(rig.directed(row.id, [&] { return !rig.shows(d); }), std::pair{road, road->read()});
      }
      rig.restore(*road, before);
      take(rig.directed(row.id, [&] { return rig.same(rig.directed_now(row.id), shown_before); }));
      pressed.insert(road->prefix);
    }
  }
  std::cerr << "direction walk: " << checked << " controls pressed stale\n";
  // Every kind of direction-labelled control the full device shows was
  // reached and pressed: a page read too early to show it fails here.
  for (const Road& road : roads()) {
    EXPECT_TRUE(pressed.contains(road.prefix)) << road.prefix << " was never pressed";
  }
}

// Pressed as it was read after another program took its subject away, by
// a client and in the window: it fails, naming its subject, and changes
// nothing. Each press on a device of its own, so neither finds the page
// the other left.
TEST(DirectionWalk, APressWhoseSubjectWentFailsNamingIt) {
  for (const Gone& gone : gone_roads()) {
    SCOPED_TRACE(gone.id);
    const Road& road = gone.road;
    const auto row = std::ranges::find(panes::kPaneRows, road.pane, &panes::PaneRow::id);
    ASSERT_NE(row, panes::kPaneRows.end());
    const Answer expected{true, gone.words};
    for (const bool client : {true, false}) {
      StaleRig rig;
      rig.t.app->select_pane(row->pane);
      (void)rig.directed(road.pane, [&] { return rig.page_built() && rig.present(gone.id); });
      const auto* button = dynamic_cast<w::Button*>(rig.t.harness.find(gone.id));
      ASSERT_NE(button, nullptr);
      const std::string key = gone.id.substr(road.prefix.size());
      if (client) {
        rig.client_press(road, gone.id, key, button->name(), gone.subject, expected);
      } else {
        rig.window_press(road, gone.id, key, gone.subject, expected);
      }
      // Every job the press started has ended before the next device.
      (void)rig.directed(road.pane, [] { return true; });
    }
  }
}

}  // namespace
}  // namespace settings::settings_app
