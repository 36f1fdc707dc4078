#include "firmware/engine/firmware_hooks.h"

#include "firmware/upgrade_session.h"

#include <string>

namespace corvane {

// A target MAC is empty until the first trigger and while a new one is
// being prepared, so no reply matches then.
UpgradeSession* FirmwareHooks::laneOf(std::string_view macText) const {
    for (UpgradeSession* s : sessions_) {
        const std::string target = s->targetMac();
        if (!target.empty() && macText == target) {
            return s;
        }
    }
    return nullptr;
}

bool FirmwareHooks::isTarget(std::string_view macText) const {
    return laneOf(macText) != nullptr;
}

void FirmwareHooks::triggerAcknowledged(std::string_view macText) {
    if (UpgradeSession* s = laneOf(macText)) {
        s->noteTriggerReply(macText);
    }
}

void FirmwareHooks::found(std::string_view macText, std::string_view reportedVersion) {
    if (UpgradeSession* s = laneOf(macText)) {
        s->noteSearchReply(macText, reportedVersion);
    }
}

void FirmwareHooks::failAttempt(std::string_view macText, const char* reason) {
    UpgradeSession* s = sessions_.size() == 1 ? sessions_.front() : laneOf(macText);
    if (s != nullptr) {
        s->rejectAttempt(reason);
    }
}

} // namespace corvane
