/*
 * Finds objects of a build that open files or read JSON without the sanctioned readers, judging
 * from their ELF symbol tables rather than their source text. compiled_units reads
 * compile_commands.json through the bounded reader and parses it with the linear JSON reader. It
 * turns each entry into a CompiledUnit: the object path comes from "output" or the word after
 * "-o", and the sources are the entry's file or, for a CMake unity file, the files it includes.
 * raw_readers skips units whose sources all lie outside the product, calls read_symbols on each
 * remaining object, and matches the symbols against kTelltales. It emits at most one violation per
 * Way per unit, and an unreadable object is a violation too, so the whole build must exist before
 * the check runs.
 */
#include "readers.h"

#include <elf.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <sstream>
#include <string_view>

#include "kalu_ui/json_read.h"
#include "safe_write/read.h"

namespace check_layers {
namespace {

namespace fs = std::filesystem;

// ---- what the product may not use ----

enum class Way {
  kOpensPath,  // opens a path by its own means
  kReadsJson,  // builds JSON with the library's own (quadratic) document builder
};

// A symbol that gives a way away. C functions are matched by their whole
// name among the symbols an object uses from elsewhere; C++ ones by a part of
// their mangled name (an identifier appears in it as it is written) among
// every symbol, since a template or an inline member is instantiated in the
// object that uses it.
struct Telltale {
  // When c_function is set, this is compared whole against undefined, unmangled symbols; otherwise
  // it is searched for as a substring of mangled symbols.
  std::string_view name;
  bool c_function;  // else a part of a mangled name
  // The name the message prints. Several entries share one, so open64 and __open_2 both print as
  // open.
  std::string_view shown;
  Way way;
};

// Names in a message appear in the order of their first entry in this table, because raw_readers
// walks the table in order when it collects them.
constexpr Telltale kTelltales[] = {
    {"open", true, "open", Way::kOpensPath},
    {"open64", true, "open", Way::kOpensPath},
    {"__open_2", true, "open", Way::kOpensPath},
    {"__open64_2", true, "open", Way::kOpensPath},
    {"openat", true, "openat", Way::kOpensPath},
    {"openat64", true, "openat", Way::kOpensPath},
    {"__openat_2", true, "openat", Way::kOpensPath},
    {"__openat64_2", true, "openat", Way::kOpensPath},
    {"creat", true, "creat", Way::kOpensPath},
    {"creat64", true, "creat", Way::kOpensPath},
    {"fopen", true, "fopen", Way::kOpensPath},
    {"fopen64", true, "fopen", Way::kOpensPath},
    {"freopen", true, "freopen", Way::kOpensPath},
    {"freopen64", true, "freopen", Way::kOpensPath},
    {"mkstemp", true, "mkstemp", Way::kOpensPath},
    {"mkstemp64", true, "mkstemp", Way::kOpensPath},
    {"mkostemp", true, "mkostemp", Way::kOpensPath},
    {"mkostemp64", true, "mkostemp", Way::kOpensPath},
    {"tmpfile", true, "tmpfile", Way::kOpensPath},
    {"tmpfile64", true, "tmpfile", Way::kOpensPath},
    {"posix_spawn_file_actions_addopen", true, "posix_spawn_file_actions_addopen", Way::kOpensPath},
    {"g_file_get_contents", true, "g_file_get_contents", Way::kOpensPath},
    {"g_file_load_contents", true, "g_file_load_contents", Way::kOpensPath},
    {"g_file_read", true, "g_file_read", Way::kOpensPath},
    {"g_mapped_file_new", true, "g_mapped_file_new", Way::kOpensPath},
    {"g_key_file_load_from_file", true, "g_key_file_load_from_file", Way::kOpensPath},
    {"gdk_pixbuf_new_from_file", true, "gdk_pixbuf_new_from_file", Way::kOpensPath},
    {"cairo_image_surface_create_from_png", true, "cairo_image_surface_create_from_png",
     Way::kOpensPath},
    {"BIO_new_file", true, "BIO_new_file", Way::kOpensPath},
    {"St14basic_ifstream", false, "std::ifstream", Way::kOpensPath},
    {"St13basic_fstream", false, "std::fstream", Way::kOpensPath},
    {"St14basic_ofstream", false, "std::ofstream", Way::kOpensPath},
    {"St13basic_filebuf", false, "std::filebuf", Way::kOpensPath},
    {"10filesystem9copy_file", false, "std::filesystem::copy_file", Way::kOpensPath},
    {"4pugi12xml_document9load_file", false, "pugi::xml_document::load_file", Way::kOpensPath},
    {"json_sax_dom_parser", false, "the JSON library's parse", Way::kReadsJson},
    {"json_sax_dom_callback_parser", false, "the JSON library's parse", Way::kReadsJson},
};

// Paths are as from_root gives them: relative with forward slashes when under the root. An
// absolute path outside the root fails the first test and is ignored. A "tests", "testing" or
// "bench" folder is excluded at any depth below the top folder.
bool outside_the_product(std::string_view file) {
  if (!file.starts_with("platform/") && !file.starts_with("apps/") && !file.starts_with("tools/")) {
    return true;  // generated, or outside the tree
  }
  // simdev's copy of the compiled parts of fmt and toml++ holds toml++'s own
  // file parser, which nothing calls: the relay reads its file through the
  // bounded reader and parses the text.
  return file.starts_with("platform/safe_write/") || file.starts_with("tools/check_layers/") ||
         file == "tools/simdev/libraries.cpp" || file.find("/tests/") != std::string_view::npos ||
         file.find("/testing/") != std::string_view::npos ||
         file.find("/bench/") != std::string_view::npos;
}

// Joins with ", ". An empty list gives an empty string.
std::string text_of(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// "a.cpp" or "a batch of 3 files (a.cpp, b.cpp, c.cpp)".
std::string who(const CompiledUnit& unit) {
  // An empty list falls through and reads as "a batch of 0 files ()".
  if (unit.sources.size() == 1) return unit.sources.front();
  return fmt::format("a batch of {} files ({})", unit.sources.size(), text_of(unit.sources));
}

std::string advice(Way way) {
  switch (way) {
    case Way::kOpensPath:
      return "read a file through safe_write's bounded reader (safe_write/read.h), write it "
             "through safe_write.h, and open a folder, a lock or the null device through "
             "safe_write/descriptors.h";
    case Way::kReadsJson:
      return "read JSON through the linear reader (kalu_ui/json_read.h or safe_write/json.h)";
  }
  // Reached only for a value outside the enum, since the switch covers both members.
  return {};
}

// ---- the object file ----

template <typename T>
T at(const std::string& bytes, std::size_t offset) {
  // The copy avoids misaligned reads from the byte string. The caller must ensure that offset +
  // sizeof(T) lies within bytes.
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// ---- the compile database ----

// A command line split as a shell splits it (quotes and backslashes).
std::vector<std::string> split_command(std::string_view command) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (std::size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    // Inside single quotes everything, backslash included, is literal. That is why this branch
    // comes before the backslash one.
    if (quote == '\'') {
      if (c == '\'') {
        quote = 0;
      } else {
        word += c;
      }
    } else if (c == '\\' && i + 1 < command.size()) {
      word += command[++i];
      in_word = true;
    } else if (quote == '"') {
      if (c == '"') {
        quote = 0;
      } else {
        word += c;
      }
    } else if (c == '"' || c == '\'') {
      // Setting in_word here makes an empty pair of quotes yield an empty word.
      quote = c;
      in_word = true;
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  // The last word has no separator after it, so it is flushed here.
  if (in_word) words.push_back(std::move(word));
  return words;
}

// A compile database of a large tree runs to a few megabytes.
constexpr std::size_t kMaxTextBytes = 256u << 20;

std::optional<std::string> file_text(const fs::path& path) {
  auto text = safe_write::read_bounded(path, kMaxTextBytes);
  // An empty result at either level of read_bounded's answer gives nullopt, so callers cannot tell
  // a failed read from an absent file.
  if (!text || !*text) return std::nullopt;
  return std::move(**text);
}

// The files a batch source (CMake's unity file) includes, in order.
std::vector<fs::path> batch_members(const std::string& text) {
  std::vector<fs::path> members;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    constexpr std::string_view kInclude = "#include \"";
    if (!line.starts_with(kInclude)) continue;
    const auto end = line.find('"', kInclude.size());
    // A line without a closing quote is skipped.
    if (end == std::string::npos) continue;
    members.emplace_back(line.substr(kInclude.size(), end - kInclude.size()));
  }
  return members;
}

std::string from_root(const fs::path& file, const fs::path& root) {
  const fs::path relative = file.lexically_normal().lexically_relative(root.lexically_normal());
  if (relative.empty() || *relative.begin() == "..") return file.lexically_normal().string();
  return relative.generic_string();
}

}  // namespace

std::expected<ObjectSymbols, std::string> read_symbols(const fs::path& object) {
  const auto fail = [&](std::string_view why) {
    return std::unexpected(fmt::format("{}: {}", object.string(), why));
  };
  auto opened = safe_write::ReadableFile::open(object);
  if (!opened) return fail(opened.error());
  // An inner empty result means the file is absent. It is reported like any other failure,
  // prefixed by the object's path.
  if (!*opened) return fail("no such file");
  safe_write::ReadableFile& file = **opened;
  const auto size = static_cast<std::uint64_t>(file.status().st_size);
  // Only the header, the section table and the symbol tables are read.
  const auto read_at = [&](std::uint64_t offset,
                           std::uint64_t length) -> std::optional<std::string> {
    auto bytes = file.read_range(offset, length);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
  };
  const auto header = read_at(0, sizeof(Elf64_Ehdr));
  if (!header || std::memcmp(header->data(), ELFMAG, SELFMAG) != 0 ||
      (*header)[EI_CLASS] != ELFCLASS64) {
    return fail("not a 64-bit ELF object");
  }
  const auto ehdr = at<Elf64_Ehdr>(*header, 0);
  // Section headers are indexed by sizeof(Elf64_Shdr) below, so any other entry size is refused.
  if (ehdr.e_shentsize != sizeof(Elf64_Shdr)) return fail("unexpected section header size");
  // Past 0xff00 sections the count is kept in the first section's size.
  std::uint64_t count = ehdr.e_shnum;
  // An e_shnum of zero means the real count is kept in section 0's sh_size (ELF extended
  // numbering).
  if (count == 0) {
    const auto first = read_at(ehdr.e_shoff, sizeof(Elf64_Shdr));
    if (!first) return fail("truncated section headers");
    count = at<Elf64_Shdr>(*first, 0).sh_size;
  }
  // Bounding the count by the file size before multiplying keeps count * sizeof(Elf64_Shdr) from
  // overflowing and at or below the file's size.
  if (count > size / sizeof(Elf64_Shdr)) return fail("truncated section headers");
  const auto table = read_at(ehdr.e_shoff, count * sizeof(Elf64_Shdr));
  if (!table) return fail("truncated section headers");
  const auto section = [&](std::uint64_t i) {
    return at<Elf64_Shdr>(*table, i * sizeof(Elf64_Shdr));
  };
  ObjectSymbols symbols;
  for (std::uint64_t i = 0; i < count; ++i) {
    const Elf64_Shdr symtab = section(i);
    // Only SHT_SYMTAB sections are read. An object without one yields two empty lists, not an
    // error.
    if (symtab.sh_type != SHT_SYMTAB) continue;
    // sh_link names the symbol table's string table, so it must index an existing section.
    if (symtab.sh_link >= count || symtab.sh_entsize != sizeof(Elf64_Sym)) {
      return fail("malformed symbol table");
    }
    const Elf64_Shdr strtab = section(symtab.sh_link);
    const auto entries = read_at(symtab.sh_offset, symtab.sh_size);
    const auto names = read_at(strtab.sh_offset, strtab.sh_size);
    if (!entries || !names) return fail("truncated symbol table");
    // Starts at the second entry because entry 0 is the reserved null symbol. A trailing partial
    // entry is ignored.
    for (std::size_t offset = sizeof(Elf64_Sym); offset + sizeof(Elf64_Sym) <= entries->size();
         offset += sizeof(Elf64_Sym)) {
      const auto symbol = at<Elf64_Sym>(*entries, offset);
      const auto type = ELF64_ST_TYPE(symbol.st_info);
      // Section and file symbols name no function. A name offset past the string table is skipped
      // rather than read.
      if (type == STT_SECTION || type == STT_FILE || symbol.st_name >= names->size()) continue;
      // c_str keeps the read inside the string even when the table's last name lacks its
      // terminating zero.
      std::string name(names->c_str() + symbol.st_name);
      if (name.empty()) continue;
      (symbol.st_shndx == SHN_UNDEF ? symbols.undefined : symbols.defined)
          .push_back(std::move(name));
    }
  }
  return symbols;
}

// Fails on the first malformed entry rather than skipping it, so it never returns a partial list.
std::expected<std::vector<CompiledUnit>, std::string> compiled_units(const fs::path& build_dir,
                                                                     const fs::path& root) {
  const fs::path database = build_dir / "compile_commands.json";
  const auto text = file_text(database);
  if (!text) return std::unexpected(fmt::format("{} cannot be read", database.string()));
  const auto entries = kalu_ui::parse_json(*text);
  if (!entries || !entries->is_array()) {
    return std::unexpected(fmt::format("{} is no compile database", database.string()));
  }
  std::vector<CompiledUnit> units;
  for (const auto& entry : *entries) {
    // value() with a null default tests the keys without throwing when they are absent.
    if (!entry.is_object() || !entry.value("file", nlohmann::ordered_json()).is_string() ||
        !entry.value("directory", nlohmann::ordered_json()).is_string()) {
      return std::unexpected(fmt::format("{} holds an entry without a file", database.string()));
    }
    const fs::path directory = entry["directory"].get<std::string>();
    // By std::filesystem's operator/, an absolute file replaces the directory instead of being
    // appended to it.
    const fs::path file = directory / entry["file"].get<std::string>();
    std::vector<std::string> words;
    // "arguments" wins over "command". With neither present, words stays empty and only "output"
    // can name the object.
    if (auto arguments = entry.find("arguments"); arguments != entry.end()) {
      for (const auto& word : *arguments) words.push_back(word.get<std::string>());
    } else if (auto command = entry.find("command");
               command != entry.end() && command->is_string()) {
      words = split_command(command->get<std::string>());
    }
    CompiledUnit unit;
    // "output" wins over "-o". Both are taken relative to directory, and an absolute value stands
    // alone.
    if (auto output = entry.find("output"); output != entry.end() && output->is_string()) {
      unit.object = directory / output->get<std::string>();
    } else if (auto o = std::find(words.begin(), words.end(), "-o");
               o != words.end() && o + 1 != words.end()) {
      unit.object = directory / *(o + 1);
    } else {
      return std::unexpected(
          fmt::format("{}: no object file is named for {}", database.string(), file.string()));
    }
    // CMake's batch files ("Unity/unity_0_cxx.cxx", "unity_0_c.c") include
    // the sources they compile.
    if (file.parent_path().filename() == "Unity" &&
        file.filename().string().starts_with("unity_")) {
      const auto batch = file_text(file);
      if (!batch) return std::unexpected(fmt::format("{} cannot be read", file.string()));
      for (const auto& member : batch_members(*batch)) {
        unit.sources.push_back(from_root(member, root));
      }
    } else {
      unit.sources.push_back(from_root(file, root));
    }
    units.push_back(std::move(unit));
  }
  return units;
}

std::vector<Violation> raw_readers(std::span<const CompiledUnit> units) {
  std::vector<Violation> out;
  for (const CompiledUnit& unit : units) {
    // A batch is checked when any one of its sources belongs to the product. An empty source list
    // makes all_of true, so such a unit is skipped.
    if (std::all_of(unit.sources.begin(), unit.sources.end(), outside_the_product)) continue;
    const std::string name = unit.sources.empty() ? unit.object.string() : unit.sources.front();
    const auto symbols = read_symbols(unit.object);
    if (!symbols) {
      out.push_back({name, 0,
                     fmt::format("the object of {} could not be read ({}): build every target "
                                 "before the reader wall reads the build",
                                 who(unit), symbols.error())});
      continue;
    }
    // Each symbol is looked at once: a batch's object holds tens of thousands.
    std::vector<bool> used(std::size(kTelltales), false);
    const auto look_at = [&](const std::string& symbol, bool undefined) {
      // The _Z prefix marks an Itanium-mangled C++ name.
      const bool mangled = symbol.starts_with("_Z");
      for (std::size_t i = 0; i < std::size(kTelltales); ++i) {
        const Telltale& telltale = kTelltales[i];
        // C names match only undefined, unmangled symbols exactly, so an object's own function
        // named open does not count. C++ parts match defined symbols too, because templates and
        // inline members are instantiated in the using object;
        // _ZNSt14basic_ifstreamIcSt11char_traitsIcEEC1EPKcSt13_Ios_Openmode, for example, contains
        // St14basic_ifstream.
        if (telltale.c_function ? undefined && !mangled && symbol == telltale.name
                                : mangled && symbol.find(telltale.name) != std::string::npos) {
          used[i] = true;
        }
      }
    };
    for (const auto& symbol : symbols->undefined) look_at(symbol, true);
    for (const auto& symbol : symbols->defined) look_at(symbol, false);
    // One violation per Way, so a unit that uses both fopen and the JSON builder gets two.
    for (Way way : {Way::kOpensPath, Way::kReadsJson}) {
      std::vector<std::string> found;
      for (std::size_t i = 0; i < std::size(kTelltales); ++i) {
        const std::string shown(kTelltales[i].shown);
        // Entries sharing a shown name are listed once: open64 and __open_2 together give just
        // "open".
        if (used[i] && kTelltales[i].way == way &&
            std::find(found.begin(), found.end(), shown) == found.end()) {
          found.push_back(shown);
        }
      }
      if (found.empty()) continue;
      // Example message: "a.cpp opens a file by its own means (uses open, std::ifstream): read a
      // file through safe_write's bounded reader…".
      out.push_back({name, 0,
                     fmt::format("{} {} by its own means (uses {}): {}", who(unit),
                                 way == Way::kOpensPath ? "opens a file" : "reads JSON",
                                 text_of(found), advice(way))});
    }
  }
  return out;
}

}  // namespace check_layers
