#include "firmware/engine/firmware_link.h"

#include "base/settings.h"
#include "firmware/engine/firmware_host.h"
#include "firmware/engine/firmware_thread.h"
#include "protocol/engine/call_queue.h"
#include "protocol/protocol_state.h"
#include "protocol/senders.h"

#include <QThread>

#include <arpa/inet.h>

#include <memory>
#include <string>

namespace corvane {

namespace {

constexpr int kWaitSliceMs = 10;
// A little under the search period, so that the next lane's tick finds it due.
constexpr int64_t kSharedSearchStepMs = 900;

// What a queued call leaves for its caller, who may have stopped waiting.
struct Answer {
    std::mutex lock;
    bool done = false;
    int value = 0;
};

} // namespace

FirmwareLink::FirmwareLink(FirmwareHost& host, FirmwareThread& thread, WorkerSleeper& sleeper)
        : host_(host), calls_(new CallQueue(&host.receiveContext())), thread_(thread),
          sleeper_(sleeper) {}

FirmwareLink::~FirmwareLink() {
    if (calls_ != nullptr) {
        calls_->deleteLater(); // after the calls already posted
    }
}

int FirmwareLink::callOnHostThread(std::function<int()> fn, const WaitSlice& wait, int boundMs,
                                   int fallback) const {
    // A call queued from the host's own thread could not run while that thread waited here, so fn
    // runs directly.
    if (QThread::currentThread() == host_.receiveContext().thread()) {
        return fn();
    }
    CallQueue* calls = calls_.data();
    if (calls == nullptr) {
        return fallback;
    }
    // Shared with the queued call, which may still run after the caller has given up; it then
    // writes to an answer nobody reads. Giving up does not cancel fn.
    auto answer = std::make_shared<Answer>();
    calls->post([answer, fn = std::move(fn)] {
        const int value = fn();
        std::lock_guard hold(answer->lock);
        answer->value = value;
        answer->done = true;
    });
    // With a bound of 1000 ms and slices of 10 ms, this looks for the answer at most 100 times,
    // before each wait.
    for (int waited = 0; waited < boundMs; waited += kWaitSliceMs) {
        {
            std::lock_guard hold(answer->lock);
            if (answer->done) {
                return answer->value;
            }
        }
        if (!wait(kWaitSliceMs)) {
            break;
        }
    }
    return fallback;
}

FirmwareLink::WaitSlice FirmwareLink::waitOfCaller() const {
    if (thread_.onThread()) {
        FirmwareThread* thread = &thread_;
        // The pause itself reports nothing, so the stop flag is read after it to tell a full slice
        // from an ended one.
        return [thread](int ms) {
            thread->pause(ms);
            return !thread->stopping();
        };
    }
    WorkerSleeper* sleeper = &sleeper_;
    return [sleeper](int ms) { return sleeper->sleepFor(ms); };
}

uint32_t FirmwareLink::protocolId() const {
    return host_.settings().protocolId;
}

uint16_t FirmwareLink::setSequence() const {
    // The queued call holds the host and not this, since it can run after the link has gone.
    FirmwareHost* host = &host_;
    const int value =
            callOnHostThread([host] { return static_cast<int>(host->state().setSequence); },
                             waitOfCaller(), kGuiAnswerBoundMs, lastSequence_.load());
    lastSequence_.store(value);
    return static_cast<uint16_t>(value);
}

int FirmwareLink::sendUnicast(uint32_t hostOrderAddress, std::span<uint8_t> datagram,
                              std::string_view label) {
    return host_.senders().sendUnicast(hostOrderAddress, static_cast<int>(datagram.size()),
                                       datagram.data(), std::string(label));
}

int FirmwareLink::sendBroadcast(std::span<uint8_t> datagram, std::string_view label) {
    return host_.senders().sendBroadcast(static_cast<int>(datagram.size()), datagram.data(),
                                         std::string(label));
}

int FirmwareLink::sendMulticast(std::span<uint8_t> datagram, std::string_view label) {
    return host_.senders().sendMulticast(datagram.data(), static_cast<int>(datagram.size()),
                                         std::string(label));
}

void FirmwareLink::loadSearchRequest(std::span<const uint8_t> request) {
    std::lock_guard hold(requestLock_);
    searchRequest_.assign(request.begin(), request.end());
}

int FirmwareLink::searchStep() {
    if (lastSearchStep_ != nullptr) {
        const int64_t now = thread_.nowMs();
        int64_t last = lastSearchStep_->load();
        if (now - last < kSharedSearchStepMs ||
            !lastSearchStep_->compare_exchange_strong(last, now)) {
            return 0;
        }
    }
    std::vector<uint8_t> request;
    {
        std::lock_guard hold(requestLock_);
        request = searchRequest_;
    }
    FirmwareHost* host = &host_;
    return callOnHostThread(
            [host, request] {
                host->loadSearchRequest(request);
                return host->searchStep();
            },
            waitOfCaller(), kGuiAnswerBoundMs, 0);
}

void FirmwareLink::createNeighbourEntries(uint32_t hostOrderAddress, const uint8_t (&mac)[6]) {
    host_.senders().createNeighbourEntries(htonl(hostOrderAddress), mac);
}

void FirmwareLink::deleteNeighbourEntries(uint32_t hostOrderAddress) {
    host_.senders().deleteNeighbourEntries(htonl(hostOrderAddress));
}

} // namespace corvane
