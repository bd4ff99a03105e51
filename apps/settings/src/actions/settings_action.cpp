/*
 * Validates a set-setting, applies it to the state document, and wires it into the action
 * framework. SettingsActionHandler decodes a payload into a TypedSettingsAction that carries the
 * handler's keeper. Its apply calls apply_setting, which checks the key and the value's kind with
 * setting_accepts and lets the keeper store the preference. apply_setting then writes either the
 * keeper's text or the given value under the key at the document's root, skipping a value already
 * held. The kept text is remembered for said(), and a refusal is noted as a refused edit; the
 * remaining functions build the invocation and the context of a dispatch.
 */
#include "actions/settings_action.h"

#include <fmt/format.h>

#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>
#include <variant>

#include "actions/invocations.h"
#include "codec/parser.h"
#include "codec/writer.h"
#include "lib/overloaded.h"
#include "lib/stored_notices.h"
#include "vocabulary/preference_keys.h"
#include "vocabulary/shortcut_keys.h"

namespace settings::actions {

namespace doc = kalu_ui::doc;
using operations::SettingsAction;
using operations::SettingValue;

namespace {

using preferences::kDefaultAppsPrefix;
using preferences::Kind;
using preferences::kNotificationAppPrefix;

// Int and Float never pass: a Bool kind wants a Bool, and every other kind wants a Text of 1 to
// kMaxSettingTextBytes bytes, so "" and a 1025-byte text are refused.
bool takes(Kind kind, const SettingValue& value) {
  if (kind == Kind::kBool) return std::holds_alternative<SettingValue::Bool>(value);
  const auto* text = std::get_if<SettingValue::Text>(&value);
  return text != nullptr && !text->value.empty() && text->value.size() <= kMaxSettingTextBytes;
}

// The control values that a page derives from a setting ("<key>.edit" for the
// widget's own value, "<key>.error" for its failure flag) belong to the page,
// never to an action.
bool is_edit_or_error(std::string_view key) {
  // Only the last dot-separated part counts: "appearance.theme.edit" is a page's key,
  // "appearance.editor" is not.
  const std::size_t dot = key.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view last = key.substr(dot + 1);
  return last == "edit" || last == "error";
}

// Allows ASCII letters, digits, "-", "." and "_" only; any other byte, such as a space or a
// non-ASCII byte, refuses the key.
bool is_app_id_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

// "notifications.app.<application id>.<field>": the id is everything up to
// the last dot, so ids with dots ("mail.client") are fine.
bool notification_app_key_accepts(std::string_view key, const SettingValue& value) {
  if (!key.starts_with(kNotificationAppPrefix)) return false;
  const std::string_view rest = key.substr(kNotificationAppPrefix.size());
  const std::size_t dot = rest.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view app_id = rest.substr(0, dot);
  const std::string_view field = rest.substr(dot + 1);
  // An empty id or one longer than kMaxNotificationAppIdBytes is refused before its bytes are
  // checked.
  if (app_id.empty() || app_id.size() > kMaxNotificationAppIdBytes) return false;
  for (char c : app_id) {
    if (!is_app_id_byte(c)) return false;
  }
  // "mute" takes a text and the six flags take a bool; any other field is refused.
  if (field == "mute") return takes(Kind::kText, value);
  for (std::string_view flag :
       {"banners", "previews", "sounds", "badges", "priority", "priority_contacts"}) {
    if (field == flag) return takes(Kind::kBool, value);
  }
  return false;
}

}  // namespace

bool setting_accepts(std::string_view key, const SettingValue& value) {
  // The app-rule answer is computed first but used only last. A fixed row decides by its own kind
  // alone, and a shortcut or default-application key needs a text unless it ends in .edit or
  // .error.
  const bool app_rule = notification_app_key_accepts(key, value);
  if (const preferences::Row* row = preferences::fixed_row(key)) return takes(row->kind, value);
  if (!is_edit_or_error(key) &&
      (panes::keyboard_shortcuts::is_shortcut_key(key) || key.starts_with(kDefaultAppsPrefix))) {
    return takes(Kind::kText, value);
  }
  return app_rule;
}

namespace {

// True when the key already holds this very scalar; then nothing is written,
// so a repeated action leaves the document's heads alone.
bool already_holds(const doc::Document& document, std::string_view key, const SettingValue& value) {
  // A Bool is compared with read_bool's answer; otherwise the value is read as a Text, which
  // setting_accepts has ensured by this point.
  if (const auto* flag = std::get_if<SettingValue::Bool>(&value)) {
    return document.read_bool(doc::kRoot, key) == flag->value;
  }
  // Only a stored string scalar equal to the text counts, so a key holding a bool or a number is
  // overwritten with the text.
  const auto current = document.get(doc::kRoot, key);
  if (!current) return false;
  const auto* scalar = std::get_if<doc::Scalar>(&*current);
  const auto* text = scalar ? std::get_if<std::string>(scalar) : nullptr;
  return text != nullptr && *text == std::get<SettingValue::Text>(value).value;
}

std::string debug_float(double value) {
  // NaN and the infinities get fixed spellings; finite values go through the codec's float writer.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  std::string text;
  codec::append_float(text, value);
  return text;
}

}  // namespace

kalu_ui::Status apply_setting(const SettingsAction& action, doc::Document& document,
                              const SettingKeeper& keeper) {
  // setting_accepts runs before the keeper, so a malformed key or value reaches no store.
  const auto& set = std::get<SettingsAction::SetSetting>(action);
  if (!setting_accepts(set.key, set.value)) {
    return kalu_ui::fail(
        fmt::format("settings target is stale, unknown, or has an invalid value: {}", set.key));
  }
  if (keeper) {
    // A keeper refusal returns with the document unchanged, since nothing has been put yet.
    auto kept = keeper(action);
    if (!kept) return kalu_ui::fail(std::move(kept.error()));
    // When the keeper kept its own text, that text is what is compared and written: "super+k" kept
    // as "Super+K" puts "Super+K" under the key.
    if (kept->text) {
      const SettingValue as_kept = SettingValue::Text{*kept->text};
      if (already_holds(document, set.key, as_kept)) return {};
      return document.put(doc::kRoot, set.key, doc::Scalar(std::move(*kept->text)));
    }
  }
  // Without a keeper, or with one that kept no text, the given value is written as a bool or a
  // text scalar.
  if (already_holds(document, set.key, set.value)) return {};
  if (const auto* flag = std::get_if<SettingValue::Bool>(&set.value)) {
    return document.put(doc::kRoot, set.key, doc::Scalar(flag->value));
  }
  return document.put(doc::kRoot, set.key,
                      doc::Scalar(std::get<SettingValue::Text>(set.value).value));
}

std::string TypedSettingsAction::debug_text() const {
  const auto& set = std::get<SettingsAction::SetSetting>(action_);
  const std::string value = std::visit(
      lib::Overloaded{
          [](const SettingValue::Bool& v) -> std::string {
            return v.value ? "Bool(true)" : "Bool(false)";
          },
          [](const SettingValue::Int& v) -> std::string { return fmt::format("Int({})", v.value); },
          [](const SettingValue::Float& v) -> std::string {
            return fmt::format("Float({})", debug_float(v.value));
          },
          [](const auto& v) -> std::string {
            return fmt::format("Text({})", codec::debug_quoted(v.value));
          },
      },
      static_cast<const SettingValue::variant&>(set.value));
  return fmt::format("SetSetting {{ key: {}, value: {} }}", codec::debug_quoted(set.key), value);
}

kalu_ui::Status TypedSettingsAction::apply(doc::Document& document) const {
  // Cleared first, so said() after a refused or text-less apply does not report an earlier apply's
  // text.
  kept_text_.reset();
  SettingKeeper keeper;
  if (keeper_) {
    // The wrapper captures this and records the kept text; it is used only during the
    // apply_setting call below.
    keeper = [this](const SettingsAction& action) {
      auto kept = keeper_(action);
      if (kept) kept_text_ = kept->text;
      return kept;
    };
  }
  kalu_ui::Status applied = apply_setting(action_, document, keeper);
  // The preference page shown puts the edit back with why, in the next frame.
  if (!applied) lib::note_refused_edit(fmt::format("Not saved: {}", applied.error()));
  return applied;
}

std::string TypedSettingsAction::said() const {
  const auto& set = std::get<SettingsAction::SetSetting>(action_);
  if (kept_text_) return fmt::format("{} set to {}.", set.key, *kept_text_);
  const std::string value = std::visit(
      lib::Overloaded{
          [](const SettingValue::Bool& v) -> std::string { return v.value ? "on" : "off"; },
          [](const SettingValue::Text& v) -> std::string { return v.value; },
          [](const auto& v) -> std::string { return fmt::format("{}", v.value); },
      },
      static_cast<const SettingValue::variant&>(set.value));
  return fmt::format("{} set to {}.", set.key, value);
}

std::string TypedSettingsAction::payload_json() const { return operations::write_record(action_); }

kalu_actions::ActionResult<std::unique_ptr<kalu_actions::TypedAction>>
SettingsActionHandler::decode(std::span<const std::uint8_t> payload) const {
  // Each decoded action gets a copy of the handler's keeper, so every apply from this handler
  // stores through it.
  auto action = operations::read_record<SettingsAction>(payload);
  if (!action) {
    return std::unexpected(
        kalu_actions::ActionError::invalid_payload(namespace_id_, std::move(action.error())));
  }
  return std::make_unique<TypedSettingsAction>(std::move(*action), keeper_);
}

void register_action_handler(kalu_actions::ActionRegistry& registry, std::string_view namespace_id,
                             SettingKeeper keeper) {
  registry.insert(std::string(namespace_id), std::make_shared<SettingsActionHandler>(
                                                 std::string(namespace_id), std::move(keeper)));
}

void register_settings_action_handler(kalu_actions::ActionRegistry& registry) {
  register_action_handler(registry, kSettingsActionNamespace, &store_setting);
}

// Ties the namespace string to the one the record type is dispatched under, checked at compile
// time.
static_assert(kSettingsActionNamespace == kOperationActionId<SettingsAction>,
              "a set-setting record is dispatched to the namespace that reads it");

kalu_actions::EncodedAction settings_action_invocation(const SettingsAction& action) {
  return operation_invocation(action);
}

kalu_actions::ActionContext settings_action_context(std::string_view app_id,
                                                    std::string_view app_title,
                                                    const SettingsAction& action) {
  kalu_actions::ActionContext context;
  const nlohmann::ordered_json tree = operations::to_tree(action);
  // A record written as a bare string, or as an object with one key, is labelled after that name
  // by humanize_identifier; any other shape gets "Update".
  if (tree.is_string()) {
    context.label = kalu_actions::humanize_identifier(tree.get_ref<const std::string&>());
  } else if (tree.is_object() && tree.size() == 1) {
    context.label = kalu_actions::humanize_identifier(tree.begin().key());
  } else {
    context.label = "Update";
  }
  context.application = {std::string(app_id), std::string(app_title)};
  return context;
}

}  // namespace settings::actions
