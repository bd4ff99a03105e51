#pragma once

// Control values in the state document. Pages keep each control's value at
// the document's root under its control id ("display.brightness"); a pane's
// `sync` reads them back every frame, and so do the action argument readers.
//
// Each reader answers a value of exactly one kind or nothing: there is no
// conversion between kinds (the integer 1 is not the float 1.0, the string
// "true" is not a boolean), and a missing key, a value of another kind or an
// object that is not a map all count as nothing. Readers never write and
// never fail. The boolean and float readers do not allocate.
//
// The writers show a value under its control id. Writing the value a key
// already holds is no edit, so a pane may write its model's values on every
// frame and a quiet frame changes nothing in the document.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kalu_ui/document.h"

namespace settings::lib {

// Whether the state document is the one a scan last looked at, with no edit
// since: a pane that keeps a key or a flag for each row of a long list looks
// at them again only after an edit (a press, a switch), not every frame.
class DocumentSeen {
 public:
  // True when `document` is the one last seen and unedited since; notes it.
  bool unchanged(const kalu_ui::doc::Document& document);
  // The next look scans, whatever the document holds (the rows changed).
  void forget() { seen_.reset(); }

 private:
  std::optional<std::pair<kalu_ui::doc::ActorId, std::uint64_t>> seen_;
};

// Whatever the key holds (a scalar, or an object named by its id), read from
// the document's current state.
std::optional<kalu_ui::doc::Value> get_doc_value(const kalu_ui::doc::Document& document,
                                                 const kalu_ui::doc::ObjId& obj,
                                                 std::string_view key);

// A text object's whole text, or a string scalar.
std::optional<std::string> read_doc_text(const kalu_ui::doc::Document& document,
                                         const kalu_ui::doc::ObjId& obj, std::string_view key);
// A string scalar only: a text object gives nothing.
std::optional<std::string> read_doc_str(const kalu_ui::doc::Document& document,
                                        const kalu_ui::doc::ObjId& obj, std::string_view key);
// A 64-bit float scalar only: integers give nothing.
std::optional<double> read_doc_f64(const kalu_ui::doc::Document& document,
                                   const kalu_ui::doc::ObjId& obj, std::string_view key);
// A boolean scalar only.
std::optional<bool> read_doc_bool(const kalu_ui::doc::Document& document,
                                  const kalu_ui::doc::ObjId& obj, std::string_view key);

// Writes a control's value under its id at the document's root, a boolean
// switch's as well as a number's. A scalar put at the root is not refused;
// were it, the control would keep showing its last value, which is all a
// caller could do about it.
void put_doc_value(kalu_ui::doc::Document& document, std::string_view key,
                   kalu_ui::doc::Scalar value);
// The same for a text, stored as a string scalar.
void put_doc_text(kalu_ui::doc::Document& document, std::string_view key, std::string_view text);
// As put_doc_text, unless the key already holds that text: the document is
// left unchanged and nothing is repainted.
void put_doc_text_if_changed(kalu_ui::doc::Document& document, std::string_view key,
                             std::string_view text);

// Takes a pane's pending document out, leaving a new empty document in its
// place; the pane puts it back at the end of its `sync`.
kalu_ui::doc::Document take_doc(kalu_ui::doc::Document& pending);

// The one-shot trigger a button leaves under its key (lib/flag_button.h): a
// pressed button writes true there; the pane's next `sync` takes the flag and
// runs its handler once; an operation for the same pane never sets it, but
// reaches that handler through the pane's apply (operations/link.h). When
// `key` holds the boolean true: writes false there and answers true.
// Otherwise answers false and writes nothing.
bool take_doc_flag(kalu_ui::doc::Document& document, std::string_view key);

}  // namespace settings::lib
