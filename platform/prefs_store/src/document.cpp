#include "prefs_store/document.h"

#include <fmt/format.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "files.h"
#include "kalu_ui/log.h"
#include "limited_exec/text.h"
#include "prefs_store/paths.h"
#include "safe_write/json.h"
#include "safe_write/nesting.h"
#include "safe_write/read.h"
#include "safe_write/safe_write.h"
#include "text.h"

namespace prefs_store {
namespace {

namespace fs = std::filesystem;
using kalu_ui::fail;
using kalu_ui::Result;
using kalu_ui::Status;

constexpr std::string_view kModule = "prefs_store::document";

std::string too_deep_text() {
  return fmt::format("the document nests deeper than {} levels", kMaxNesting);
}

std::string too_wide_text() {
  return fmt::format("the document holds an object of more than {} members", kMaxMembers);
}

constexpr safe_write::JsonLimits kLimits{kMaxNesting, kMaxMembers};

// The reason a document's reader gives for `error`.
std::string reason_of(const safe_write::JsonError& error) {
  switch (error.kind) {
    case safe_write::JsonError::Kind::kTooDeep:
      return too_deep_text();
    case safe_write::JsonError::Kind::kTooWide:
      return too_wide_text();
    default:
      return fmt::format("the document is not JSON (it goes wrong at byte {})", error.byte);
  }
}

using detail::read_error;
using detail::read_file;

kalu_ui::Result<fs::path> require_settings_path() {
  auto path = settings_path();
  if (!path) return fail("no config dir");
  return *path;
}

}  // namespace

Result<std::optional<std::string>> read_text(const fs::path& path, std::size_t max_bytes) {
  auto text = read_file(path, max_bytes);
  if (!text) return fail("could not read {}: {}", path.string(), text.error());
  return text;
}

bool nests_too_deep(std::string_view text) {
  return safe_write::nests_deeper_than(text, kMaxNesting);
}

Result<Json> parse(std::string_view text) {
  // Judged on the text first, so a text that breaks off inside its brackets
  // is called too deep as the store's other readers call it.
  if (nests_too_deep(text)) return fail(too_deep_text());
  auto parsed = safe_write::parse_json(text, kLimits);
  if (!parsed) {
    const auto& error = parsed.error();
    const bool syntax = error.kind == safe_write::JsonError::Kind::kSyntax ||
                        error.kind == safe_write::JsonError::Kind::kOutOfRange;
    return fail(syntax ? error.detail : reason_of(error));
  }
  return std::move(*parsed);
}

std::optional<std::string> unreadable_reason(std::string_view text) {
  std::string_view content = detail::trim_ascii_space(text);
  if (content.empty()) return std::nullopt;
  if (limited_exec::decode_lossy(text) != text) return "the document is not UTF-8 text";
  if (nests_too_deep(text)) return too_deep_text();
  // Checked without building the tree: the document may take megabytes.
  if (auto problem = safe_write::json_problem(text, kLimits)) return reason_of(*problem);
  if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);  // a byte order mark
  if (!detail::trim_ascii_space(content).starts_with('{')) {
    return "the document is not a JSON object";
  }
  return std::nullopt;
}

