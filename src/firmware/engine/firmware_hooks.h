#pragma once

// The receive path's view of a running upgrade, over the sessions of its
// lanes (one unless switches are upgraded in parallel): each reply reaches
// the lane whose switch has the reply's MAC. A password or parameter error
// ends that lane's attempt; with one lane it ends the one attempt whatever
// MAC the reply carries, as the one upgrade target has always been the one
// meant.

#include "protocol/receive_path.h"

#include <vector>

namespace corvane {

class UpgradeSession;

class FirmwareHooks : public UpgradeHooks {
public:
    explicit FirmwareHooks(std::vector<UpgradeSession*> sessions)
            : sessions_(std::move(sessions)) {}

    bool isTarget(std::string_view macText) const override;
    void triggerAcknowledged(std::string_view macText) override;
    void found(std::string_view macText, std::string_view reportedVersion) override;
    void failAttempt(std::string_view macText, const char* reason) override;

private:
    UpgradeSession* laneOf(std::string_view macText) const;

    std::vector<UpgradeSession*> sessions_;
};

} // namespace corvane
