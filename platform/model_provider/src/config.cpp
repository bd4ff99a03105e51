/*
 * Reads and writes the provider configuration as ordered JSON, and checks profile texts and
 * endpoints before they are stored. A Fields reader checks each member's type and names any
 * failing one by its path. load_from reads through a shared read cache and parses each distinct
 * text once per file into a process-wide map, then records the text the configuration came from.
 * save rebuilds the document with document_of, parses its own output back and takes the flock. It
 * writes only when the file still holds that recorded text, so a configuration is loaded, changed
 * and then saved, and a file changed underneath it is refused.
 */
#include "model_provider/config.h"

#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <system_error>
#include <utility>

#include "kalu_ui/unique_fd.h"
#include "prefs_store/document.h"
#include "prefs_store/paths.h"
#include "safe_write/descriptors.h"
#include "safe_write/json.h"
#include "safe_write/read.h"
#include "safe_write/safe_write.h"

namespace model_provider {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using kalu_ui::fail;
using kalu_ui::Result;
using kalu_ui::Status;

namespace {

constexpr std::string_view kFileName = "model-providers.json";

// The one table mapping locations to stored ids in both directions: location_id writes with it and
// read_enums looks ids up in it.
constexpr std::array<std::pair<ProviderLocation, std::string_view>, 3> kLocations = {{
    {ProviderLocation::kHosted, "hosted"},
    {ProviderLocation::kThisDevice, "local"},
    {ProviderLocation::kPrivateNetwork, "private-network"},
}};

// A value outside the table, such as an enum cast from a stray integer, is written as "hosted".
std::string_view location_id(ProviderLocation location) {
  for (const auto& [value, id] : kLocations) {
    if (value == location) return id;
  }
  return "hosted";
}

// Only for error text. Signed and unsigned integers both read as "an integer", and so do the
// remaining kinds that fall to default.
std::string_view json_kind(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "an object";
    case Json::value_t::number_float:
      return "a floating point number";
    default:
      return "an integer";
  }
}

// Reads the members of one stored object; every refusal names the member
// by its path in the file ("providers[1].enabled").
class Fields {
 public:
  // object_ is a reference, so a Fields must not outlive the Json it was opened on; read_model,
  // read_profile and from_json keep both in scope.
  Fields(const Json& object, std::string path) : object_(object), path_(std::move(path)) {}

  // Refusing non-objects here lets every member reader call find without checking the type again.
  static Result<Fields> open(const Json& value, std::string path) {
    if (!value.is_object()) {
      return fail("{}: expected an object, found {}", path, json_kind(value));
    }
    return Fields(value, std::move(path));
  }

  // Null only when the member is absent. A member present as null comes back as a pointer: text,
  // flag and count then refuse it as the wrong kind, while optional_text takes it as none.
  const Json* at(std::string_view name) const {
    auto found = object_.find(name);
    return found == object_.end() ? nullptr : &*found;
  }
  // At the top level the path is empty and the name stands alone ("providers"); inside an element
  // it is joined with a dot ("providers[1].enabled").
  std::string where(std::string_view name) const {
    return path_.empty() ? std::string(name) : fmt::format("{}.{}", path_, name);
  }
  std::string wrong(std::string_view name, std::string_view expected, const Json& found) const {
    return fmt::format("{}: expected {}, found {}", where(name), expected, json_kind(found));
  }

