#pragma once

// The local adapters, their IPv4 addresses and the four sockets of each
// address, plus the two fixed sockets of start-up. One lock, the table lock,
// guards every walk and change: the adapter thread changes the table, the
// user-interface thread routes notifications, the senders walk it from several
// threads.
//
// Methods marked "lock held" expect the caller to hold mutex(); the others
// take it themselves. Nothing that waits for another thread or the operator
// happens under the lock: messages of socket failures and the closing of
// removed sockets are queued and done by settle(), which the changing thread
// calls after it has released the lock.

#include "protocol/event_slots.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace corvane {

class Operator;
class ReceiveCounters;
class SocketApi;
class SocketWatcher;

inline constexpr uint16_t kTftpLocalPort = 64517;
// Room for a burst: 256 switches answering one discovery within a millisecond.
inline constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;

enum class SocketKind { Broadcast, Multicast, Unicast, Tftp };

struct AddressEntry {
    uint32_t address = 0; // network order
    uint32_t mask = 0;    // network order
    int unicastSocket = -1;
    int tftpSocket = -1;
    int multicastSocket = -1;
    int broadcastSocket = -1;
    uint32_t unicastMessage = 0;
    uint32_t tftpMessage = 0;
    uint32_t multicastMessage = 0;
    uint32_t broadcastMessage = 0;
    bool present = false;
    int slot = -1; // -1: no event slot was free, so the address has no sockets
    // Broadcast and multicast sockets bound to the adapter rather than the
    // address (the adapter's first address only).
    bool adapterBound = false;
};

struct AdapterEntry {
    std::string name;
    int index = 0;
    uint8_t mac[6] = {};
    bool present = false;
    std::vector<AddressEntry> addresses;
};

// What a routed notification names: the socket and whose it is.
struct SocketEventTarget {
    int socket = -1;
    uint32_t message = 0;
    uint32_t localAddress = 0; // network order
    SocketKind kind = SocketKind::Unicast;
};

class InterfaceTable {
public:
    using Receiver = std::function<void(const SocketEventTarget&)>;

    // basePort: P. group: the management group, host order.
    InterfaceTable(uint16_t basePort, uint32_t groupHostOrder, SocketApi& api, Operator& op);
    ~InterfaceTable();
    InterfaceTable(const InterfaceTable&) = delete;
    InterfaceTable& operator=(const InterfaceTable&) = delete;

    void setWatcher(SocketWatcher* watcher) { watcher_ = watcher; }
    // The receive path, called without the lock for every routed read event.
    void setReceiver(Receiver receiver) { receiver_ = std::move(receiver); }
    // Where the datagrams dropped as our own are counted (none when null).
    void setCounters(ReceiveCounters* counters) { counters_ = counters; }

    std::mutex& mutex() { return lock_; }
    uint16_t basePort() const { return basePort_; }
    uint32_t groupAddress() const { return group_; } // network order
    SocketApi& api() { return api_; }

    // Lock held.
    std::vector<AdapterEntry>& adapters() { return adapters_; }
    int addAdapter(const std::string& name, int index, const uint8_t mac[6]);
    int findAdapter(const std::string& name) const;
    // Allocates the lowest free slot and opens the four sockets. A 25th
    // address is kept without slot and sockets, so that it still counts as a
    // local address; "Please define enough Event ID." is queued. 0 or -1.
    int addAddress(int adapter, uint32_t address, uint32_t mask);
    int findAddress(int adapter, uint32_t address) const;
    // Gives free slots, lowest first, to the addresses kept without one, in
    // table order, and opens their sockets.
    void assignWaitingSlots();
    void removeUnmarkedAddresses(int adapter);
    void removeUnmarkedAdapters();
    // The socket whose message this is, or -1.
    int findSocketByMessage(uint32_t message) const;
    bool isLocalAddressLocked(uint32_t address) const;

    // Take no lock: they read the snapshot of the local addresses that every
    // change of the table publishes, so the receive path asks them for each
    // datagram without waiting for the adapter thread or a sender.
    bool isLocalAddress(uint32_t address) const;
    // An address (host order) of this computer's or the broadcast address of
    // one of its subnets: none of them is a switch.
    bool isOwnOrSubnetBroadcast(uint32_t hostOrderAddress) const;
    // Routes one notification. Datagrams that come from one of our own
    // addresses (our broadcasts and multicasts looped back) are taken and
    // dropped here, so the receive path only sees datagrams from elsewhere.
    void onSocketEvent(uint32_t message, int event);
    // The two fixed sockets; on failure the message has been shown. 0 or -1.
    int openFixedSockets();
    // Every address socket, then the fixed sockets.
    void closeAll();
    // Closes the sockets removed from the table and shows queued messages.
    // Call without the lock after every change.
    void settle();

private:
    void openAddressSockets(const AdapterEntry& adapter, AddressEntry& entry, bool first);
    // Takes the lowest free slot for the entry and opens its sockets; false
    // when every slot is in use.
    bool takeSlot(const AdapterEntry& adapter, AddressEntry& entry, bool first);
    int openSocket(const struct SocketPlan& plan);
    void retireSockets(AddressEntry& entry);
    void openGroupSockets(const AdapterEntry& adapter, AddressEntry& entry);
    void rebindFirstAddress(AdapterEntry& adapter);
    int openFixed(uint16_t port, const char* createError);
    void defer(const char* message) { pendingMessages_.emplace_back(message); }
    // Lock held: publishes the addresses and masks now in the table when they
    // differ from the snapshot.
    void publishAddressesLocked();

    uint16_t basePort_;
    uint32_t group_;
    SocketApi& api_;
    Operator& op_;
    SocketWatcher* watcher_ = nullptr;
    Receiver receiver_;
    ReceiveCounters* counters_ = nullptr;
    std::mutex lock_;
    std::vector<AdapterEntry> adapters_;
    EventSlots slots_;
    std::vector<int> retired_;
    std::vector<std::string> pendingMessages_;
    int fixedBaseSocket_ = -1;
    int fixedMulticastSocket_ = -1;
    struct LocalAddress {
        uint32_t address; // network order
        uint32_t mask;    // network order
        bool operator==(const LocalAddress&) const = default;
    };
    using LocalAddresses = std::vector<LocalAddress>;
    // The published snapshot. A reader may hold an older one while a change
    // publishes the next, so every snapshot lives as long as the table:
    // addresses change seldom and each snapshot is a few bytes per address.
    std::atomic<const LocalAddresses*> localAddresses_{nullptr};
    std::vector<std::unique_ptr<const LocalAddresses>> snapshots_;
};

} // namespace corvane
