/*
 * Reads and writes the person's locale formats as the "locale" member of the settings document.
 * Each enumeration is stored by its name, and every Locale field falls back to its default when it
 * is absent. from_json first reads the whole object; if that fails, it keeps only the members that
 * read on their own and reads again. from_document takes the "locale" member's text out of the
 * document and answers a default Locale on any failure. save hands write_into_document to
 * rewrite_settings_document, which replaces only "version" and "locale" and keeps every other
 * member of the current document.
 */
#include "stored/locale.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "codec/codec.h"
#include "codec/tree.h"
#include "prefs_store/document.h"
#include "stored/sections.h"
#include "stored/settings_prefs.h"

namespace settings::stored {

// clang-format off
constexpr auto describe(codec::Tag<Currency>) {
  return codec::names<Currency>("Currency", "USD", "EUR", "GBP", "JPY", "CHF", "CAD", "AUD",
                                "CNY", "INR");
}
constexpr auto describe(codec::Tag<DateFormat>) {
  return codec::names<DateFormat>("DateFormat", "ISO", "US", "EU", "Long");
}
constexpr auto describe(codec::Tag<TimeFormat>) {
  return codec::names<TimeFormat>("TimeFormat", "H24", "H12");
}
constexpr auto describe(codec::Tag<Measurement>) {
  return codec::names<Measurement>("Measurement", "Metric", "Imperial");
}
constexpr auto describe(codec::Tag<NumberStyle>) {
  return codec::names<NumberStyle>("NumberStyle", "DecimalPoint", "DecimalComma");
}
constexpr auto describe(codec::Tag<FirstDayOfWeek>) {
  return codec::names<FirstDayOfWeek>("FirstDayOfWeek", "Monday", "Sunday", "Saturday");
}
// clang-format on

constexpr auto describe(codec::Tag<Locale>) {
  using T = Locale;
  return codec::record("Locale", codec::field_or_default("currency", &T::currency),
                       codec::field_or_default("date_format", &T::date_format),
                       codec::field_or_default("time_format", &T::time_format),
                       codec::field_or_default("measurement", &T::measurement),
                       codec::field_or_default("number_style", &T::number_style),
                       codec::field_or_default("first_day_of_week", &T::first_day_of_week));
}

namespace {
using Json = nlohmann::ordered_json;
}  // namespace

kalu_ui::Result<Locale> Locale::from_json(std::string_view text) {
  kalu_ui::Result<Locale> whole = codec::from_json<Locale>(text);
  // A whole read that succeeds is returned as is; only a failing read pays for testing each member
  // alone.
  if (whole) return whole;
  // As in the preference sections beside it: a member that does not read
  // costs only itself, so the next save keeps the person's other formats.
  const std::optional<std::string> kept =
      members_that_read(text, "locale", [](std::string_view alone) -> std::optional<std::string> {
        // Each member is tried as a one-member object, for example {"currency":"XYZ"}; an error
        // text makes members_that_read drop it and log it under "locale".
        auto read = codec::from_json<Locale>(alone);
        if (read) return std::nullopt;
        return std::move(read.error());
      });
  // No member was dropped, or the text is not an object: the whole read's error stands.
  if (!kept) return whole;
  // The reduced object reads, and each dropped field takes its default.
  return codec::from_json<Locale>(*kept);
}

Json Locale::to_json() const { return codec::to_tree(*this); }

Locale Locale::from_document(std::string_view text) {
  auto member = member_text(text, "locale");
  // A missing "locale" member gives the default Locale; one that still fails after the retry also
  // ends as the default on the next line.
  auto locale = member ? from_json(*member) : kalu_ui::Result<Locale>(Locale{});
  return locale ? *locale : Locale{};
}

std::string Locale::write_into_document(std::string_view current, const Locale& locale) {
  Json document = Json::object();
  // A current text that does not parse, or is not an object, is replaced by a fresh object, so its
  // content is not carried into the save.
  if (auto parsed = prefs_store::parse(current); parsed && parsed->is_object()) {
    document = std::move(*parsed);
  }
  // Every save writes "version" as 1.
  document["version"] = 1;
  document["locale"] = locale.to_json();
  return prefs_store::print_as_read(document, current);
}

Locale Locale::load() {
  auto text = read_settings_text();
  // With no readable settings text, the defaults apply.
  return text ? from_document(*text) : Locale{};
}

kalu_ui::Result<std::filesystem::path> Locale::save() const {
  return rewrite_settings_document(
      [this](std::string_view current) { return write_into_document(current, *this); });
}

}  // namespace settings::stored