std::string pretty(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string print_as_read(const Json& value, std::string_view current) {
  return safe_write::print_json(value, safe_write::form_of(current));
}

std::size_t document_bound(const fs::path& path) {
  const std::optional<fs::path> settings = settings_path();
  return settings && path == *settings ? kMaxSettingsBytes : kMaxDocumentBytes;
}

std::optional<std::string> refused_by_reader(std::string_view bytes, std::size_t max_bytes) {
  if (bytes.size() > max_bytes) {
    return fmt::format("the document would be larger than {} bytes", max_bytes);
  }
  if (auto why = unreadable_reason(bytes)) return fmt::format("{} once written", *why);
  return std::nullopt;
}

void merge_section(Json& document, std::string_view key, const Json& members) {
  if (!document.is_object()) document = Json::object();
  Json& section = document[std::string(key)];
  if (!section.is_object()) section = Json::object();
  if (!members.is_object()) return;
  for (const auto& [name, value] : members.items()) section[name] = value;
}

Result<Json> load_at(const fs::path& path) {
  auto text = read_file(path, document_bound(path));
  if (!text) return fail(read_error(path, text.error()));
  if (!*text) return Json::object();
  auto document = parse(**text);
  if (!document) return fail(read_error(path, document.error()));
  return document;
}

Result<Json> load_section(std::string_view key) {
  auto document = read_settings_document();
  if (!document) return fail(document.error());
  // A document that does not read holds no section; a warning said so.
  if (!document->text || document->unreadable || !document->parsed) return Json::object();
  const Json& parsed = *document->parsed;
  if (parsed.is_object()) {
    auto found = parsed.find(std::string(key));
    if (found != parsed.end() && found->is_object()) return *found;
  }
  return Json::object();
}

namespace {

// The document's folder, made by the link rule of every change (safe_write).
Status create_parent(const fs::path& path) {
  if (!path.has_parent_path()) return {};
  return safe_write::create_folders(path.parent_path());
}

// The copies made so far; never destroyed, as a worker may save at exit.
std::mutex& kept_aside_mutex() {
  static std::mutex* const mutex = new std::mutex;
  return *mutex;
}
std::vector<KeptAside>& kept_aside_list() {
  static auto* const list = new std::vector<KeptAside>;
  return *list;
}
void remember_kept_aside(KeptAside copy) {
  std::lock_guard lock(kept_aside_mutex());
  kept_aside_list().push_back(std::move(copy));
}

// Copies `text` into a new file "<name>.unreadable-<unix time>" beside the
// document, in the folder it was read in (`read`), mode 0600, never over an
// earlier copy and once for each damaged content
// (safe_write::keep_copy_aside, which judges a link on the way as every
// write does). Answers the copy's path.
Result<fs::path> keep_aside(const fs::path& path, std::string_view text,
                            const safe_write::ReadToChange& read) {
  return safe_write::keep_copy_aside(path, text, "unreadable", 0600, &read);
}

}  // namespace

std::vector<KeptAside> kept_aside() {
  std::lock_guard lock(kept_aside_mutex());
  return kept_aside_list();
}

Status rewrite_at(const fs::path& path,
                  const std::function<std::string(std::string_view current)>& edit) {
  if (auto made = create_parent(path); !made) return made;
  // Read where the write will land (safe_write::read_to_change).
  auto current = safe_write::read_to_change(path, kMaxDocumentBytes);
  if (!current) return fail("could not read {}: {}", path.string(), current.error());
  return safe_write::write_where_read(
      path, edit(current->file ? current->file->text : std::string()), *current);
}

Status rewrite_document_at(const fs::path& path,
                           const std::function<std::string(std::string_view current)>& edit) {
  if (auto made = create_parent(path); !made) return made;
  const std::size_t bound = document_bound(path);
  // Read where the write will land: through a link swapped onto a folder
  // of the way for a moment, the change would start from another folder's
  // file and replace this one with it.
  auto read = safe_write::read_to_change(path, bound);
  if (!read) return fail(read_error(path, read.error()));
  const std::optional<safe_write::StampedText>& current = read->file;
  std::string_view text = current ? std::string_view(current->text) : std::string_view();
  // A file just emptied by another program that opens it to write it in
  // place is no empty document: a change written now would be all the file
  // holds once that program's bytes go to the file this one replaced.
  if (current && detail::trim_ascii_space(text).empty() &&
      !safe_write::at_rest(path, *current, bound)) {
    return fail("{} is being changed by another program; nothing was saved, try again",
                path.filename().string());
  }
  if (auto why = unreadable_reason(text)) {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(path, ec))) {
      // A link to something that is no document (a system file, say) is
      // never rewritten: it may not be this program's file at all.
      fs::path target = fs::canonical(path, ec);
      return fail(
          "{} is a link to {}, which holds no document this program can edit ({}); it "
          "was left as it is",
          path.string(), ec ? path.string() : target.string(), *why);
    }
    // Half a document another program is writing is no damaged one: the
    // change waits for it (refused now), and never drops its second half.
    if (!safe_write::at_rest(path, *current, bound)) {
      return fail("{} is being changed by another program; nothing was saved, try again",
                  path.filename().string());
    }
    auto copy = keep_aside(path, text, *read);
    if (!copy) {
      return fail("{} does not read ({}) and could not be kept aside: {}", path.string(), *why,
                  copy.error());
    }
    remember_kept_aside(KeptAside{path, *copy, *why});
    kalu_ui::log::warn(detail::kLogTarget, kModule,
                       "unreadable document kept aside; writing a fresh one",
                       {{"op", "document_update"},
                        {"path", path.string()},
                        {"copy", copy->string()},
                        {"error", *why}});
    text = {};
  }
  const std::string bytes = edit(text);
  // What the readers would refuse is never written: the change would be
  // answered as saved and then read back as nothing at all.
  if (auto why = refused_by_reader(bytes, bound)) {
    return fail("{} was not changed: {}", path.string(), *why);
  }
  return safe_write::write_where_read(path, bytes, *read);
}

namespace {

// Rewrites the document at `path` with `change` applied to its top-level
// object (a fresh object when there is none yet).
Status edit_document_at(const fs::path& path, const std::function<void(Json&)>& change) {
  return rewrite_document_at(path, [&](std::string_view current) {
    Json document = Json::object();
    if (auto parsed = parse(current); parsed && parsed->is_object()) document = std::move(*parsed);
    change(document);
    return print_as_read(document, current);
  });
}

}  // namespace

Status update_section_at(const fs::path& path, std::string_view key, const Json& members) {
  if (!members.is_object()) {
    return fail("cannot store \"{}\": the section is not an object", key);
  }
  return edit_document_at(path, [&](Json& document) { merge_section(document, key, members); });
}

Status update_members_at(const fs::path& path, const Json& members) {
  if (!members.is_object()) return fail("cannot store members that are not an object");
  return edit_document_at(path, [&](Json& document) {
    for (const auto& [name, value] : members.items()) document[name] = value;
  });
}

Status update_section(std::string_view key, const Json& members) {
  auto path = require_settings_path();
  if (!path) return fail(path.error());
  return update_section_at(*path, key, members);
}

Status replace_section_at(const fs::path& path, std::string_view key, const Json& value) {
  return edit_document_at(path, [&](Json& document) { document[std::string(key)] = value; });
}

Status replace_section(std::string_view key, const Json& value) {
  auto path = require_settings_path();
  if (!path) return fail(path.error());
  return replace_section_at(*path, key, value);
}

}  // namespace prefs_store
