#pragma once

// The paste rule of the address fields: a paste is let through only when the
// clipboard text can begin one octet of an IPv4 address. The field's own
// three-character limit cuts whatever the paste brings beyond its free space,
// so "2555" pastes as "255" and "0255" as "025".

#include <optional>
#include <string_view>

namespace corvane {

// clipboardText: the clipboard as text, or nullopt when the clipboard could
// not be read — the paste then goes ahead unfiltered, as the field would do
// without the rule. An empty text passes (and pastes nothing).
bool pasteAllowed(std::optional<std::u16string_view> clipboardText);

} // namespace corvane
