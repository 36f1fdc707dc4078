#pragma once

// What the last command left for the dialogs and the receive path, and the
// matching state of outstanding requests. Owned by the engine, used on the
// user-interface thread.

#include "protocol/switch_id.h"

#include <cstdint>

namespace corvane {

// Current command values.
namespace command {
inline constexpr int None = 0;
inline constexpr int DeviceSettings = 1;
inline constexpr int PasswordManager = 2;
inline constexpr int DhcpRefresh = 4;
inline constexpr int WebAccess = 5;
inline constexpr int MultiFirmwareUpgrade = 6;
} // namespace command

// Pending operation values: what a "Password error" reply runs again.
namespace pending {
inline constexpr int None = 0;
inline constexpr int Settings = 1;
inline constexpr int PasswordChange = 2;
inline constexpr int FirmwareUpgrade = 3;
inline constexpr int DhcpRefresh = 4;
} // namespace pending

struct ProtocolState {
    int currentCommand = command::None;
    // The switch the last one-switch command chose, and its list.
    SwitchId currentSwitch;
    int pendingOperation = pending::None;
    // MAC text of the switch of the last set request; cleared by its
    // acknowledgement, never aged.
    char pendingMac[16] = {};
    // One counter for the whole program; requests carry it, and replies with
    // command 4, 11 or 15 that carry the current value advance it.
    uint16_t setSequence = 0;

    void clearPending() { pendingMac[0] = 0; }
};

} // namespace corvane
