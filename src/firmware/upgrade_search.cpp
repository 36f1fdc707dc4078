#include "firmware/upgrade_search.h"

#include "protocol/codec.h"

#include <cstdio>

namespace corvane {

namespace {

constexpr const char* kSearchLabel = "search_Device";

} // namespace

std::string waitText(UpgradeWait wait, int secondsLeft) {
    const char* format = nullptr;
    switch (wait) {
    case UpgradeWait::Restarting:
        format = "Restarting... %d s";
        break;
    case UpgradeWait::Searching:
        format = "Searching... %d s";
        break;
    case UpgradeWait::None:
        return {};
    }
    // The longest text has 26 characters, 14 before the number, ten digits and 2 after, so 32
    // bytes hold it.
    char text[32];
    std::snprintf(text, sizeof text, format, secondsLeft < 0 ? 0 : secondsLeft);
    return text;
}

UpgradeSearch::UpgradeSearch(UpgradeSession& session, ManagementLink& link, DialogThread& thread,
                             UpgradeView* view)
        : session_(session), link_(link), thread_(thread), view_(view) {}

void UpgradeSearch::onRebootWaitTimer() {
    thread_.stopTimer(FirmwareTimer::RebootWaitTimer);
    uint8_t request[kDatagramMax] = {};
    int length = buildPlainHeader(request, cmd::Discovery, link_.protocolId());
    link_.loadSearchRequest({request, static_cast<size_t>(length)});
    session_.found.store(false);
    otherVersion_.clear();
    searchCount_ = 0; // a search stopped by a failure may have left a count
    showWait(UpgradeWait::Searching, session_.totalWait.load() - session_.initialWait.load());
    thread_.startTimer(FirmwareTimer::SearchTimer, kSearchPeriodMs);
}

void UpgradeSearch::onSearchTick() {
    ++searchCount_;
    noteSendFailure(link_.searchStep());
    uint8_t poll[kDatagramMax] = {};
    int length = buildPlainHeader(poll, cmd::Poll, link_.protocolId());
    noteSendFailure(link_.sendUnicast(session_.targetAddress.load(),
                                      {poll, static_cast<size_t>(length)}, kSearchLabel));
    // ">=" rather than "==": overrides with a total wait at or below the
    // initial wait would otherwise never end the search.
    bool found = session_.found.load() && expectedVersionReported();
    int ticks = session_.totalWait.load() - session_.initialWait.load();
    if (!found && searchCount_ < ticks) {
        return;
    }
    thread_.stopTimer(FirmwareTimer::SearchTimer);
    searchCount_ = 0;
    showWait(UpgradeWait::None, 0);
    if (found) {
        session_.setStatus(UpgradeStatus::Succeeded);
    } else if (!otherVersion_.empty()) {
        session_.fail("Version " + session_.expectVersion + " not reported (found " +
                      otherVersion_ + ")");
    } else {
        session_.fail("Time out");
    }
}

// A switch may still answer with its old version before it restarts, so an
// answer without the expected version keeps the search going until the
// total wait ends; the last version heard then names the failure.
bool UpgradeSearch::expectedVersionReported() {
    if (session_.expectVersion.empty()) {
        return true;
    }
    const std::string version = session_.reportedVersion();
    if (version == session_.expectVersion) {
        return true;
    }
    otherVersion_ = version.empty() ? std::string("no version") : version;
    session_.found.store(false);
    return false;
}

void UpgradeSearch::stop() {
    thread_.stopTimer(FirmwareTimer::SearchTimer);
    searchCount_ = 0;
    showWait(UpgradeWait::None, 0);
}

void UpgradeSearch::showWait(UpgradeWait wait, int seconds) {
    if (view_ != nullptr) {
        view_->showWait(wait, seconds);
    }
}

void UpgradeSearch::noteSendFailure(int result) {
    // Only the reason is stored; the status stays Running, so a failed send does not end the
    // search.
    if (result == -1) {
        session_.setFailureReason("Please make sure your computer has an IP address.");
    }
}

} // namespace corvane
