#pragma once

// The receive path's view of a running upgrade, over its session: replies of
// the switch being upgraded set trigger acknowledged and found, and a
// password or parameter error ends the attempt.

#include "protocol/receive_path.h"

namespace corvane {

class UpgradeSession;

class FirmwareHooks : public UpgradeHooks {
public:
    explicit FirmwareHooks(UpgradeSession& session) : session_(session) {}

    bool isTarget(std::string_view macText) const override;
    void triggerAcknowledged() override;
    void found(std::string_view reportedVersion) override;
    void failAttempt(const char* reason) override;

private:
    UpgradeSession& session_;
};

} // namespace corvane
