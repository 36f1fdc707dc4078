#pragma once

// The main window's protocol side as the upgrade's threads see it: the
// engine's senders, the set sequence number and the search step.
//
// The sequence number and the search step (clearDiscovered changes the rows)
// belong to the GUI thread, so they are asked for there by a queued call.
// The caller waits for the answer only for a bounded time and gives up at
// once when its thread is being stopped: the GUI thread may be waiting to
// join that very thread, and a blocking call would then never return.

#include "firmware/firmware_interfaces.h"

#include <QPointer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace corvane {

class CallQueue;
class FirmwareHost;
class FirmwareThread;

class FirmwareLink : public ManagementLink {
public:
    // Waits ms at most; false when the waiting thread is to stop.
    using WaitSlice = std::function<bool(int ms)>;
    static constexpr int kGuiAnswerBoundMs = 1000;

    // Calls from the firmware thread wait in its stoppable pauses, calls from
    // the worker in the worker's sleeper. Made on the engine's thread.
    FirmwareLink(FirmwareHost& host, FirmwareThread& thread, WorkerSleeper& sleeper);

    uint32_t protocolId() const override;
    // The GUI thread's value; the last one seen when it does not answer in time.
    uint16_t setSequence() const override;
    int sendUnicast(uint32_t hostOrderAddress, std::span<uint8_t> datagram,
                    std::string_view label) override;
    int sendBroadcast(std::span<uint8_t> datagram, std::string_view label) override;
    int sendMulticast(std::span<uint8_t> datagram, std::string_view label) override;
    void loadSearchRequest(std::span<const uint8_t> request) override;
    // 0 when the GUI thread did not answer in time: the senders report their
    // own failures to the upgrade's failure reason anyway.
    int searchStep() override;
    // Links of a parallel run share one search step: it empties the
    // Discovery List and searches the whole network, so one a second
    // serves every switch being searched for (each lane's own poll goes to
    // its switch anyway). A step within a second of another is left out.
    void shareSearchStep(std::atomic<int64_t>* lastStepMs) { lastSearchStep_ = lastStepMs; }
    void createNeighbourEntries(uint32_t hostOrderAddress, const uint8_t (&mac)[6]) override;
    void deleteNeighbourEntries(uint32_t hostOrderAddress) override;

    ~FirmwareLink() override;
    FirmwareLink(const FirmwareLink&) = delete;
    FirmwareLink& operator=(const FirmwareLink&) = delete;

    // Runs fn on the engine's thread (at once when called there) and waits
    // for its result at most boundMs, in slices of wait; fallback otherwise.
    int callOnHostThread(std::function<int()> fn, const WaitSlice& wait, int boundMs,
                         int fallback) const;

private:
    WaitSlice waitOfCaller() const;

    FirmwareHost& host_;
    QPointer<CallQueue> calls_; // a child of the host's receive context
    FirmwareThread& thread_;
    WorkerSleeper& sleeper_;
    mutable std::atomic<int> lastSequence_{0};
    std::atomic<int64_t>* lastSearchStep_ = nullptr;
    std::mutex requestLock_;
    std::vector<uint8_t> searchRequest_;
};

} // namespace corvane
