#pragma once

// The wait while a switch restarts after its transfer, and the search for it
// afterwards: RebootWaitTimer (initial wait) and SearchTimer (1 s), both on
// the dialog's thread.

#include "firmware/firmware_interfaces.h"
#include "firmware/upgrade_session.h"

namespace corvane {

class UpgradeSearch {
public:
    UpgradeSearch(UpgradeSession& session, ManagementLink& link, DialogThread& thread);

    void onRebootWaitTimer();
    // One search by broadcast and multicast (the main window's search step)
    // and one unicast poll of the target; ends the attempt when the switch
    // answered or the total wait has passed.
    void onSearchTick();
    // Cancel: the next run counts from zero.
    void stop();

    int searchCount() const { return searchCount_; }

private:
    void noteSendFailure(int result);

    UpgradeSession& session_;
    ManagementLink& link_;
    DialogThread& thread_;
    int searchCount_ = 0; // only touched on the dialog's thread
};

} // namespace corvane
