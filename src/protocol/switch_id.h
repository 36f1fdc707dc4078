#pragma once

// How every operation names a switch: by its MAC text and the list it is in,
// never by a slot or a row, since slots move whenever a list is compacted (a
// Discovery press, the firmware upgrade's search step, a deletion) and rows
// are only what the window shows. A Monitor List switch added by address
// has no MAC text until it first answers; its IP text names it until then.

#include <string>

namespace corvane {

enum class CurrentList : int {
    Discovery = 0,
    Monitor = 1,
};

struct SwitchId {
    std::string mac; // 12 lowercase hexadecimal digits, or empty (see above)
    std::string ip;  // dotted decimal; used only while mac is empty
    CurrentList list = CurrentList::Discovery;

    bool operator==(const SwitchId&) const = default;
};

} // namespace corvane
