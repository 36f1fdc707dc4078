#include "app/engine/address_search.h"

#include "app/device_table.h"
#include "app/engine/engine.h"
#include "app/switch_requests.h"
#include "protocol/device_record.h"

#include <algorithm>

namespace corvane {

namespace {

// How often the search looks whether the switch answered.
constexpr int kLookMs = 100;

} // namespace

AddressSearch::AddressSearch(Engine& engine, std::string mac, uint32_t want,
                             std::chrono::milliseconds limit, bool awaitAcknowledgement,
                             QObject* parent)
        : QObject(parent), engine_(engine), mac_(std::move(mac)), want_(want), limit_(limit),
          awaitingAck_(awaitAcknowledgement) {
    char text[20];
    dottedText(want_, text);
    wantText_ = text;
    timer_.setInterval(kLookMs);
    connect(&timer_, &QTimer::timeout, this, &AddressSearch::tick);
}

void AddressSearch::start() {
    begun_ = std::chrono::steady_clock::now();
    if (!awaitingAck_) {
        engine_.discover();
        roundBegun_ = begun_;
    }
    timer_.start();
}

bool AddressSearch::heardAtWanted() {
    heardAt_ = engine_.table().addressesHeard(mac_);
    return std::find(heardAt_.begin(), heardAt_.end(), wantText_) != heardAt_.end();
}

void AddressSearch::tick() {
    const auto now = std::chrono::steady_clock::now();
    if (awaitingAck_) {
        if (engine_.requests().acknowledgementPending()) {
            if (now - begun_ >= kAcknowledgementLimit) {
                finish(Outcome::NotAcknowledged);
            }
            return;
        }
        awaitingAck_ = false;
        begun_ = roundBegun_ = now;
        engine_.discover();
        return;
    }
    if (heardAtWanted()) {
        engine_.endDiscoveryRound(); // the move, when it is a Monitor List switch
        finish(Outcome::Found);
        return;
    }
    if (now - begun_ >= limit_) {
        engine_.endDiscoveryRound();
        finish(heardAtWanted() ? Outcome::Found : Outcome::NotFound);
        return;
    }
    if (now - roundBegun_ >= std::chrono::milliseconds(Engine::kDiscoveryRoundMs)) {
        roundBegun_ = now;
        engine_.discover();
    }
}

void AddressSearch::finish(Outcome outcome) {
    timer_.stop();
    outcome_ = outcome;
    emit finished();
}

} // namespace corvane
