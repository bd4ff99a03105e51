/*
 * Turns MIME types and URL schemes into checked ResourceKind keys and gives each kind a readable
 * label. A kind stores one key string, "mime:<type>" or "scheme:<name>", plus value_at_, the
 * length of its prefix. Because the two prefixes differ in length, value_at_ alone tells mime()
 * from scheme(). Both kinds of input are lowercased, and a type of the form
 * "x-scheme-handler/<name>" becomes a scheme kind, so each kind has a single key. Labels come from
 * MimeDatabase, which reads per-type XML files and aliases files from a list of folders, earlier
 * folders first, and caches every answer under a mutex.
 */
#include "desktop_rules/resource_kind.h"

#include <fmt/format.h>

#include <pugixml.hpp>
#include <string_view>
#include <utility>

#include "desktop_file/key_file.h"
#include "limited_exec/text.h"
#include "prefs_store/paths.h"

namespace desktop_rules {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMimePrefix = "mime:";
constexpr std::string_view kSchemePrefix = "scheme:";
constexpr std::string_view kSchemeHandler = "x-scheme-handler/";
// Size caps handed to read_small_file: 1 << 20 is 1 MiB for one type's XML file, and 4 << 20 is 4
// MiB for an aliases file.
constexpr std::size_t kMaxMimeFileBytes = 1 << 20;
constexpr std::size_t kMaxAliasesBytes = 4 << 20;

bool is_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Only ASCII letters change; all other bytes, including multi-byte sequences, are copied as they
// are.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A registered MIME name part: it also keeps the type usable as a relative
// path below a "mime" folder (no "..", no "/", no leading dot).
bool valid_mime_part(std::string_view part) {
  // Each part runs from 1 to 127 characters and must start with a letter or digit, which also
  // rules out "." and "..".
  if (part.empty() || part.size() > 127 || !is_alnum(part.front())) return false;
  for (char c : part) {
    if (!is_alnum(c) && std::string_view("!#$&-^_.+").find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// Only the first '/' splits the type, so a second one lands in the subtype and fails there:
// "text/a/b" has subtype "a/b" and is refused.
bool valid_mime(std::string_view type) {
  const auto slash = type.find('/');
  return slash != std::string_view::npos && valid_mime_part(type.substr(0, slash)) &&
         valid_mime_part(type.substr(slash + 1));
}

// A scheme is a letter, then letters, digits, '+', '-' or '.', at most 64 characters in all:
// "svn+ssh.x-y" passes, while "1abc" and "a:b" do not.
bool valid_scheme(std::string_view scheme) {
  if (scheme.empty() || scheme.size() > 64) return false;
  const char first = scheme.front();
  if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'))) return false;
  for (char c : scheme) {
    if (!is_alnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// Takes the first <comment> without an xml:lang attribute, skipping translated ones; XML that does
// not parse, or no such comment, gives nullopt.
std::optional<std::string> comment_in(const std::string& xml) {
  pugi::xml_document doc;
  if (!doc.load_buffer(xml.data(), xml.size())) return std::nullopt;
  for (const pugi::xml_node comment : doc.child("mime-type").children("comment")) {
    if (!comment.attribute("xml:lang")) return limited_exec::decode_lossy(comment.text().get());
  }
  return std::nullopt;
}

}  // namespace

MimeDatabase::MimeDatabase(std::vector<fs::path> mime_dirs) : dirs_(std::move(mime_dirs)) {}

const MimeDatabase& MimeDatabase::shared() {
  // Built once on first use; the user's data folder comes before the system data folders, so its
  // files win.
  static const MimeDatabase database = [] {
    std::vector<fs::path> dirs;
    if (auto home = prefs_store::data_dir()) dirs.push_back(*home / "mime");
    for (const auto& dir : prefs_store::data_dirs()) dirs.push_back(dir / "mime");
    return MimeDatabase(std::move(dirs));
  }();
  return database;
}

// The first folder holding a file for the type decides, even when that file yields no comment;
// later folders are then not read.
std::optional<std::string> MimeDatabase::read_comment(std::string_view mime_type) const {
  for (const fs::path& dir : dirs_) {
    auto xml =
        desktop_file::read_small_file(dir / fmt::format("{}.xml", mime_type), kMaxMimeFileBytes);
    if (xml && *xml) return comment_in(**xml);
  }
  return std::nullopt;
}

// Lines have the form "<alias> <canonical>" and must match the alias exactly, case included. An
// invalid canonical name is skipped like a line that does not match, and a folder without a
// matching valid line falls through to the next folder.
std::optional<std::string> MimeDatabase::canonical_name(std::string_view alias) const {
  for (const fs::path& dir : dirs_) {
    auto text = desktop_file::read_small_file(dir / "aliases", kMaxAliasesBytes);
    if (!text || !*text) continue;
    std::string_view rest = **text;
    while (!rest.empty()) {
      const auto end = rest.find('\n');
      const std::string_view line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      const auto space = line.find(' ');
      if (space == std::string_view::npos || line.substr(0, space) != alias) continue;
      const std::string_view canonical = line.substr(space + 1);
      if (valid_mime(canonical)) return std::string(canonical);
    }
  }
  return std::nullopt;
}

std::optional<std::string> MimeDatabase::comment(std::string_view mime_type) const {
  // The lock covers the whole lookup, so callers asking for the same type at once read its files
  // only one time. The result is cached even when it is nullopt, so later changes to the files are
  // not seen.
  std::lock_guard lock(mutex_);
  if (auto known = comments_.find(mime_type); known != comments_.end()) return known->second;
  auto comment = read_comment(mime_type);
  if (!comment) {
    // The alias is tried only when the type's own file gives nothing, and a self-mapping such as
    // "text/x-loop text/x-loop" is not read a second time.
    if (auto canonical = canonical_name(mime_type); canonical && *canonical != mime_type) {
      comment = read_comment(*canonical);
    }
  }
  comments_.emplace(std::string(mime_type), comment);
  return comment;
}

std::optional<ResourceKind> ResourceKind::from_mime(std::string_view mime_type) {
  const std::string type = ascii_lower(mime_type);
  // The type is lowercased first, so "x-scheme-handler/HTTPS" becomes the scheme kind
  // "scheme:https", and both spellings share one key.
  if (type.starts_with(kSchemeHandler)) return from_scheme(type.substr(kSchemeHandler.size()));
  if (!valid_mime(type)) return std::nullopt;
  return ResourceKind(fmt::format("{}{}", kMimePrefix, type), kMimePrefix.size());
}

std::optional<ResourceKind> ResourceKind::from_scheme(std::string_view scheme) {
  if (!valid_scheme(scheme)) return std::nullopt;
  return ResourceKind(fmt::format("{}{}", kSchemePrefix, ascii_lower(scheme)),
                      kSchemePrefix.size());
}

std::optional<ResourceKind> ResourceKind::parse(std::string_view key) {
  if (key.starts_with(kMimePrefix)) {
    const std::string_view type = key.substr(kMimePrefix.size());
    // "mime:x-scheme-handler/..." would name a scheme kind under a second key.
    if (ascii_lower(type).starts_with(kSchemeHandler)) return std::nullopt;
    // from_mime lowercases as well, so "mime:Text/Plain" parses to "mime:text/plain".
    return from_mime(type);
  }
  // Any other prefix, such as "ext:", gives nullopt.
  if (key.starts_with(kSchemePrefix)) return from_scheme(key.substr(kSchemePrefix.size()));
  return std::nullopt;
}

std::optional<std::string_view> ResourceKind::mime() const {
  // Relies on "mime:" and "scheme:" having different lengths, 5 and 7.
  if (value_at_ != kMimePrefix.size()) return std::nullopt;
  return std::string_view(key_).substr(value_at_);
}

std::optional<std::string_view> ResourceKind::scheme() const {
  if (value_at_ != kSchemePrefix.size()) return std::nullopt;
  return std::string_view(key_).substr(value_at_);
}

std::string ResourceKind::mimeapps_key() const {
  // Scheme kinds are stored in the list under a MIME-like key, so "scheme:mailto" maps to
  // "x-scheme-handler/mailto"; MIME kinds use their type as it is.
  if (auto name = scheme()) return fmt::format("{}{}", kSchemeHandler, *name);
  return key_.substr(value_at_);
}

namespace {

// Words for a type the database describes nowhere: what its major type is,
// and its subtype ("Text file (x-c++)"), never the bare type, which a
// screen reader would spell out.
std::string words_for(std::string_view type) {
  static constexpr std::pair<std::string_view, std::string_view> kMajors[] = {
      {"text", "Text file"},
      {"image", "Image"},
      {"audio", "Audio"},
      {"video", "Video"},
      {"font", "Font"},
      {"model", "3D model"},
      {"message", "Message"},
      {"multipart", "Multipart content"},
      {"application", "Application data"},
      {"inode", "File system item"},
  };
  // Unknown major types, and types without a slash, fall back to the bare type, as with
  // "chemical/x-pdb".
  const std::size_t slash = type.find('/');
  if (slash == std::string_view::npos) return std::string(type);
  for (const auto& [major, words] : kMajors) {
    if (type.substr(0, slash) == major) {
      return fmt::format("{} ({})", words, type.substr(slash + 1));
    }
  }
  return std::string(type);
}

}  // namespace

std::string ResourceKind::display_label(const MimeDatabase& database) const {
  if (auto name = scheme()) return fmt::format("{} links", *name);
  // Any kind that is not a scheme is a MIME kind, so mime() has a value here.
  const std::string_view type = *mime();
  auto comment = database.comment(type);
  // An empty comment counts as no comment.
  if (!comment || comment->empty()) return words_for(type);
  // Only an ASCII lowercase first byte is raised: "plain text document" becomes "Plain text
  // document".
  if (comment->front() >= 'a' && comment->front() <= 'z') {
    comment->front() = static_cast<char>(comment->front() - 'a' + 'A');
  }
  return *comment;
}

// Uses the process-wide database, so all labels built this way share its cache.
std::string ResourceKind::display_label() const { return display_label(MimeDatabase::shared()); }

}  // namespace desktop_rules