  // When the member is absent and not required, out keeps the default the struct set; an empty
  // string is accepted.
  Status text(std::string_view name, std::string& out, bool required = false) const {
    const Json* v = at(name);
    if (v == nullptr) {
      if (required) return fail("{}: missing", where(name));
      return {};
    }
    if (!v->is_string()) return fail(wrong(name, "a string", *v));
    out = v->get<std::string>();
    return {};
  }
  Status optional_text(std::string_view name, std::optional<std::string>& out) const {
    const Json* v = at(name);
    if (v == nullptr || v->is_null()) return {};
    if (!v->is_string()) return fail(wrong(name, "a string or null", *v));
    out = v->get<std::string>();
    return {};
  }
  // Absent leaves the default, so enabled stays true.
  Status flag(std::string_view name, bool& out) const {
    const Json* v = at(name);
    if (v == nullptr) return {};
    if (!v->is_boolean()) return fail(wrong(name, "a boolean", *v));
    out = v->get<bool>();
    return {};
  }
  // Only JSON unsigned integers pass, so -1 and 1.5 are both refused.
  Status count(std::string_view name, std::uint64_t& out) const {
    const Json* v = at(name);
    if (v == nullptr) return {};
    if (!v->is_number_unsigned()) return fail(wrong(name, "an unsigned integer", *v));
    out = v->get<std::uint64_t>();
    return {};
  }
  // An array member as a list of (path, element); absent reads as empty.
  Result<std::vector<std::pair<std::string, const Json*>>> list(std::string_view name) const {
    std::vector<std::pair<std::string, const Json*>> items;
    const Json* v = at(name);
    if (v == nullptr) return items;
    if (!v->is_array()) return fail(wrong(name, "an array", *v));
    for (std::size_t i = 0; i < v->size(); ++i) {
      // The element paths built here become the nested readers' paths, giving errors such as
      // "providers[0].models[2].id". The element pointers point into the document and are valid
      // only while it lives.
      items.emplace_back(fmt::format("{}[{}]", where(name), i), &(*v)[i]);
    }
    return items;
  }

