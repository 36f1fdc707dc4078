#include "firmware/engine/firmware_hooks.h"

#include "firmware/upgrade_session.h"

#include <string>

namespace corvane {

// The target MAC is empty until the first trigger and while a new one is
// being prepared, so no reply matches then.
bool FirmwareHooks::isTarget(std::string_view macText) const {
    const std::string target = session_.targetMac();
    return !target.empty() && macText == target;
}

void FirmwareHooks::triggerAcknowledged() {
    session_.noteTriggerReply(session_.targetMac());
}

void FirmwareHooks::found(std::string_view reportedVersion) {
    session_.noteSearchReply(session_.targetMac(), reportedVersion);
}

void FirmwareHooks::failAttempt(const char* reason) {
    session_.rejectAttempt(reason);
}

} // namespace corvane
