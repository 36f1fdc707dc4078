#pragma once

// Every port of the firmware upgrade in one recorder, over a fake clock: the
// dialog's timers fire when the test advances time, pauses move the clock
// without firing anything, and datagrams that a simulated switch answers with
// are posted and delivered at the next advance (never from inside a send,
// where the transfer holds its lock). The sleeper moves the same clock, so a
// worker's run() plays a whole upgrade without real waiting.

#include "firmware/firmware_interfaces.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace corvane::test {

struct SentDatagram {
    TftpSocketId socket = kNoTftpSocket; // kNoTftpSocket for a write request
    uint32_t address = 0;
    uint16_t port = 0;
    std::vector<uint8_t> bytes;
    int64_t atMs = 0;
};

enum class LinkKind { Unicast, Broadcast, Multicast, SearchStep };

struct LinkSend {
    LinkKind kind = LinkKind::Unicast;
    uint32_t address = 0;
    std::vector<uint8_t> bytes;
    std::string label;
    int64_t atMs = 0;
};

class FakeFirmwarePorts : public TftpNetwork,
                          public DialogThread,
                          public UpgradeView,
                          public ManagementLink,
                          public FirmwareLog {
public:
    // Clock and timers.
    int64_t now() const { return now_; }
    // Delivers posted events, then fires the timers that fall due, in order.
    void advance(int64_t ms);
    void post(std::function<void()> event) { posted_.push_back(std::move(event)); }
    bool timerRunning(FirmwareTimer timer) const;
    int timerPeriod(FirmwareTimer timer) const;
    std::function<void(FirmwareTimer)> onTimer;

    void startTimer(FirmwareTimer timer, int periodMs) override;
    void stopTimer(FirmwareTimer timer) override;
    void pause(int ms) override;
    int64_t nowMs() const override { return now_; }
    std::vector<int> pauses;
    std::vector<std::pair<FirmwareTimer, int>> timerStarts; // with their periods

    // TFTP network.
    int sendTftpPacket(uint32_t address, uint16_t port, std::span<const uint8_t> bytes) override;
    int sendOnSocket(TftpSocketId socket, uint32_t address, uint16_t port,
                     std::span<const uint8_t> bytes) override;
    bool armTftpNotifications() override;
    std::vector<SentDatagram> requests;
    std::vector<SentDatagram> blocks;
    int requestResult = 0;
    int blockResult = 0;
    int arms = 0;
    std::function<void(const SentDatagram&)> onTftpSend;

    // View.
    void setProgressText(std::string_view text) override;
    void showWait(UpgradeWait wait, int seconds) override;
    void setStateCell(int row, std::string_view text) override;
    void setVersionCell(int row, std::string_view text) override;
    void setRowBlack(int row) override;
    void selectRow(int row) override;
    void setUpgradeControlsEnabled(bool enabled) override;
    void postRearm() override;
    std::vector<std::string> progress;
    std::vector<std::pair<UpgradeWait, int>> waits;
    std::map<int, std::vector<std::string>> stateCells; // every text a row's State cell got
    std::map<int, std::string> versionCells;
    std::set<int> blackRows;
    std::vector<bool> controlsEnabled;
    int rearms = 0;

    // Management link.
    uint32_t protocolId() const override { return protocol; }
    uint16_t setSequence() const override { return sequence; }
    int sendUnicast(uint32_t address, std::span<uint8_t> datagram, std::string_view label) override;
    int sendBroadcast(std::span<uint8_t> datagram, std::string_view label) override;
    int sendMulticast(std::span<uint8_t> datagram, std::string_view label) override;
    void loadSearchRequest(std::span<const uint8_t> request) override;
    int searchStep() override;
    void createNeighbourEntries(uint32_t address, const uint8_t (&mac)[6]) override;
    void deleteNeighbourEntries(uint32_t address) override;
    uint32_t protocol = 0x01945AE0;
    uint16_t sequence = 7;
    int unicastResult = 0;
    int broadcastResult = 0;
    int multicastResult = 0;
    std::vector<LinkSend> linkSends;
    std::vector<uint8_t> searchRequest;
    std::vector<std::string> neighbourOps; // "delete a.b.c.d", "create a.b.c.d xx:..."
    std::function<void(const LinkSend&)> onLinkSend;

    // Event log.
    void logFirmwareEvent(std::string_view addressText, std::string_view text) override;
    std::vector<std::string> logLines; // "address|text"

private:
    struct Timer {
        int periodMs = 0;
        int64_t due = 0;
        bool running = false;
    };
    int recordLink(LinkKind kind, uint32_t address, std::span<const uint8_t> bytes,
                   std::string_view label, int result);
    void drainPosted();

    int64_t now_ = 0;
    std::map<FirmwareTimer, Timer> timers_;
    std::deque<std::function<void()>> posted_;
};

// Worker pauses on the fake clock: each sleep advances it (running the
// dialog side) unless a stop was requested.
class FakeSleeper : public WorkerSleeper {
public:
    explicit FakeSleeper(FakeFirmwarePorts& ports) : ports_(ports) {}
    bool sleepFor(int ms) override;
    void requestStop() override { stop_ = true; }
    void clearStop() override { stop_ = false; }
    std::vector<int> sleeps;
    std::function<void(int)> onSleep; // after the clock moved

private:
    FakeFirmwarePorts& ports_;
    bool stop_ = false;
};

std::string dotted(uint32_t hostOrderAddress);

} // namespace corvane::test
