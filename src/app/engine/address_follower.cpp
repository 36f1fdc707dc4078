#include "app/engine/address_follower.h"

#include "app/engine/address_search.h"
#include "app/engine/engine.h"
#include "app/switch_requests.h"
#include "protocol/protocol_state.h"

namespace corvane {

namespace {

QString dotted(uint32_t address) {
    char text[20];
    dottedText(address, text);
    return QString::fromLatin1(text);
}

} // namespace

struct AddressFollower::Followed {
    AddressChange change;
    SetOutcome revert;
    bool reverting = false;
    std::unique_ptr<AddressSearch> search;

    ~Followed() { wipeSetRequest(revert.request); }
};

AddressFollower::AddressFollower(Engine& engine, QObject* parent)
        : QObject(parent), engine_(engine) {}

AddressFollower::~AddressFollower() = default;

AddressChange AddressFollower::check(const SwitchId& target, const SetRequest& request) {
    const TakenSnapshot taken = engine_.requests().snapshotFor(target);
    if (!taken.snapshot) {
        AddressChange refused;
        refused.refusal = errorRefusal(taken.refusal);
        return refused;
    }
    const SetContext& context = taken.snapshot->context;
    const DeviceRecord& current = context.rows[context.currentSwitch];
    return checkAddressChange(context.rows, context.currentSwitch, request.record,
                              engine_.subnetsFacing(current.ipAddress),
                              [this](uint32_t a) { return engine_.isOwnAddress(a); });
}

void AddressFollower::follow(const SwitchId& target, const AddressChange& change,
                             SetOutcome revert) {
    auto followed = std::make_unique<Followed>();
    followed->change = change;
    followed->revert = std::move(revert);
    wipeSetRequest(revert.request);
    followed_[target.mac] = std::move(followed);
    search(target.mac, change.to);
}

void AddressFollower::search(const std::string& mac, uint32_t want) {
    Followed& f = *followed_.at(mac);
    f.search = std::make_unique<AddressSearch>(engine_, mac, want,
                                               std::chrono::milliseconds(kSearchMs), true);
    connect(
            f.search.get(), &AddressSearch::finished, this, [this, mac] { searched(mac); },
            Qt::QueuedConnection);
    f.search->start();
}

void AddressFollower::searched(const std::string& mac) {
    const auto it = followed_.find(mac);
    if (it == followed_.end()) {
        return;
    }
    Followed& f = *it->second;
    const QString macText = QString::fromStdString(mac);
    const uint32_t at = f.reverting ? f.change.from : f.change.to;
    switch (f.search->outcome()) {
    case AddressSearch::Outcome::Found:
        emit found(macText, dotted(at));
        break;
    case AddressSearch::Outcome::NotFound:
        if (f.reverting) {
            emit revertUnanswered(macText, dotted(at));
        } else if (!f.revert.refusal) {
            emit lost(macText, dotted(f.change.from), dotted(f.change.to));
            return; // the revert is kept for the operator's answer
        }
        break;
    case AddressSearch::Outcome::NotAcknowledged:
    case AddressSearch::Outcome::Searching:
        break; // the request was refused or never answered: the switch kept its address
    }
    followed_.erase(it);
}

int AddressFollower::sendRevert(const std::string& mac) {
    const auto it = followed_.find(mac);
    if (it == followed_.end() || it->second->reverting || it->second->revert.refusal) {
        return -1;
    }
    Followed& f = *it->second;
    f.reverting = true;
    setRequestSequence(f.revert.request, engine_.state().setSequence);
    const int sent = engine_.requests().send(f.revert.request);
    wipeSetRequest(f.revert.request);
    if (sent != 0) {
        followed_.erase(it);
        return -1;
    }
    search(mac, f.change.from);
    return 0;
}

void AddressFollower::dropRevert(const std::string& mac) {
    followed_.erase(mac);
}

} // namespace corvane
