/*
 * Tests ProviderConfig's loading and saving of model-providers.json, along with the
 * ProviderProfile factories, the text bounds, validation and protocol ids. Each test that touches
 * files makes its own TempConfig, so no file carries over from one test to another. The save tests
 * expect the exact stored form with mode 0600 and the compact or pretty form the file was read in.
 * They also expect a save to refuse to overwrite an unreadable file or one changed since it was
 * read, and to hold the ".lock" file beside it from its read to its write.
 */
#include "model_provider/config.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kalu_ui/unique_fd.h"
#include "safe_write/read.h"
#include "temp_config.h"

namespace model_provider {
namespace {

using testing::TempConfig;

// The name load() is expected to use inside the temporary configuration directory, as checked
// against file() below.
constexpr const char* kFile = "model-providers.json";

// Sets every field away from its default so that a round trip catches any field that is dropped or
// defaulted: a label padded with spaces, disabled, private-network, and a second model whose label
// equals its id and whose context window is 0.
ProviderProfile anthropic_profile() {
  ProviderProfile p;
  p.id = "anthropic-1";
  p.label = " Work ";
  p.endpoint = "https://models.example.org/v1";
  p.models = {ProviderModel{"m1", "Model one", 200000, true}, ProviderModel{"m2", "m2", 0, false}};
  p.model = "m1";
  p.api_key_ref = "anthropic-1";
  p.protocol = ProviderProtocol::kAnthropic;
  p.enabled = false;
  p.location = ProviderLocation::kPrivateNetwork;
  return p;
}

TEST(ProviderConfig, SavesTheStoredFormOwnerOnlyAndReadsItBack) {
  TempConfig config;
  // With no file present, loading gives no read error and no providers.
  ProviderConfig empty = ProviderConfig::load();
  EXPECT_EQ(empty.read_error(), std::nullopt);
  EXPECT_TRUE(empty.providers.empty());
  ASSERT_EQ(empty.file(), config.at(kFile));

  ProviderConfig changed = ProviderConfig::load();
  changed.upsert(anthropic_profile());
  ProviderProfile bare;
  bare.id = "local-1";
  bare.location = ProviderLocation::kThisDevice;
  changed.upsert(bare);
  changed.default_provider = "anthropic-1";
  ASSERT_TRUE(changed.save().has_value());
  // The saved file is readable and writable by its owner only.
  EXPECT_EQ(config.mode(kFile), 0600);
  // The exact stored text: key order, two-space indent, and for the bare profile the defaults
  // openai-compatible, enabled true, null model and api_key_ref. kThisDevice is stored as "local"
  // and kPrivateNetwork as "private-network".
  EXPECT_EQ(config.read(kFile), R"({
  "default_provider": "anthropic-1",
  "providers": [
    {
      "id": "anthropic-1",
      "label": " Work ",
      "endpoint": "https://models.example.org/v1",
      "protocol": "anthropic",
      "location": "private-network",
      "enabled": false,
      "model": "m1",
      "api_key_ref": "anthropic-1",
      "models": [
        {
          "id": "m1",
          "label": "Model one",
          "context_window": 200000,
          "enabled": true
        },
        {
          "id": "m2",
          "label": "m2",
          "context_window": 0,
          "enabled": false
        }
      ]
    },
    {
      "id": "local-1",
      "label": "",
      "endpoint": "",
      "protocol": "openai-compatible",
      "location": "local",
      "enabled": true,
      "model": null,
      "api_key_ref": null,
      "models": []
    }
  ]
})");
  // The whole providers vector is compared, so every field must survive the round trip, including
  // the label's spaces.
  ProviderConfig reread = ProviderConfig::load();
  EXPECT_EQ(reread.read_error(), std::nullopt);
  EXPECT_EQ(reread.providers, changed.providers);
  EXPECT_EQ(reread.default_provider, "anthropic-1");
}

// A save keeps the form the file was read in: one left on one line stays on
// one line, whose pretty form could outgrow the reader's bound.
TEST(ProviderConfig, ASaveKeepsTheFormTheFileWasReadIn) {
  // One line with no newline inside it; the loop below checks that a save keeps this form and does
  // not switch to the pretty one.
  const std::string one_line = R"({"default_provider":null,"providers":[{"id":"p"}]})";
  for (const bool compact : {true, false}) {
    SCOPED_TRACE(compact ? "one line" : "pretty");
    TempConfig config;
    config.put(kFile, compact ? one_line + "\n" : "{\n  \"providers\": []\n}\n");
    ProviderConfig read = ProviderConfig::load();
    ASSERT_EQ(read.read_error(), std::nullopt);
    read.upsert(anthropic_profile());
    ASSERT_TRUE(read.save().has_value());
    const std::string after = config.read(kFile);
    // The saved text has no newline exactly when the source was compact; in the compact case the
    // trailing "\n" written by put is gone too.
    EXPECT_EQ(after.find('\n') == std::string::npos, compact) << after;
    EXPECT_EQ(ProviderConfig::load().providers, read.providers);
  }
}

// The unknown keys "future" and "extra" are ignored, and each left-out field takes a default:
// openai-compatible, hosted, enabled, no model. A model with only an id gets an empty label, a
// context window of 0 and enabled true.
TEST(ProviderConfig, LeftOutFieldsTakeDefaultsAndUnknownOnesAreSkipped) {
  TempConfig config;
  config.put(kFile, R"({"providers":[{"id":"p","future":1,"models":[{"id":"m"}]}],"extra":[]})");
  ProviderConfig read = ProviderConfig::load();
  ASSERT_EQ(read.read_error(), std::nullopt);
  ASSERT_EQ(read.providers.size(), 1u);
  const ProviderProfile& p = read.providers[0];
  EXPECT_EQ(p.id, "p");
  EXPECT_EQ(p.protocol, ProviderProtocol::kOpenAiCompatible);
  EXPECT_EQ(p.location, ProviderLocation::kHosted);
  EXPECT_TRUE(p.enabled);
  EXPECT_EQ(p.model, std::nullopt);
  EXPECT_EQ(p.models, (std::vector<ProviderModel>{ProviderModel{"m", "", 0, true}}));
  EXPECT_EQ(read.default_provider, std::nullopt);
}

// A file that does not read is kept: the configuration loads empty, says
// why, and refuses to save over it.
TEST(ProviderConfig, AnUnreadableFileLoadsEmptyAndIsNeverReplaced) {
  struct Case {
    const char* content;
    const char* why;
  };
  // Each reason is expected to name the failing path with zero-based indexes, such as
  // providers[1].enabled. Protocol names must match exactly, and a context window of -1 is refused
  // as not unsigned.
  const Case cases[] = {
      {"{not json", "parse error"},
      {"[]", "expected an object, found an array"},
      {R"({"providers":{}})", "providers: expected an array, found an object"},
      {R"({"default_provider":3})",
       "default_provider: expected a string or null, found an integer"},
      {R"({"providers":[{"label":"x"}]})", "providers[0].id: missing"},
      {R"({"providers":[{"id":"a"},{"id":"b","enabled":"yes"}]})",
       "providers[1].enabled: expected a boolean, found a string"},
      {R"({"providers":[{"id":"a","protocol":"Anthropic"}]})",
       "providers[0].protocol: unknown protocol \"Anthropic\""},
      {R"({"providers":[{"id":"a","location":"moon"}]})",
       "providers[0].location: unknown location \"moon\""},
      {R"({"providers":[{"id":"a","model":5}]})",
       "providers[0].model: expected a string or null, found an integer"},
      {R"({"providers":[{"id":"a","models":[{"label":"m"}]}]})",
       "providers[0].models[0].id: missing"},
      {R"({"providers":[{"id":"a","models":[{"id":"m","context_window":-1}]}]})",
       "providers[0].models[0].context_window: expected an unsigned integer, found an integer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    TempConfig config;
    config.put(kFile, c.content);
    ProviderConfig read = ProviderConfig::load();
    EXPECT_TRUE(read.providers.empty());
    ASSERT_TRUE(read.read_error().has_value());
    // Only a substring is matched, so the full message may carry more, such as a parser's
    // position.
    EXPECT_NE(read.read_error()->find(c.why), std::string::npos) << *read.read_error();
    // A profile is added so that the refused save has something to write.
    read.upsert(ProviderProfile::hosted(ProviderProtocol::kAnthropic));
    auto saved = read.save();
    ASSERT_FALSE(saved.has_value());
    // The save error is the read error with a fixed prefix, so the user sees why the file was left
    // alone.
    EXPECT_EQ(saved.error(), "the provider configuration could not be read: " + *read.read_error());
    // The unreadable file is left byte for byte as it was.
    EXPECT_EQ(config.read(kFile), c.content);
  }
  // A directory in the file's place.
  TempConfig config;
  // A directory at the file's path loads with a read error and cannot be saved over either.
  std::filesystem::create_directories(config.at(kFile));
  ProviderConfig read = ProviderConfig::load();
  EXPECT_TRUE(read.read_error().has_value());
  EXPECT_FALSE(read.save().has_value());
}

// A configuration read before another program changed the file, or before
// another reader saved it, is not saved over that change: what the file
// holds now (even a file that no longer reads) stays. Saved again, a
// configuration goes on from what it wrote itself.
TEST(ProviderConfig, ASaveNeverWritesOverWhatChangedSinceItsReading) {
  const std::string other = R"({"providers": [{"id": "theirs"}]})";
  // 5u << 20 is 5,242,880 spaces, a file too large to be read back.
  const std::string huge(5u << 20, ' ');
  // The empty entry stands for the file being deleted after the reading, not for empty content.
  for (const std::string& since : {other, std::string("{not json"), huge, std::string()}) {
    SCOPED_TRACE(since.substr(0, 40));
    TempConfig config;
    // Loaded while no file exists; it becomes stale once the file appears.
    ProviderConfig missing = ProviderConfig::load();
    config.put(kFile, R"({"providers": []})");
    ProviderConfig read = ProviderConfig::load();
    if (since.empty()) {
      std::filesystem::remove(config.at(kFile));
    } else {
      config.put(kFile, since);
    }
    // Read when the file was missing, it is stale once the file is there.
    std::vector<ProviderConfig*> stale{&read};
    // When the file is deleted again, the reading made while it was missing still matches, so it
    // is not tested as stale.
    if (!since.empty()) stale.push_back(&missing);
    for (ProviderConfig* config_read : stale) {
      ProviderConfig& stale_config = *config_read;
      stale_config.upsert(anthropic_profile());
      auto saved = stale_config.save();
      ASSERT_FALSE(saved.has_value());
    }
    // A refused save must not recreate a deleted file, nor change the content left there by
    // another writer.
    if (since.empty()) {
      EXPECT_FALSE(std::filesystem::exists(config.at(kFile)));
    } else {
      EXPECT_EQ(config.read(kFile), since);
    }
  }
  // Two saves in a row from one configuration both succeed: the second does not count the first's
  // own write as a foreign change.
  TempConfig config;
  ProviderConfig mine = ProviderConfig::load();
  mine.upsert(anthropic_profile());
  ASSERT_TRUE(mine.save().has_value());
  mine.default_provider = "anthropic-1";
  ASSERT_TRUE(mine.save().has_value());
  EXPECT_EQ(ProviderConfig::load().default_provider, "anthropic-1");
}

// Two saves of one reading, the second begun while the first looks at the
// file: the second waits for the first's write, then finds the file changed
// and writes nothing, so neither change is lost; another program taking the
// lock beside the file is kept out meanwhile too.
TEST(ProviderConfig, ASaveKeepsOtherSavesOutFromItsLookToItsWrite) {
  TempConfig config;
  config.put(kFile, R"({"providers": []})");
  // Both readings see the same empty list, so whichever saves second is stale.
  ProviderConfig first = ProviderConfig::load();
  ProviderConfig second = ProviderConfig::load();
  first.upsert(anthropic_profile());
  ProviderProfile theirs = anthropic_profile();
  theirs.id = "theirs";
  second.upsert(theirs);
  std::atomic<bool> looked{false};
  std::optional<bool> others_kept_out;
  std::thread other;
  kalu_ui::Status second_saved;
  kalu_ui::Status first_saved;
  {
    // The observer runs on file reads during a save, and only the first read of the config file
    // acts, because exchange returns true on every later call.
    const safe_write::testing::ScopedReadObserver observer([&](const std::filesystem::path& path) {
      if (path != config.at(kFile) || looked.exchange(true)) return;
      const std::string lock = config.at(kFile).string() + ".lock";
      const kalu_ui::UniqueFd probe(::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
      // A non-blocking exclusive flock failing with EWOULDBLOCK shows that the first save holds
      // the lock while it reads.
      others_kept_out = ::flock(probe.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
      // The second save starts while the first holds the lock, so it has to wait and then see the
      // first's write.
      other = std::thread([&] { second_saved = second.save(); });
    });
    first_saved = first.save();
    // The join happens before the observer goes out of scope, so the second save's reads still see
    // a live observer.
    if (other.joinable()) other.join();
  }
  ASSERT_TRUE(first_saved.has_value()) << first_saved.error();
  EXPECT_EQ(others_kept_out, std::optional(true));
  ASSERT_FALSE(second_saved.has_value());
  // The second save fails because the file changed, not because of the lock, and it writes
  // nothing.
  EXPECT_NE(second_saved.error().find("changed since it was read"), std::string::npos);
  const ProviderConfig now = ProviderConfig::load();
  ASSERT_EQ(now.providers.size(), 1u);
  // Only the first save's profile is on disk.
  EXPECT_EQ(now.providers[0].id, "anthropic-1");
}

// A name, endpoint or model past its bound is refused by its check and by
// a save, which then writes nothing; one at the bound is kept.
TEST(ProviderConfig, TextsPastTheirBoundsAreRefusedNamingTheField) {
  TempConfig dir;
  const std::string at_bound(kLabelMaxChars, 'n');
  // Holds kLabelMaxChars characters of two bytes each, so accepting it shows the bound counts
  // characters, not bytes.
  const std::string umlauts = [] {
    std::string s;
    for (std::size_t i = 0; i < kLabelMaxChars; ++i) s += "\u00fc";  // two bytes each
    return s;
  }();
  EXPECT_TRUE(check_label(at_bound));
  EXPECT_TRUE(check_label(umlauts));
  EXPECT_EQ(check_label(at_bound + "n").error(), "the provider name is longer than 256 characters");
  const std::string endpoint = "https://models.example.org/";
  // Padded to exactly kEndpointMaxChars characters, which is accepted.
  EXPECT_TRUE(check_endpoint(endpoint + std::string(kEndpointMaxChars - endpoint.size(), 'p')));
  EXPECT_EQ(check_endpoint(endpoint + std::string(300'000, 'p')).error(),
            "the endpoint is longer than 2048 characters");
  EXPECT_EQ(check_model_id(std::string(kModelIdMaxChars + 1, 'm')).error(),
            "the model id is longer than 256 characters");

  ProviderProfile fine = anthropic_profile();
  fine.label = umlauts;
  EXPECT_TRUE(check_texts(fine));
  // Each case spoils one field of an otherwise valid profile. The expected error names the
  // provider id and says which text is too long: the name, the chosen model or a model's name.
  const struct {
    void (*spoil)(ProviderProfile&);
    const char* error;
  } cases[] = {
      {[](ProviderProfile& p) { p.label = std::string(20'000, 'x'); },
       "provider anthropic-1: the name is longer than 256 characters"},
      {[](ProviderProfile& p) { p.endpoint = "https://e.example/" + std::string(3000, 'x'); },
       "provider anthropic-1: the endpoint is longer than 2048 characters"},
      {[](ProviderProfile& p) { p.model = std::string(300, 'x'); },
       "provider anthropic-1: the chosen model is longer than 256 characters"},
      {[](ProviderProfile& p) { p.models[1].label = std::string(300, 'x'); },
       "provider anthropic-1: the model name is longer than 256 characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    ProviderProfile spoilt = fine;
    c.spoil(spoilt);
    EXPECT_EQ(check_texts(spoilt).error(), c.error);
  }
  // A file written before the bounds reads, and a change to another
  // profile saves the long one as it was.
  ProviderConfig config = ProviderConfig::load();
  ProviderProfile old = anthropic_profile();
  old.label = std::string(20'000, 'x');
  config.upsert(old);
  ASSERT_TRUE(config.save().has_value());
  ProviderConfig read = ProviderConfig::load();
  ASSERT_EQ(read.providers.size(), 1u);
  EXPECT_EQ(read.providers[0].label, old.label);
}

TEST(ProviderConfig, WithoutAConfigurationDirectoryNothingIsSaved) {
  // Under this scoped directory no file is known, loading reports no error, and a save fails with
  // the same "no config dir" text the gateway uses.
  prefs_store::ScopedConfigDir none("");
  ProviderConfig config = ProviderConfig::load();
  EXPECT_EQ(config.file(), std::nullopt);
  EXPECT_EQ(config.read_error(), std::nullopt);
  EXPECT_EQ(config.save().error(), "no config dir");
}

TEST(ProviderConfig, UpsertReplacesByIdAndRemoveClearsTheDefault) {
  // Built without load(), so it has no file; only the in-memory operations are tested.
  ProviderConfig config;
  ProviderProfile a = anthropic_profile();
  config.upsert(a);
  ProviderProfile b;
  b.id = "b";
  config.upsert(b);
  a.label = "renamed";
  // Upserting an existing id replaces that profile in place, so "anthropic-1" stays first and no
  // third entry appears.
  config.upsert(a);
  ASSERT_EQ(config.providers.size(), 2u);
  EXPECT_EQ(config.providers[0].label, "renamed");
  EXPECT_EQ(config.find("b"), &config.providers[1]);
  // find matches ids case-sensitively and gives nullptr when nothing matches.
  EXPECT_EQ(config.find("B"), nullptr);

  config.default_provider = "anthropic-1";
  // Removing an unknown id reports false and leaves the default untouched; removing the default
  // provider clears default_provider.
  EXPECT_FALSE(config.remove("missing"));
  EXPECT_EQ(config.default_provider, "anthropic-1");
  EXPECT_TRUE(config.remove("anthropic-1"));
  EXPECT_EQ(config.default_provider, std::nullopt);
  ASSERT_EQ(config.providers.size(), 1u);
  EXPECT_EQ(config.providers[0].id, "b");
}

TEST(ProviderProfile, HostedProfilesGetFreshIdsAndTheirProtocolsDefaults) {
  std::set<std::string> ids;
  // Fifty hosted profiles must give fifty distinct ids, each the protocol id, a dash and 8 more
  // characters.
  for (int i = 0; i < 50; ++i) {
    ProviderProfile p = ProviderProfile::hosted(ProviderProtocol::kOpenAiCompatible);
    EXPECT_TRUE(p.id.starts_with("openai-compatible-")) << p.id;
    EXPECT_EQ(p.id.size(), std::string("openai-compatible-").size() + 8);
    ids.insert(p.id);
  }
  EXPECT_EQ(ids.size(), 50u);
  ProviderProfile a = ProviderProfile::hosted(ProviderProtocol::kAnthropic);
  EXPECT_TRUE(a.id.starts_with("anthropic-"));
  EXPECT_EQ(a.protocol, ProviderProtocol::kAnthropic);
  EXPECT_TRUE(a.is_hosted());
  EXPECT_TRUE(a.enabled);
  EXPECT_EQ(a.model, std::nullopt);
  EXPECT_TRUE(a.endpoint.starts_with("https://"));
  EXPECT_EQ(a.display_label(), "Anthropic");
  // A whitespace-only label does not count, so the display label falls back to the id.
  a.label = " \t";
  EXPECT_EQ(a.display_label(), a.id);
}

TEST(ProviderProfile, TheLocalProfileIsAnOpenAiCompatibleServiceOnThisDevice) {
  const ProviderProfile local = ProviderProfile::local_vllm();
  // The local profile starts disabled and not hosted. It stays a candidate only while it is both
  // openai-compatible and on this device, and changing either one ends that.
  EXPECT_TRUE(local.is_local_vllm_candidate());
  EXPECT_FALSE(local.enabled);
  EXPECT_FALSE(local.is_hosted());
  ProviderProfile anthropic_here = local;
  anthropic_here.protocol = ProviderProtocol::kAnthropic;
  EXPECT_FALSE(anthropic_here.is_local_vllm_candidate());
  ProviderProfile private_network = local;
  private_network.location = ProviderLocation::kPrivateNetwork;
  EXPECT_FALSE(private_network.is_local_vllm_candidate());
  EXPECT_FALSE(
      ProviderProfile::hosted(ProviderProtocol::kOpenAiCompatible).is_local_vllm_candidate());
}

TEST(ProviderConfig, ValidationNamesWhatKeepsAgentsFromAProvider) {
  ProviderConfig config;
  EXPECT_TRUE(config.validation_errors().empty());
  ProviderProfile good = anthropic_profile();
  good.enabled = true;
  ProviderProfile no_endpoint = ProviderProfile::hosted(ProviderProtocol::kOpenAiCompatible);
  no_endpoint.id = "compat";
  ProviderProfile disabled_without_endpoint = no_endpoint;
  disabled_without_endpoint.id = "off";
  disabled_without_endpoint.label = "Off";
  disabled_without_endpoint.enabled = false;
  ProviderProfile not_a_url = good;
  not_a_url.id = "ftp";
  not_a_url.label = "";
  not_a_url.endpoint = "ftp://models.example.org";
  ProviderProfile twice = good;
  // The expected errors, in order: the enabled profile with no endpoint, named by its display
  // label; the ftp endpoint, named by id because its label is empty; the duplicate id, reported
  // once; and the disabled default, named by its label. The disabled profile without an endpoint
  // gives no endpoint error.
  config.providers = {good, no_endpoint, disabled_without_endpoint, not_a_url, twice};
  config.default_provider = "off";
  std::vector<std::string> texts;
  for (const auto& error : config.validation_errors()) texts.push_back(error.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"OpenAI-compatible API has no endpoint",
                                             "ftp: the endpoint is not an http or https URL",
                                             "provider id \"anthropic-1\" is used more than once",
                                             "the default provider Off is disabled"}));
  // An unknown default is named by its quoted id and carries an empty provider_id, since no
  // profile matches it.
  config.default_provider = "gone";
  EXPECT_EQ(config.validation_errors().back().text,
            "the default provider \"gone\" is not configured");
  EXPECT_EQ(config.validation_errors().back().provider_id, "");
}

TEST(ProviderProtocol, IdsAreExact) {
  EXPECT_EQ(protocol_from_id("anthropic"), ProviderProtocol::kAnthropic);
  EXPECT_EQ(protocol_from_id("openai-compatible"), ProviderProtocol::kOpenAiCompatible);
  // Ids must match exactly, so a change of case or a leading space gives nullopt.
  EXPECT_EQ(protocol_from_id("Anthropic"), std::nullopt);
  EXPECT_EQ(protocol_from_id(" anthropic"), std::nullopt);
  EXPECT_EQ(protocol_id(ProviderProtocol::kAnthropic), "anthropic");
  EXPECT_EQ(protocol_id(ProviderProtocol::kOpenAiCompatible), "openai-compatible");
}

}  // namespace
}  // namespace model_provider
