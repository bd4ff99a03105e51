/*
 * Tests the helpers that read and write a kalu_ui::doc::Document at its root or at a given object.
 * The typed readers answer only for a value of their own kind. take_doc hands a pending document
 * over and leaves a fresh one in its place. The writers make no edit when a key already holds the
 * value. take_doc_flag consumes a true flag once. DocumentSeen tells a scan of many keys whether
 * the document changed since its last look. Each test builds its own document, and equal or
 * unequal heads stand for "no edit" or "an edit".
 */
#include "lib/doc_values.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace settings::lib {
namespace {

namespace doc = kalu_ui::doc;

// What each reader answers for one key.
struct Reads {
  std::optional<std::string> text = std::nullopt;
  std::optional<std::string> str = std::nullopt;
  std::optional<double> f64 = std::nullopt;
  std::optional<bool> flag = std::nullopt;
  // The defaulted equality compares all four answers at once, so one EXPECT_EQ per key checks
  // every reader together.
  friend bool operator==(const Reads&, const Reads&) = default;
};

// Asks the four readers in the field order of Reads, so each answer lands in the field of its own
// kind.
Reads read_all(const doc::Document& document, std::string_view key) {
  return {read_doc_text(document, doc::kRoot, key), read_doc_str(document, doc::kRoot, key),
          read_doc_f64(document, doc::kRoot, key), read_doc_bool(document, doc::kRoot, key)};
}

TEST(DocReaders, EachReaderAnswersOnlyItsOwnKind) {
  doc::Document document;
  // Both integer kinds are put so the table shows that no reader here answers for an integer, not
  // even read_doc_f64.
  ASSERT_TRUE(document.put(doc::kRoot, "int", doc::Scalar(std::int64_t{1})));
  ASSERT_TRUE(document.put(doc::kRoot, "unsigned", doc::Scalar(std::uint64_t{1})));
  ASSERT_TRUE(document.put(doc::kRoot, "float", doc::Scalar(1.0)));
  // The string "true" is read as text and as a string, but never as a flag.
  ASSERT_TRUE(document.put(doc::kRoot, "true_text", "true"));
  ASSERT_TRUE(document.put(doc::kRoot, "flag", doc::Scalar(true)));
  ASSERT_TRUE(document.put(doc::kRoot, "null", doc::Scalar(doc::Null{})));
  // A Text object is answered by read_doc_text alone; read_doc_str answers only a string scalar.
  auto text = document.put_object(doc::kRoot, "text", doc::ObjType::Text);
  ASSERT_TRUE(text);
  ASSERT_TRUE(document.insert_text(*text, 0, "Héllo"));
  auto map = document.put_object(doc::kRoot, "map", doc::ObjType::Map);
  ASSERT_TRUE(map);
  ASSERT_TRUE(document.put(*map, "inner", doc::Scalar(true)));

  const struct {
    const char* key;
    Reads expected;
  } cases[] = {
      {"int", {}},
      {"unsigned", {}},
      {"float", {.f64 = 1.0}},
      {"true_text", {.text = "true", .str = "true"}},
      {"flag", {.flag = true}},
      {"null", {}},
      {"text", {.text = "Héllo"}},
      {"map", {}},
      {"missing", {}},
  };
  // Streaming the key names which case failed.
  for (const auto& c : cases) {
    EXPECT_EQ(read_all(document, c.key), c.expected) << c.key;
  }
  // Another object than the root, and an object that is not a map.
  EXPECT_EQ(read_doc_bool(document, *map, "inner"), true);
  // A Text object holds no keys, so reading a key of it gives nothing rather than failing.
  EXPECT_FALSE(read_doc_bool(document, *text, "inner"));
  // An object id the document never made also gives no raw value.
  EXPECT_FALSE(get_doc_value(document, doc::ObjId{99, {}}, "inner"));

  // The raw value names an object by its id.
  auto value = get_doc_value(document, doc::kRoot, "text");
  ASSERT_TRUE(value);
  // An object comes back as a reference with its type and id, not as its content.
  EXPECT_EQ(std::get<doc::ObjectRef>(*value), (doc::ObjectRef{doc::ObjType::Text, *text}));
  EXPECT_EQ(get_doc_value(document, doc::kRoot, "float"), doc::Value(doc::Scalar(1.0)));
}

TEST(DocReaders, TakeDocGivesThePanesDocumentThenAnEmptyOne) {
  doc::Document pending;
  ASSERT_TRUE(pending.put(doc::kRoot, "display.brightness", doc::Scalar(0.5)));
  const doc::ActorId actor = pending.actor();

  // The first take keeps the pending document's actor and content; the second gets a new, empty
  // document with no heads and another actor.
  doc::Document first = take_doc(pending);
  EXPECT_EQ(first.actor(), actor);
  EXPECT_EQ(read_doc_f64(first, doc::kRoot, "display.brightness"), 0.5);

  doc::Document second = take_doc(pending);
  EXPECT_TRUE(second.keys(doc::kRoot).empty());
  EXPECT_TRUE(second.get_heads().empty());
  EXPECT_NE(second.actor(), actor);
}

TEST(DocWriters, AValueAlreadyThereIsNoEdit) {
  doc::Document document;
  put_doc_value(document, "network.wifi_enabled", true);
  put_doc_text(document, "network.hotspot.ssid", "Home");
  EXPECT_EQ(read_doc_bool(document, doc::kRoot, "network.wifi_enabled"), true);
  EXPECT_EQ(read_doc_str(document, doc::kRoot, "network.hotspot.ssid"), "Home");

  // Heads change with every recorded edit, so equal heads prove that writing the same values
  // recorded nothing.
  const auto heads = document.get_heads();
  put_doc_value(document, "network.wifi_enabled", true);
  put_doc_text(document, "network.hotspot.ssid", "Home");
  EXPECT_EQ(document.get_heads(), heads);
  put_doc_value(document, "network.wifi_enabled", false);
  EXPECT_NE(document.get_heads(), heads);
}

TEST(DocFlags, TakesOnlyATrueFlagOnce) {
  doc::Document document;
  EXPECT_FALSE(take_doc_flag(document, "k"));  // absent
  ASSERT_TRUE(document.put(doc::kRoot, "k", doc::Scalar(std::string("true"))));
  // A string "true" is not a boolean flag: it is neither taken nor overwritten.
  EXPECT_FALSE(take_doc_flag(document, "k"));  // not a boolean: left alone
  EXPECT_EQ(document.read_str(doc::kRoot, "k"), "true");
  ASSERT_TRUE(document.put(doc::kRoot, "k", doc::Scalar(true)));
  // Taking a true flag writes false rather than removing the key, so a second take finds nothing
  // to take.
  EXPECT_TRUE(take_doc_flag(document, "k"));
  EXPECT_EQ(document.read_bool(doc::kRoot, "k"), false);
  EXPECT_FALSE(take_doc_flag(document, "k"));
}

// A scan of many keys is told whether the document changed since it last
// looked: an edit, a committed one too, and another document are changes;
// reading, and writing what a key holds already, are not.
TEST(DocSeen, AnEditOrAnotherDocumentIsAChangeAndNothingElse) {
  doc::Document document;
  DocumentSeen seen;
  // Seeing a document for the first time counts as a change.
  EXPECT_FALSE(seen.unchanged(document));  // never looked
  EXPECT_TRUE(seen.unchanged(document));
  put_doc_value(document, "bluetooth.device.a.pair", true);
  EXPECT_FALSE(seen.unchanged(document));
  (void)read_doc_bool(document, doc::kRoot, "bluetooth.device.a.pair");
  // Neither a read, nor a write of the value already held, nor asking for heads counts as a
  // change.
  put_doc_value(document, "bluetooth.device.a.pair", true);
  (void)document.get_heads();
  EXPECT_TRUE(seen.unchanged(document));
  // The take writes false, which is an edit.
  EXPECT_TRUE(take_doc_flag(document, "bluetooth.device.a.pair"));
  EXPECT_FALSE(seen.unchanged(document));
  doc::Document other;
  put_doc_value(other, "bluetooth.device.a.pair", true);
  // Another document is a change, and going back to the first is one again, since only the last
  // document seen is remembered.
  EXPECT_FALSE(seen.unchanged(other));
  EXPECT_FALSE(seen.unchanged(document));
  seen.forget();
  // After forget, the next look counts as a first look.
  EXPECT_FALSE(seen.unchanged(document));
}

}  // namespace
}  // namespace settings::lib
