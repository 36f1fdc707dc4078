#pragma once

// The search for a switch by its MAC after a request gave it a new address:
// first the switch's acknowledgement of that request (a refused or lost
// request ends the search at once: nothing changed), then discoveries one
// after another, each a discovery round of its own (so a Monitor List
// switch follows its MAC to the new address as a discovery makes it), until
// a datagram of the MAC comes from the wanted address or the time is up.
// Runs on the engine's thread; finished() is emitted once.

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

class Engine;

class AddressSearch : public QObject {
    Q_OBJECT
public:
    enum class Outcome { Searching, Found, NotFound, NotAcknowledged };

    // want: host order. awaitAcknowledgement: the request is out and its
    // acknowledgement not yet in.
    AddressSearch(Engine& engine, std::string mac, uint32_t want, std::chrono::milliseconds limit,
                  bool awaitAcknowledgement, QObject* parent = nullptr);

    void start();
    Outcome outcome() const { return outcome_; }
    bool done() const { return outcome_ != Outcome::Searching; }
    const std::string& mac() const { return mac_; }
    uint32_t want() const { return want_; }
    // The addresses the last round heard the MAC from, dotted.
    const std::vector<std::string>& heardAt() const { return heardAt_; }

    // How long the acknowledgement may take.
    static constexpr std::chrono::milliseconds kAcknowledgementLimit{5000};

signals:
    void finished();

private:
    void tick();
    void finish(Outcome outcome);
    bool heardAtWanted();

    Engine& engine_;
    std::string mac_;
    uint32_t want_;
    std::string wantText_;
    std::chrono::milliseconds limit_;
    bool awaitingAck_;
    QTimer timer_;
    std::chrono::steady_clock::time_point begun_, roundBegun_;
    Outcome outcome_ = Outcome::Searching;
    std::vector<std::string> heardAt_;
};

} // namespace corvane
