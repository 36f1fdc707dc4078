#pragma once

// The rules of the upgrade dialog that need no widget: Browse's path rule,
// Upgrade's checks, the MAC cell, the trigger request, and the steps of
// Cancel and Close. The dialog gathers its fields and calls these.

#include "firmware/firmware_interfaces.h"
#include "firmware/upgrade_session.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

class Operator;
class TftpTransfer;
class UpgradeSearch;
class UpgradeWorker;

inline constexpr std::string_view kFirmwareFileFilter =
        "hex File (*.hex)|*.hex|binray File (*.bin)|*.bin|All file (*.*)|*.*||";
inline constexpr std::string_view kFirmwareDefaultFileName = "*.hex"; // also the default extension
inline constexpr size_t kBrowsePathMax = 512;
inline constexpr size_t kPathFieldMax = 511;
inline constexpr size_t kPasswordMax = 20;
inline constexpr std::string_view kTriggerLabel = "Firmware_Upgrade";

// Browse: chosen is the file dialog's path, empty when it was cancelled.
// Returns 0 with rememberedPath (UTF-8) replaced, which is also the new text of
// the path field; -1 after the message, with nothing changed.
int applyBrowsedPath(std::u16string_view chosen, std::string& rememberedPath, Operator& op);

// Upgrade's checks, in order, each stopping with one message and -1: the file
// must be read (it is read whole, once, for every switch of the run; a file
// too large for the 16-bit block numbers has a message of its own), its path
// must fit the write request, the password must be 1 to 20 characters. On 0
// the session holds path, image, password, row counts and current index 0,
// and the caller arms the notifications and starts the worker. pathField is
// the path's own bytes (UTF-8), cut to 511 bytes; only the write request's
// file name is converted to the ANSI code page. A file that cannot be used
// keeps the message "Firmware file does not find" and says why in reason
// (for the status line and standard error).
struct UpgradeCheck {
    int result = 0;
    std::string reason; // the file's problem; empty for the other refusals
};
UpgradeCheck prepareUpgrade(UpgradeSession& session, std::string_view pathField,
                            std::u16string_view passwordField, std::string& rememberedPath,
                            Operator& op);

// The MAC Address cell (12 hexadecimal digits) in the form xx-xx-xx-xx-xx-xx,
// parsed into 6 bytes. Any other text gives -1 and an all-zero MAC.
int macCellToBytes(std::string_view cell, uint8_t (&mac)[6]);

// The trigger: request header with command 10, the switch's MAC and the set
// sequence number, then TLV 9 with the password. out holds kDatagramMax
// bytes. Returns the datagram's length, or -1.
int buildTriggerRequest(uint8_t* out, const UpgradeTarget& target, std::string_view password,
                        uint32_t protocolId, uint16_t sequence);

// Cancel and Close (also a closed minimised bar): stop the worker without
// waiting for its switch, tell the server of a transfer under way that it
// ends, remove the neighbour entry of every row, stop the retry and search
// timers. worker may be null when none was started.
void endUpgrade(UpgradeWorker* worker, TftpTransfer& transfer, const UpgradeSession& session,
                UpgradeSearch& search, ManagementLink& link, DialogThread& thread);

// The four timers of an attempt, stopped when it fails or the next begins: a
// reboot wait or search left running would end the next attempt with the
// outcome of this one.
void stopAttemptTimers(DialogThread& thread);

// The dialog thread's timer event, to its handler.
void onFirmwareTimer(FirmwareTimer timer, TftpTransfer& transfer, UpgradeSearch& search);

} // namespace corvane
