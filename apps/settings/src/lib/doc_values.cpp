/*
 * Thin helpers over the state document: the readers pass straight through to the document's own
 * typed reads, and every writer targets the root and discards the put's result.
 * put_doc_text_if_changed compares before writing so a repeated value makes no edit, take_doc
 * swaps a pending document out, DocumentSeen tracks the actor and edit count between calls, and
 * take_doc_flag consumes a one-shot boolean by overwriting it with false.
 */
#include "lib/doc_values.h"

#include <utility>

namespace settings::lib {

namespace doc = kalu_ui::doc;

std::optional<doc::Value> get_doc_value(const doc::Document& document, const doc::ObjId& obj,
                                        std::string_view key) {
  return document.get(obj, key);
}

std::optional<std::string> read_doc_text(const doc::Document& document, const doc::ObjId& obj,
                                         std::string_view key) {
  return document.read_text(obj, key);
}

std::optional<std::string> read_doc_str(const doc::Document& document, const doc::ObjId& obj,
                                        std::string_view key) {
  return document.read_str(obj, key);
}

std::optional<double> read_doc_f64(const doc::Document& document, const doc::ObjId& obj,
                                   std::string_view key) {
  return document.read_f64(obj, key);
}

std::optional<bool> read_doc_bool(const doc::Document& document, const doc::ObjId& obj,
                                  std::string_view key) {
  return document.read_bool(obj, key);
}

// The put's result is dropped, so a refused put leaves the key holding its previous value and the
// caller is not told.
void put_doc_value(doc::Document& document, std::string_view key, doc::Scalar value) {
  (void)document.put(doc::kRoot, key, std::move(value));
}

void put_doc_text(doc::Document& document, std::string_view key, std::string_view text) {
  put_doc_value(document, key, doc::Scalar(std::string(text)));
}

void put_doc_text_if_changed(doc::Document& document, std::string_view key, std::string_view text) {
  // An empty optional or a non-text value compares unequal to the text, so a missing key is always
  // written.
  if (read_doc_text(document, doc::kRoot, key) == text) return;
  put_doc_text(document, key, text);
}

doc::Document take_doc(doc::Document& pending) { return std::exchange(pending, doc::Document()); }

bool DocumentSeen::unchanged(const doc::Document& document) {
  // Actor and edit count together stand for one document state: another actor or any further edit
  // gives a different pair.
  const std::pair<doc::ActorId, std::uint64_t> now{document.actor(), document.edits()};
  // On the first call seen_ is empty, so the answer is false and the scan runs.
  const bool same = seen_ == now;
  // Noted before returning, so the next call compares against this call's state, not an older one.
  seen_ = now;
  return same;
}

bool take_doc_flag(doc::Document& document, std::string_view key) {
  // A missing key, a non-boolean value and false all fail this test and leave the document
  // untouched.
  if (document.read_bool(doc::kRoot, key) != true) return false;
  put_doc_value(document, key, doc::Scalar(false));
  return true;
}

}  // namespace settings::lib
