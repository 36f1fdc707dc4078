#pragma once

// Keeps the interface table in step with the workstation's adapters: an
// enumeration of adapters with their MAC and IPv4 addresses, and the
// reconciliation that opens the sockets of new addresses, closes those of
// vanished ones and updates changed masks, run every 5 s by the adapter thread.

#include "platform/stop_signal.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane {

class InterfaceTable;
class NetInterfaceSource;
class Operator;

inline constexpr size_t kAdapterNameMax = 127;

struct EnumeratedAddress {
    uint32_t address = 0; // network order
    uint32_t mask = 0;
    bool seen = false;
};

struct EnumeratedAdapter {
    int index = 0;
    std::string name;
    uint8_t mac[6] = {};
    std::vector<EnumeratedAddress> addresses;
    bool seen = false;
};

// The adapters in the system's interface order, loopback and adapters that
// are down left out. A failing
// snapshot shows "GetAdaptersInfo error" and gives no adapters; a failing
// interface list shows "GetInterfaceInfo error" and gives no adapters.
// Both are shown without any lock held.
std::vector<EnumeratedAdapter> enumerateAdapters(NetInterfaceSource& source, Operator& op);

// Brings the table in line with one enumeration, under the table lock, then
// settles the table (closes removed sockets, shows socket messages). Event
// slots freed by earlier cycles go to addresses still waiting for one.
void reconcileAdapters(InterfaceTable& table, std::vector<EnumeratedAdapter>& adapters);

class AdapterThread {
public:
    AdapterThread(InterfaceTable& table, NetInterfaceSource& source, Operator& op,
                  std::chrono::milliseconds period = std::chrono::seconds(5));
    ~AdapterThread();
    AdapterThread(const AdapterThread&) = delete;
    AdapterThread& operator=(const AdapterThread&) = delete;

    // One enumeration and reconciliation on the caller's thread; never runs
    // at the same time as the thread's own cycle.
    void runCycle();
    void start();
    // Wakes the thread from its sleep and waits for it to end.
    void stop();

private:
    void run();

    InterfaceTable& table_;
    NetInterfaceSource& source_;
    Operator& op_;
    std::chrono::milliseconds period_;
    std::mutex cycleLock_;
    StopSignal stop_;
    std::thread thread_;
};

} // namespace corvane
