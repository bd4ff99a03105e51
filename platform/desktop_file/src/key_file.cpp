/*
 * Parses key files such as desktop entries and mimeapps.list into a list of lines that keeps each
 * line's original text, so text() writes back every line unchanged except entries that set_raw
 * replaced or added. parse classifies each line as a group header, an entry, malformed or other;
 * groups_ holds each group name once, in order of first appearance; and the number of the first
 * malformed line is recorded. Lookups go through find, which takes the first entry of a key in any
 * section of its group. raw passes that value through decode_lossy, and string, boolean and list
 * build on raw.
 */
#include "desktop_file/key_file.h"

#include <fmt/format.h>

#include <cstring>

#include "limited_exec/text.h"
#include "safe_write/read.h"

namespace desktop_file {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blank_front(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view trim_blank_back(std::string_view s) {
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// Desktop entries use letters, digits and "-"; mimeapps.list keys are MIME
// types ("application/vnd.ms-excel"), so any printable character but the
// brackets and "=" is taken.
bool is_key_char(char c) {
  // Rejects space, control bytes, DEL, brackets and "="; the unsigned cast lets bytes above 0x7f
  // (UTF-8) through.
  return static_cast<unsigned char>(c) > 0x20 && c != 0x7f && c != '[' && c != ']' && c != '=';
}

// "Key" or "Key[locale]" (locale: any printable text without brackets).
bool valid_key(std::string_view key) {
  std::size_t i = 0;
  while (i < key.size() && is_key_char(key[i])) ++i;
  if (i == 0) return false;
  if (i == key.size()) return true;
  // After the key characters there must be a bracketed locale of at least one character: "Name[]"
  // gives size 6 minus i 4 = 2 and is refused, while "Name[x]" gives 3 and is accepted.
  if (key[i] != '[' || key.back() != ']' || key.size() - i < 3) return false;
  for (char c : key.substr(i + 1, key.size() - i - 2)) {
    // Inside the locale, spaces and DEL are allowed but control bytes are not.
    if (c == '[' || c == ']' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

bool valid_group_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    // Unlike keys, group names may contain spaces ("Desktop Entry").
    if (c == '[' || c == ']' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

// Splits a raw list value at unescaped ";" and keeps "\;" as an escaped
// semicolon for the element decoder.
std::vector<std::string> split_list(std::string_view raw) {
  std::vector<std::string> parts;
  std::string current;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // A backslash and the character after it are kept together, so a "\;" never splits; a lone
    // trailing backslash falls through to the plain branch.
    if (raw[i] == '\\' && i + 1 < raw.size()) {
      current += raw[i];
      current += raw[++i];
    } else if (raw[i] == ';') {
      // Empty elements between separators are kept: "a;;b" gives {"a", "", "b"}.
      parts.push_back(std::move(current));
      current.clear();
    } else {
      current += raw[i];
    }
  }
  // A trailing ";" adds no empty element: "a;b;" gives {"a", "b"}, while ";" alone gives {""}.
  if (!current.empty()) parts.push_back(std::move(current));
  return parts;
}

}  // namespace

std::string unescape_value(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // A backslash at the very end is copied as it is.
    if (raw[i] != '\\' || i + 1 == raw.size()) {
      out += raw[i];
      continue;
    }
    const char next = raw[++i];
    switch (next) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case '\\':
        out += '\\';
        break;
      case ';':
        out += ';';
        break;
      default:
        // Unknown escapes keep their backslash: "\x" stays "\x".
        out += '\\';
        out += next;
    }
  }
  return out;
}

KeyFile KeyFile::parse(std::string_view text) {
  KeyFile file;
  // Records whether the text ended in a newline, an empty text counting as yes, because the split
  // below makes no empty last line for a trailing "\n"; text() restores it from this flag.
  file.final_newline_ = text.empty() || text.back() == '\n';
  std::optional<std::size_t> current_group;
  std::size_t number = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    Line line;
    line.text = std::string(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;

    std::string_view body = line.text;
    // The CR is dropped only for classifying, while line.text keeps it so text() reproduces the
    // line exactly.
    if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
    body = trim_blank_front(body);
    if (body.empty() || body.front() == '#') {
      line.kind = Kind::Other;
    } else if (body.front() == '[') {
      const std::string_view header = trim_blank_back(body);
      // For "[Desktop Entry] ", the trimmed header is "[Desktop Entry]" and the name becomes
      // "Desktop Entry" once the "]" is cut. "[]" leaves an empty name and is malformed.
      const std::string_view name = header.substr(1, header.size() - 1);
      if (header.back() == ']' && valid_group_name(name.substr(0, name.size() - 1))) {
        const std::string group(name.substr(0, name.size() - 1));
        // A repeated header reuses the group's index, so later sections of the same name join one
        // group.
        auto index = file.group_index(group);
        if (!index) {
          index = file.groups_.size();
          file.groups_.push_back(group);
        }
        line.kind = Kind::Group;
        line.group = *index;
        current_group = *index;
      } else {
        line.kind = Kind::Malformed;
      }
    } else if (const auto eq = body.find('='); eq != std::string_view::npos && current_group &&
                                               valid_key(trim_blank_back(body.substr(0, eq)))) {
      line.kind = Kind::Entry;
      line.group = *current_group;
      line.key = std::string(trim_blank_back(body.substr(0, eq)));
      line.value = std::string(trim_blank_front(body.substr(eq + 1)));
    } else {
      line.kind = Kind::Malformed;
    }
    // number counts from 1.
    if (line.kind == Kind::Malformed && !file.first_malformed_) file.first_malformed_ = number;
    file.lines_.push_back(std::move(line));
  }
  return file;
}

std::optional<std::size_t> KeyFile::group_index(std::string_view group) const {
  for (std::size_t i = 0; i < groups_.size(); ++i) {
    if (groups_[i] == group) return i;
  }
  return std::nullopt;
}

const KeyFile::Line* KeyFile::find(std::string_view group, std::string_view key) const {
  const auto index = group_index(group);
  if (!index) return nullptr;
  for (const Line& line : lines_) {
    // The first match in line order wins, even when the group has several sections.
    if (line.kind == Kind::Entry && line.group == *index && line.key == key) return &line;
  }
  return nullptr;
}

bool KeyFile::has_group(std::string_view group) const { return group_index(group).has_value(); }

std::optional<std::string> KeyFile::raw(std::string_view group, std::string_view key) const {
  const Line* line = find(group, key);
  if (line == nullptr) return std::nullopt;
  return limited_exec::decode_lossy(line->value);
}

std::optional<std::string> KeyFile::string(std::string_view group, std::string_view key) const {
  auto value = raw(group, key);
  if (!value) return std::nullopt;
  return unescape_value(*value);
}

std::optional<bool> KeyFile::boolean(std::string_view group, std::string_view key) const {
  const auto value = raw(group, key);
  // Compares the undecoded value exactly, so "True" or a missing key both give nothing.
  if (value == "true") return true;
  if (value == "false") return false;
  return std::nullopt;
}

std::vector<std::string> KeyFile::list(std::string_view group, std::string_view key) const {
  const auto value = raw(group, key);
  if (!value) return {};
  std::vector<std::string> items = split_list(*value);
  // Each element is unescaped only after splitting, so "\;" ends up as ";" inside one element.
  for (std::string& item : items) item = unescape_value(item);
  return items;
}

// The value is stored as given, so the caller must escape it. The line is rebuilt as "key=value",
// dropping the spacing of the line it replaces.
void KeyFile::set_raw(std::string_view group, std::string_view key, std::string_view raw_value) {
  Line entry;
  entry.kind = Kind::Entry;
  entry.key = std::string(key);
  entry.value = std::string(raw_value);
  entry.text = fmt::format("{}={}", key, raw_value);

  const auto index = group_index(group);
  if (index) {
    entry.group = *index;
    for (Line& line : lines_) {
      // Replaces the first existing entry of the key in place, keeping its position.
      if (line.kind == Kind::Entry && line.group == *index && line.key == key) {
        line = std::move(entry);
        return;
      }
    }
    // After the last entry of the group's first section (or its header).
    std::size_t at = 0;
    bool inside = false;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (lines_[i].kind == Kind::Group) {
        // Stops at the next header after the group's first section, so new keys never land in a
        // later section.
        if (inside) break;
        if (lines_[i].group == *index) {
          inside = true;
          at = i + 1;
        }
      } else if (inside && lines_[i].kind == Kind::Entry) {
        at = i + 1;
      }
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
    return;
  }

  // Separates the new group with a blank line unless the last line is already blank.
  if (!lines_.empty() && !trim_blank_front(lines_.back().text).empty()) lines_.push_back(Line{});
  Line header;
  header.kind = Kind::Group;
  header.group = groups_.size();
  header.text = fmt::format("[{}]", group);
  groups_.emplace_back(group);
  entry.group = header.group;
  lines_.push_back(std::move(header));
  lines_.push_back(std::move(entry));
  // Forced on so the added entry ends with a newline.
  final_newline_ = true;
}

std::string KeyFile::text() const {
  std::string out;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    out += lines_[i].text;
    // A newline goes between lines and after the last line only when final_newline_ is set.
    if (i + 1 < lines_.size() || final_newline_) out += '\n';
  }
  return out;
}

kalu_ui::Result<std::optional<std::string>> read_small_file(const std::filesystem::path& path,
                                                            std::size_t max_bytes) {
  auto text = safe_write::read_bounded(path, max_bytes);
  // A read failure is returned with the path in front of the message; read_entry treats an empty
  // optional as a file that does not exist.
  if (!text) return kalu_ui::fail("cannot read {}: {}", path.string(), text.error());
  return text;
}

}  // namespace desktop_file
