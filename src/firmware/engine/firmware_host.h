#pragma once

// What a firmware upgrade reaches in the running utility: the settings, the
// senders and interfaces, the protocol state, the reply hooks and the search
// step. The engine is the one implementation; the upgrade dialog, the
// command-line front end and tests reach it only through this.
//
// Every call but the queued ones of FirmwareLink happens on the thread of
// receiveContext() (the GUI thread).

#include <cstdint>
#include <span>
#include <string>

class QObject;

namespace corvane {

class InterfaceTable;
class Operator;
class Senders;
class UpgradeHooks;
struct ProtocolState;
struct Settings;

class FirmwareHost {
public:
    virtual ~FirmwareHost() = default;
    // The object on whose thread replies are received and the GUI runs.
    virtual QObject& receiveContext() = 0;
    virtual const Settings& settings() const = 0;
    virtual const std::string& configFolder() const = 0;
    virtual Operator& op() = 0;
    virtual InterfaceTable& interfaces() = 0;
    virtual Senders& senders() = 0;
    virtual ProtocolState& state() = 0;
    // Replies reach hooks while set; null detaches them.
    virtual void setUpgradeHooks(UpgradeHooks* hooks) = 0;
    // The search step over the request that loadSearchRequest gave.
    virtual void loadSearchRequest(std::span<const uint8_t> request) = 0;
    virtual int searchStep() = 0;
};

} // namespace corvane