 private:
  const Json& object_;
  std::string path_;
};

// The steps are function arguments in a braced list, so all of them have already run, left to
// right, before this picks the first failure. Later fields may therefore already be written into
// the struct, which the callers drop on failure.
Status first_error(std::initializer_list<Status> steps) {
  for (const Status& step : steps) {
    if (!step) return step;
  }
  return {};
}

// id is the only required member; label stays empty, context_window 0 and enabled true when
// absent.
Result<ProviderModel> read_model(const Json& value, std::string path) {
  auto fields = Fields::open(value, std::move(path));
  if (!fields) return fail(fields.error());
  ProviderModel model;
  if (auto ok = first_error({fields->text("id", model.id, true), fields->text("label", model.label),
                             fields->count("context_window", model.context_window),
                             fields->flag("enabled", model.enabled)});
      !ok) {
    return fail(ok.error());
  }
  return model;
}

// Ids compare exactly, so "Anthropic" or "HOSTED" is reported as unknown, with the text repeated
// in the error.
Status read_enums(const Fields& fields, ProviderProfile& profile) {
  if (const Json* v = fields.at("protocol")) {
    if (!v->is_string()) return fail(fields.wrong("protocol", "a string", *v));
    auto protocol = protocol_from_id(v->get_ref<const std::string&>());
    if (!protocol) {
      return fail("{}: unknown protocol \"{}\"", fields.where("protocol"),
                  v->get_ref<const std::string&>());
    }
    profile.protocol = *protocol;
  }
  if (const Json* v = fields.at("location")) {
    if (!v->is_string()) return fail(fields.wrong("location", "a string", *v));
    // The projection turns each row's id into a std::string to compare with the stored string.
    auto found = std::ranges::find(kLocations, v->get_ref<const std::string&>(),
                                   [](const auto& row) { return std::string(row.second); });
    if (found == kLocations.end()) {
      return fail("{}: unknown location \"{}\"", fields.where("location"),
                  v->get_ref<const std::string&>());
    }
    profile.location = found->first;
  }
  return {};
}

// The scalar members and enums are read first, then the models in order; the first bad model fails
// the whole profile under its own path.
Result<ProviderProfile> read_profile(const Json& value, std::string path) {
  auto fields = Fields::open(value, std::move(path));
  if (!fields) return fail(fields.error());
  ProviderProfile profile;
  if (auto ok =
          first_error({fields->text("id", profile.id, true), fields->text("label", profile.label),
                       fields->text("endpoint", profile.endpoint),
                       fields->optional_text("model", profile.model),
                       fields->optional_text("api_key_ref", profile.api_key_ref),
                       fields->flag("enabled", profile.enabled), read_enums(*fields, profile)});
      !ok) {
    return fail(ok.error());
  }
  auto models = fields->list("models");
  if (!models) return fail(models.error());
  for (auto& [where, element] : *models) {
    auto model = read_model(*element, std::move(where));
    if (!model) return fail(model.error());
    profile.models.push_back(std::move(*model));
  }
  return profile;
}

// None is written as JSON null, which optional_text reads back as none.
Json optional_json(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// Every member is written, defaults included, in this fixed key order, which ordered_json keeps in
// the file.
Json profile_json(const ProviderProfile& profile) {
  Json models = Json::array();
  for (const ProviderModel& model : profile.models) {
    models.push_back(Json{{"id", model.id},
                          {"label", model.label},
                          {"context_window", model.context_window},
                          {"enabled", model.enabled}});
  }
  return Json{{"id", profile.id},
              {"label", profile.label},
              {"endpoint", profile.endpoint},
              {"protocol", protocol_id(profile.protocol)},
              {"location", location_id(profile.location)},
              {"enabled", profile.enabled},
              {"model", optional_json(profile.model)},
              {"api_key_ref", optional_json(profile.api_key_ref)},
              {"models", std::move(models)}};
}

// True for the empty string as well, since find_first_not_of then answers npos.
bool blank(std::string_view text) {
  return text.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos;
}

Json document_of(const ProviderConfig& config) {
  Json providers = Json::array();
  for (const ProviderProfile& profile : config.providers)
    providers.push_back(profile_json(profile));
  return Json{{"default_provider", optional_json(config.default_provider)},
              {"providers", std::move(providers)}};
}

}  // namespace

// Every value but kAnthropic maps to the compatible id.
std::string_view protocol_id(ProviderProtocol protocol) {
  return protocol == ProviderProtocol::kAnthropic ? "anthropic" : "openai-compatible";
}

std::optional<ProviderProtocol> protocol_from_id(std::string_view id) {
  if (id == "anthropic") return ProviderProtocol::kAnthropic;
  if (id == "openai-compatible") return ProviderProtocol::kOpenAiCompatible;
  return std::nullopt;
}

// One 32-bit draw printed as exactly eight hex digits with leading zeros: a draw of 0x3f09a1c2
// gives "anthropic-3f09a1c2", and one of 0x1a gives "anthropic-0000001a".
ProviderProfile ProviderProfile::hosted(ProviderProtocol protocol) {
  std::random_device random;
  const std::uint32_t suffix = random();
  ProviderProfile profile;
  profile.id = fmt::format("{}-{:08x}", protocol_id(protocol), suffix);
  profile.protocol = protocol;
  profile.location = ProviderLocation::kHosted;
  profile.enabled = true;
  if (protocol == ProviderProtocol::kAnthropic) {
    profile.label = "Anthropic";
    profile.endpoint = "https://api.anthropic.com/v1";
  } else {
    profile.label = "OpenAI-compatible API";
  }
  return profile;
}

std::string ProviderProfile::display_label() const { return blank(label) ? id : label; }

// Any profile on this device that speaks the compatible protocol qualifies, not only the one with
// id "local-vllm".
bool ProviderProfile::is_local_vllm_candidate() const {
  return location == ProviderLocation::kThisDevice &&
         protocol == ProviderProtocol::kOpenAiCompatible;
}

// Starting disabled keeps its empty endpoint out of validation_errors, which reports a blank
// endpoint only for enabled profiles.
ProviderProfile ProviderProfile::local_vllm() {
  ProviderProfile profile;
  profile.id = "local-vllm";
  profile.label = "This device";
  profile.protocol = ProviderProtocol::kOpenAiCompatible;
  profile.location = ProviderLocation::kThisDevice;
  profile.enabled = false;
  return profile;
}

namespace {

bool http_url(std::string_view endpoint) {
  for (std::string_view scheme : {"https://", "http://"}) {
    if (endpoint.size() > scheme.size() && endpoint.starts_with(scheme)) return true;
  }
  return false;
}

}  // namespace

// Each profile is compared only with those before it, so a duplicate is reported once for every
// later copy, under the repeated id. A white-space endpoint counts as none and is reported only
// when the profile is enabled. A non-URL endpoint is reported whether or not the profile is
// enabled. The default provider is checked against find's first match.
std::vector<ProviderValidationError> ProviderConfig::validation_errors() const {
  std::vector<ProviderValidationError> errors;
  for (std::size_t i = 0; i < providers.size(); ++i) {
    const ProviderProfile& profile = providers[i];
    const std::string name = profile.display_label();
    for (std::size_t j = 0; j < i; ++j) {
      if (providers[j].id == profile.id) {
        errors.push_back(
            {profile.id, fmt::format("provider id \"{}\" is used more than once", profile.id)});
        break;
      }
    }
    if (blank(profile.endpoint)) {
      if (profile.enabled) errors.push_back({profile.id, fmt::format("{} has no endpoint", name)});
    } else if (!http_url(profile.endpoint)) {
      errors.push_back(
          {profile.id, fmt::format("{}: the endpoint is not an http or https URL", name)});
    }
  }
  if (default_provider) {
    const ProviderProfile* chosen = find(*default_provider);
    if (chosen == nullptr) {
      errors.push_back(
          {{}, fmt::format("the default provider \"{}\" is not configured", *default_provider)});
    } else if (!chosen->enabled) {
      errors.push_back({chosen->id, fmt::format("the default provider {} is disabled",
                                                chosen->display_label())});
    }
  }
  return errors;
}

std::optional<fs::path> config_file() { return prefs_store::config_path(kFileName); }

// Without a config dir the result has no file_, so its save answers "no config dir".
ProviderConfig ProviderConfig::load() {
  if (auto file = config_file()) return load_from(*file);
  return ProviderConfig();
}

namespace {

// Read for every request that lists providers: an unchanged file costs a
// stat, and one of the wrong kind or size is refused before it is read.
kalu_ui::Result<std::shared_ptr<const std::string>> read_config_text(const fs::path& file) {
  // Never deleted; one cache serves every file read in the process. Its answer is a null text
  // pointer for a missing file, which load_from and save both rely on.
  static safe_write::ReadCache* const cache = new safe_write::ReadCache();
  return cache->read(file, kMaxConfigBytes);
}

// Held by a save from its look at the file to the end of its write: two
// savers (threads of this process or other programs) never both find the
// text they read and then write one over the other. An exclusive flock on
// "<file>.lock" beside it; released when the descriptor closes.
Result<kalu_ui::UniqueFd> lock_for_save(const fs::path& file) {
  fs::path path = file;
  path += ".lock";
  // The folder is made (mode 0700) first so the very first save into a fresh config dir can open
  // its lock.
  if (auto made = safe_write::create_folders(path.parent_path(), 0700); !made) {
    return fail(made.error());
  }
  kalu_ui::UniqueFd lock = safe_write::open_lock_file(path, 0600);
  const auto failed = [&](std::string_view why) {
    return fail("{} was not changed: its lock {} {}", file.string(), path.filename().string(), why);
  };
  // Reads errno when called, so it is only called straight after the failing open or flock.
  const auto reason = [] { return std::error_code(errno, std::generic_category()).message(); };
  if (!lock) return failed(fmt::format("could not be opened: {}", reason()));
  struct stat st {};
  // A directory, FIFO or device at the lock's path is refused with advice rather than locked.
  if (::fstat(lock.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return failed("is not a regular file; remove it");
  }
  // Blocks until every other holder releases; only an interrupted wait is retried.
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return failed(fmt::format("could not be taken: {}", reason()));
  }
  // The flock lasts as long as the returned descriptor, so save holds it to its end.
  return lock;
}

}  // namespace

ProviderConfig ProviderConfig::load_from(const fs::path& file) {
  ProviderConfig config;
  // The refused configuration keeps file_, so save can name the file while still refusing to
  // write.
  auto refuse = [&](const std::string& why) {
    ProviderConfig unread;
    unread.file_ = file;
    unread.read_error_ = fmt::format("{}: {}", file.string(), why);
    return unread;
  };
  auto text = read_config_text(file);
  if (!text) return refuse(text.error());
  // A null text means the file is missing: the result is empty, with file_ set and no read_text_,
  // so the first save creates the file.
  if (*text) {
    // Parsed once for each text the cache answers (the same text object
    // while the file stays the same).
    static std::mutex* const mutex = new std::mutex;
    static auto* const parsed =
        new std::map<fs::path, std::pair<std::shared_ptr<const std::string>, ProviderConfig>>;
    {
      std::lock_guard lock(*mutex);
      if (auto found = parsed->find(file); found != parsed->end() && found->second.first == *text) {
        // Callers get a copy, so their edits never reach the cached entry.
        ProviderConfig kept = found->second.second;
        // The cached entry is stored before read_text_ is set, so each hit sets it on the copy.
        kept.read_text_ = *text;
        return kept;
      }
    }
    auto read = from_json(**text);
    if (!read) return refuse(read.error());
    config = std::move(*read);
    config.file_ = file;
    // Recorded so that save writes the file back in the same one-line form.
    config.one_line_ = safe_write::form_of(**text) == safe_write::JsonForm::kOneLine;
    {
      std::lock_guard lock(*mutex);
      (*parsed)[file] = {*text, config};
    }
    config.read_text_ = *text;
    return config;
  }
  config.file_ = file;
  return config;
}

Status ProviderConfig::save() const {
  if (!file_) return fail("no config dir");
  if (read_error_) {
    return fail("the provider configuration could not be read: {}", *read_error_);
  }
  // Written in the form it was read in: a compact file stays compact.
  const std::string bytes =
      safe_write::print_json(document_of(*this), one_line_ ? safe_write::JsonForm::kOneLine
                                                           : safe_write::JsonForm::kPretty);
  // Never written when the reader would refuse it: the change would be
  // answered as saved and every later read would fail.
  if (bytes.size() > kMaxConfigBytes) {
    return fail("{} was not changed: it would be larger than {} bytes", file_->string(),
                kMaxConfigBytes);
  }
  // The bytes are parsed back by the same reader load_from uses, so a save never leaves content
  // that a later load would refuse.
  if (auto read = from_json(bytes); !read) {
    return fail("{} was not changed: {}", file_->string(), read.error());
  }
  // Written only over what it was read from: a change made since (by another
  // program, or saved by another reader) is neither lost nor, when the file
  // no longer reads, written over. The lock keeps every other save out
  // between this look and the write.
  auto lock = lock_for_save(*file_);
  if (!lock) return fail(lock.error());
  auto now = read_config_text(*file_);
  if (!now) return fail("{} was not changed: {}", file_->string(), now.error());
  // Both present: the bytes must be equal. Both absent: the file is still missing. A file that
  // appeared since a missing read, or vanished since a present one, counts as changed.
  const bool same = *now && read_text_ ? **now == *read_text_ : !*now && !read_text_;
  if (!same) {
    return fail("{} was not changed: it changed since it was read; read it again", file_->string());
  }
  if (!read_text_) {
    // Read missing, it is made, never put over a file that another program
    // made meanwhile (between the look above and the write).
    auto written = safe_write::write_new_with_mode(*file_, bytes, 0600);
    if (!written) return fail(written.error());
    // A false answer from write_new_with_mode is taken as the file having appeared between the
    // look and the write.
    if (!*written) {
      return fail("{} was not changed: it changed since it was read; read it again",
                  file_->string());
    }
  } else if (auto written = safe_write::write_creating_parent_with_mode(*file_, bytes, 0600);
             !written) {
    return written;
  }
  // read_text_ is mutable so this const save can record its own bytes. A second save from the same
  // object then compares against what it wrote; the check compares content, so the cache's new
  // text object still matches.
  read_text_ = std::make_shared<const std::string>(bytes);
  return {};
}

// The pointer points into providers and becomes invalid after upsert appends or remove erases.
ProviderProfile* ProviderConfig::find(std::string_view id) {
  auto found = std::ranges::find(providers, id, &ProviderProfile::id);
  return found == providers.end() ? nullptr : &*found;
}

// Reuses the mutable overload, which changes nothing.
const ProviderProfile* ProviderConfig::find(std::string_view id) const {
  return const_cast<ProviderConfig*>(this)->find(id);
}

// With duplicate ids only the first is replaced; the other copies stay as they were.
void ProviderConfig::upsert(ProviderProfile profile) {
  if (ProviderProfile* existing = find(profile.id)) {
    *existing = std::move(profile);
  } else {
    providers.push_back(std::move(profile));
  }
}

// Every profile with the id goes, duplicates included.
bool ProviderConfig::remove(std::string_view id) {
  const auto removed = std::erase_if(providers, [&](const auto& p) { return p.id == id; });
  // A default that names no provider would be offered to agents as one.
  if (default_provider == id) default_provider.reset();
  return removed > 0;
}

// Always pretty-printed, whatever one_line_ holds, unlike save.
std::string ProviderConfig::to_json() const { return prefs_store::pretty(document_of(*this)); }

// The result has no file_ or read_text_, so saving it directly answers "no config dir".
Result<ProviderConfig> ProviderConfig::from_json(std::string_view text) {
  auto document = prefs_store::parse(text);
  if (!document) return fail(document.error());
  auto fields = Fields::open(*document, "");
  // The message is built here because open's with the empty top-level path would begin with ": ".
  if (!fields) return fail("expected an object, found " + std::string(json_kind(*document)));
  ProviderConfig config;
  if (auto ok = fields->optional_text("default_provider", config.default_provider); !ok) {
    return fail(ok.error());
  }
  auto profiles = fields->list("providers");
  if (!profiles) return fail(profiles.error());
  for (auto& [where, element] : *profiles) {
    auto profile = read_profile(*element, std::move(where));
    if (!profile) return fail(profile.error());
    config.providers.push_back(std::move(*profile));
  }
  return config;
}

namespace {

// Tab, line breaks and DEL count; bytes of 0x80 and above, as UTF-8 uses them, do not.
bool is_control(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7f;
}

// check_endpoint refuses control characters before using this, so by then only the space can
// match.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx): "añb" is 4 bytes and 3
// characters.
std::size_t chars_in(std::string_view text) {
  return static_cast<std::size_t>(std::ranges::count_if(
      text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool starts_with_scheme(std::string_view text, std::string_view scheme) {
  if (text.size() < scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != scheme[i]) return false;
  }
  return true;
}

}  // namespace

Status check_model_id(std::string_view model) {
  if (chars_in(model) > kModelIdMaxChars) {
    return fail("the model id is longer than {} characters", kModelIdMaxChars);
  }
  return {};
}

// Checks run in the order id, name, endpoint, chosen model, then each model's id and label, and
// the first failure is answered. The id uses the model id bound, and no chosen model counts as
// empty.
Status check_texts(const ProviderProfile& profile) {
  const auto named = [&](std::string_view field, std::string_view text, std::size_t most) {
    return chars_in(text) > most
               ? fail("provider {}: the {} is longer than {} characters", profile.id, field, most)
               : Status{};
  };
  for (const Status& ok :
       {named("id", profile.id, kModelIdMaxChars), named("name", profile.label, kLabelMaxChars),
        named("endpoint", profile.endpoint, kEndpointMaxChars),
        named("chosen model", profile.model.value_or(""), kModelIdMaxChars)}) {
    if (!ok) return ok;
  }
  for (const ProviderModel& model : profile.models) {
    if (auto ok = named("model id", model.id, kModelIdMaxChars); !ok) return ok;
    if (auto ok = named("model name", model.label, kLabelMaxChars); !ok) return ok;
  }
  return {};
}

Status check_endpoint(std::string_view endpoint) {
  if (chars_in(endpoint) > kEndpointMaxChars) {
    return fail("the endpoint is longer than {} characters", kEndpointMaxChars);
  }
  if (std::ranges::any_of(endpoint, is_control)) {
    return fail("the endpoint must not hold control characters (a line break, a tab)");
  }
  std::string_view url = endpoint;
  while (!url.empty() && is_blank(url.front())) url.remove_prefix(1);
  while (!url.empty() && is_blank(url.back())) url.remove_suffix(1);
  if (url.starts_with('-')) return fail("the endpoint must not start with \"-\"");
  if (std::ranges::any_of(url, is_blank)) return fail("the endpoint must not hold spaces");
  std::string_view rest;
  if (starts_with_scheme(url, "https://")) {
    rest = url.substr(8);
  } else if (starts_with_scheme(url, "http://")) {
    rest = url.substr(7);
  } else {
    return fail("the endpoint must be an http or https URL");
  }
  // The authority runs up to the first "/", "?" or "#", or to the end when there is none.
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) {
    return fail(
        "the endpoint must not hold a user name or password; keep the API key in the vault "
        "instead");
  }
  // Without a colon rfind gives npos and substr keeps the whole authority, so "host" stays "host"
  // and "host:8080" becomes "host".
  const std::string_view host =
      authority.starts_with('[') ? authority : authority.substr(0, authority.rfind(':'));
  if (host.empty()) return fail("the endpoint must name a host");
  return {};
}

// An over-long label is reported for its length even if it also holds control characters.
Status check_label(std::string_view label) {
  if (chars_in(label) > kLabelMaxChars) {
    return fail("the provider name is longer than {} characters", kLabelMaxChars);
  }
  if (std::ranges::any_of(label, is_control)) {
    return fail("the provider name must not hold control characters (a line break, a tab)");
  }
  return {};
}

}  // namespace model_provider
