/*
 * Records what the firmware upgrade sends, shows and logs, on a simulated clock. Each send is
 * stored first and then shown to an optional hook, through which a test can play the switch by
 * posting replies. Posted events and timers run only inside advance(), which FakeSleeper calls for
 * its sleeps, so one thread can play both worker and dialog.
 */
#include "fake_firmware_interfaces.h"

#include <cstdio>

namespace corvane::test {

std::string dotted(uint32_t a) {
    char text[20];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", (a >> 24) & 0xFFu, (a >> 16) & 0xFFu,
                  (a >> 8) & 0xFFu, a & 0xFFu);
    return text;
}

void FakeFirmwarePorts::drainPosted() {
    while (!posted_.empty()) {
        // The event leaves the queue before it runs, so it may post further events; the loop
        // delivers those in the same drain.
        auto event = std::move(posted_.front());
        posted_.pop_front();
        event();
    }
}

void FakeFirmwarePorts::advance(int64_t ms) {
    const int64_t target = now_ + ms;
    for (;;) {
        drainPosted();
        Timer* next = nullptr;
        FirmwareTimer nextId{};
        for (auto& [id, t] : timers_) {
            // On equal due times the strict comparison keeps the first id in map order.
            if (t.running && t.due <= target && (!next || t.due < next->due)) {
                next = &t;
                nextId = id;
            }
        }
        if (!next) {
            break;
        }
        // A timer that fell due during a pause fires once, late.
        now_ = next->due > now_ ? next->due : now_;
        // Rearmed before the callback, so that a stop or restart made there is not overwritten.
        // With a 1000 ms timer started at 0 and a pause of 2500, advance(0) fires it once at 2500
        // and makes it due again at 3500.
        next->due = now_ + next->periodMs;
        if (onTimer) {
            onTimer(nextId);
        }
    }
    // A callback may have paused past the target; the clock must not go back.
    now_ = target > now_ ? target : now_;
}

bool FakeFirmwarePorts::timerRunning(FirmwareTimer timer) const {
    auto it = timers_.find(timer);
    return it != timers_.end() && it->second.running;
}

int FakeFirmwarePorts::timerPeriod(FirmwareTimer timer) const {
    auto it = timers_.find(timer);
    return it == timers_.end() ? 0 : it->second.periodMs;
}

void FakeFirmwarePorts::startTimer(FirmwareTimer timer, int periodMs) {
    // Replaces any earlier entry, so restarting a running timer begins its wait anew. The period
    // must be above zero, or advance() would keep finding the timer due.
    timers_[timer] = Timer{periodMs, now_ + periodMs, true};
    timerStarts.emplace_back(timer, periodMs);
}

void FakeFirmwarePorts::stopTimer(FirmwareTimer timer) {
    timers_[timer].running = false;
}

void FakeFirmwarePorts::pause(int ms) {
    pauses.push_back(ms);
    now_ += ms;
}

int FakeFirmwarePorts::sendTftpPacket(uint32_t address, uint16_t port,
                                      std::span<const uint8_t> bytes) {
    requests.push_back({kNoTftpSocket, address, port, {bytes.begin(), bytes.end()}, now_});
    // The hook gets a reference into requests, which a further send from inside it could
    // invalidate. The result is read afterwards, so the hook can still set it for this send.
    if (onTftpSend) {
        onTftpSend(requests.back());
    }
    return requestResult;
}

int FakeFirmwarePorts::sendOnSocket(TftpSocketId socket, uint32_t address, uint16_t port,
                                    std::span<const uint8_t> bytes) {
    blocks.push_back({socket, address, port, {bytes.begin(), bytes.end()}, now_});
    if (onTftpSend) {
        onTftpSend(blocks.back());
    }
    return blockResult;
}

bool FakeFirmwarePorts::armTftpNotifications() {
    ++arms;
    return true;
}

void FakeFirmwarePorts::setProgressText(std::string_view text) {
    progress.emplace_back(text);
}

void FakeFirmwarePorts::showWait(UpgradeWait wait, int seconds) {
    waits.emplace_back(wait, seconds);
}

void FakeFirmwarePorts::setStateCell(int row, std::string_view text) {
    stateCells[row].emplace_back(text);
}

void FakeFirmwarePorts::setVersionCell(int row, std::string_view text) {
    versionCells[row] = text;
}

void FakeFirmwarePorts::setRowBlack(int row) {
    blackRows.insert(row);
}

void FakeFirmwarePorts::selectRow(int) {}

void FakeFirmwarePorts::setUpgradeControlsEnabled(bool enabled) {
    controlsEnabled.push_back(enabled);
}

void FakeFirmwarePorts::postRearm() {
    ++rearms;
}

int FakeFirmwarePorts::recordLink(LinkKind kind, uint32_t address, std::span<const uint8_t> bytes,
                                  std::string_view label, int result) {
    linkSends.push_back({kind, address, {bytes.begin(), bytes.end()}, std::string(label), now_});
    // The result was passed in by value before the hook ran, so a hook that changes unicastResult
    // affects only later sends.
    if (onLinkSend) {
        onLinkSend(linkSends.back());
    }
    return result;
}

int FakeFirmwarePorts::sendUnicast(uint32_t address, std::span<uint8_t> datagram,
                                   std::string_view label) {
    return recordLink(LinkKind::Unicast, address, datagram, label, unicastResult);
}

int FakeFirmwarePorts::sendBroadcast(std::span<uint8_t> datagram, std::string_view label) {
    return recordLink(LinkKind::Broadcast, 0, datagram, label, broadcastResult);
}

int FakeFirmwarePorts::sendMulticast(std::span<uint8_t> datagram, std::string_view label) {
    return recordLink(LinkKind::Multicast, 0, datagram, label, multicastResult);
}

void FakeFirmwarePorts::loadSearchRequest(std::span<const uint8_t> request) {
    searchRequest.assign(request.begin(), request.end());
}

int FakeFirmwarePorts::searchStep() {
    // Repeats the bytes of the last loadSearchRequest() and shares multicastResult with
    // sendMulticast().
    return recordLink(LinkKind::SearchStep, 0, searchRequest, "search_Device", multicastResult);
}

void FakeFirmwarePorts::createNeighbourEntries(uint32_t address, const uint8_t (&mac)[6]) {
    char text[32];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    neighbourOps.push_back("create " + dotted(address) + " " + text);
}

void FakeFirmwarePorts::deleteNeighbourEntries(uint32_t address) {
    neighbourOps.push_back("delete " + dotted(address));
}

void FakeFirmwarePorts::logFirmwareEvent(std::string_view addressText, std::string_view text) {
    logLines.push_back(std::string(addressText) + "|" + std::string(text));
}

bool FakeSleeper::sleepFor(int ms) {
    if (stop_) {
        return false;
    }
    sleeps.push_back(ms);
    ports_.advance(ms);
    if (onSleep) {
        onSleep(ms);
    }
    // A stop may come from a timer, an event or the hook during the sleep; the time has passed,
    // but the worker still learns of it.
    return !stop_;
}

} // namespace corvane::test
