#pragma once

// The wait while a switch restarts after its transfer, and the search for it
// afterwards: RebootWaitTimer (initial wait) and SearchTimer (1 s), both on
// the dialog's thread.

#include "firmware/firmware_interfaces.h"
#include "firmware/upgrade_session.h"

#include <string>

namespace corvane {

// The progress field during a wait: "Restarting... %d s" or
// "Searching... %d s" with the seconds left; empty for None.
std::string waitText(UpgradeWait wait, int secondsLeft);

class UpgradeSearch {
public:
    // view, when given, is told when the search begins and ends.
    UpgradeSearch(UpgradeSession& session, ManagementLink& link, DialogThread& thread,
                  UpgradeView* view = nullptr);

    void onRebootWaitTimer();
    // One search by broadcast and multicast (the main window's search step)
    // and one unicast poll of the target; ends the attempt when the switch
    // answered or the total wait has passed.
    void onSearchTick();
    // Cancel: the next run counts from zero.
    void stop();

private:
    void noteSendFailure(int result);
    bool expectedVersionReported();
    void showWait(UpgradeWait wait, int seconds);

    UpgradeSession& session_;
    ManagementLink& link_;
    DialogThread& thread_;
    UpgradeView* view_;
    int searchCount_ = 0;      // only touched on the dialog's thread
    std::string otherVersion_; // heard instead of the expected one
};

} // namespace corvane
