#pragma once

// The running utility's side of a safe address change (address_change.h):
// the checks with what it knows (the adapters, this computer's addresses,
// the adapter each switch answered on), and after the request went out the
// search for the switch at its new address. When the switch does not answer
// there in time, lost() is emitted and the revert kept until the operator
// decides (sendRevert or dropRevert); the kept request holds the password,
// so it is wiped whenever it goes.

#include "app/address_change.h"

#include <QObject>

#include <map>
#include <memory>
#include <string>

namespace corvane {

class AddressSearch;
class Engine;

class AddressFollower : public QObject, public AddressChangeGuard {
    Q_OBJECT
public:
    // How long the window searches for a switch at its new address.
    static constexpr int kSearchMs = 30000;

    explicit AddressFollower(Engine& engine, QObject* parent = nullptr);
    ~AddressFollower() override;

    AddressChange check(const SwitchId& target, const SetRequest& request) override;
    void follow(const SwitchId& target, const AddressChange& change, SetOutcome revert) override;

    // The kept revert of this MAC goes out by broadcast, and the switch is
    // searched for at its old address. 0, or -1 when none is kept or the
    // send failed (its message has been shown).
    int sendRevert(const std::string& mac);
    void dropRevert(const std::string& mac);

signals:
    void found(const QString& mac, const QString& at);
    void lost(const QString& mac, const QString& from, const QString& to);
    void revertUnanswered(const QString& mac, const QString& at);

private:
    struct Followed;
    void search(const std::string& mac, uint32_t want);
    void searched(const std::string& mac);

    Engine& engine_;
    std::map<std::string, std::unique_ptr<Followed>> followed_;
};

} // namespace corvane
