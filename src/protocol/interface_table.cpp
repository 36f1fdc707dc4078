#include "protocol/interface_table.h"

#include "base/operator.h"
#include "platform/udp_socket.h"
#include "protocol/receive_counters.h"
#include "protocol/socket_watcher.h"

#include <arpa/inet.h>
#include <cstring>
#include <utility>

namespace corvane {

// How one socket is opened: options, bind and the texts of its failures.
struct SocketPlan {
    SocketOptions options;
    uint32_t bindAddress = 0;
    // Used instead when the adapter binding cannot be set (the socket then
    // receives no broadcasts, but never another adapter's traffic either).
    uint32_t fallbackAddress = 0;
    uint16_t port = 0;
    const char* createError = "";
    const char* bindError = "";
};

namespace {

// Datagrams taken and dropped per notification before the receive path gets
// its turn; the rest wait for the next notification.
constexpr int kOwnDatagramsPerEvent = 64;

void retire(int& socket, std::vector<int>& retired) {
    if (socket >= 0) {
        retired.push_back(socket);
        socket = -1;
    }
}

} // namespace

InterfaceTable::InterfaceTable(uint16_t basePort, uint32_t groupHostOrder, SocketApi& api,
                               Operator& op)
        : basePort_(basePort), group_(htonl(groupHostOrder)), api_(api), op_(op) {}

InterfaceTable::~InterfaceTable() {
    // The watcher may be gone by now; whoever owns it calls closeAll() first.
    for (AdapterEntry& a : adapters_) {
        for (AddressEntry& e : a.addresses) {
            retireSockets(e);
        }
    }
    retire(fixedBaseSocket_, retired_);
    retire(fixedMulticastSocket_, retired_);
    for (int s : retired_) {
        api_.close(s);
    }
}

int InterfaceTable::addAdapter(const std::string& name, int index, const uint8_t mac[6]) {
    AdapterEntry a;
    a.name = name;
    a.index = index;
    std::memcpy(a.mac, mac, 6);
    adapters_.push_back(std::move(a));
    return static_cast<int>(adapters_.size()) - 1;
}

int InterfaceTable::findAdapter(const std::string& name) const {
    for (size_t i = 0; i < adapters_.size(); ++i) {
        if (adapters_[i].name == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int InterfaceTable::addAddress(int adapter, uint32_t address, uint32_t mask) {
    AdapterEntry& a = adapters_[static_cast<size_t>(adapter)];
    AddressEntry e;
    e.address = address;
    e.mask = mask;
    int rc = 0;
    if (!takeSlot(a, e, a.addresses.empty())) {
        defer("Please define enough Event ID.");
        rc = -1;
    }
    a.addresses.push_back(e);
    publishAddressesLocked();
    return rc;
}

bool InterfaceTable::takeSlot(const AdapterEntry& adapter, AddressEntry& e, bool first) {
    e.slot = slots_.allocate();
    if (e.slot < 0) {
        return false;
    }
    const EventSlot& s = slots_[e.slot];
    e.broadcastMessage = s.broadcastMessage;
    e.multicastMessage = s.multicastMessage;
    e.unicastMessage = s.unicastMessage;
    e.tftpMessage = s.tftpMessage;
    openAddressSockets(adapter, e, first);
    return true;
}

// The message was shown when the address came; a slot freed since then
// (another address went away) makes it reachable without a restart.
void InterfaceTable::assignWaitingSlots() {
    for (AdapterEntry& a : adapters_) {
        for (size_t i = 0; i < a.addresses.size(); ++i) {
            AddressEntry& e = a.addresses[i];
            if (e.slot < 0 && !takeSlot(a, e, i == 0)) {
                return;
            }
        }
    }
}

int InterfaceTable::findAddress(int adapter, uint32_t address) const {
    const auto& list = adapters_[static_cast<size_t>(adapter)].addresses;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].address == address) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int InterfaceTable::openSocket(const SocketPlan& plan) {
    int s = api_.createUdp();
    if (s < 0) {
        defer(plan.createError);
        return -1;
    }
    uint32_t bindAddress = plan.bindAddress;
    if (api_.configure(s, plan.options) != 0) {
        bindAddress = plan.fallbackAddress;
    }
    if (api_.bind(s, bindAddress, plan.port) != 0) {
        api_.close(s);
        defer(plan.bindError);
        return -1;
    }
    return s;
}

// The Linux binding. A socket bound to a unicast address receives neither
// broadcasts nor multicasts, so the adapter's first address binds its
// broadcast (P) and multicast (P + 6) sockets to the wildcard address and to
// the adapter (SO_BINDTODEVICE): the broadcast socket gets every broadcast to P
// that arrives on the adapter, the multicast socket every group datagram that
// arrives there (IP_MULTICAST_ALL off, joined by interface index), and both get
// the unicasts to P and P + 6 of addresses that have no exact bind. Further
// addresses of the adapter bind all four sockets to their own address, so they
// get only their own unicasts and a broadcast or group datagram reaches the
// receive path once per adapter. A unicast reaches exactly one socket (the
// exact bind, else the adapter-bound wildcard), so no datagram is read twice.
// Sending: the broadcast socket is bound to the adapter, so broadcasts leave
// through it; the multicast interface is chosen per send (IP_MULTICAST_IF).
void InterfaceTable::openAddressSockets(const AdapterEntry& adapter, AddressEntry& e, bool first) {
    SocketPlan unicast;
    unicast.options.reuseAddress = true;
    unicast.options.receiveBuffer = kReceiveBufferBytes;
    unicast.options.destinationInfo = false; // bound to its address: always unicast
    unicast.bindAddress = unicast.fallbackAddress = e.address;
    unicast.port = static_cast<uint16_t>(basePort_ + 1);
    unicast.createError = "Create socket error.";
    unicast.bindError = "Bind socket error";
    e.unicastSocket = openSocket(unicast);
    if (e.unicastSocket >= 0 && watcher_ != nullptr) {
        watcher_->watch(e.unicastSocket, e.unicastMessage);
    }

    SocketPlan tftp;
    tftp.options.reuseAddress = tftp.options.broadcast = true;
    tftp.options.destinationInfo = false; // a transfer's peer is all it needs
    tftp.bindAddress = tftp.fallbackAddress = e.address;
    tftp.port = kTftpLocalPort;
    tftp.createError = "Create tftp socket error.";
    tftp.bindError = "Bind tftps socket error";
    e.tftpSocket = openSocket(tftp);

    e.adapterBound = first;
    openGroupSockets(adapter, e);
}

void InterfaceTable::openGroupSockets(const AdapterEntry& adapter, AddressEntry& e) {
    SocketPlan broadcast;
    broadcast.options.reuseAddress = broadcast.options.broadcast = true;
    broadcast.options.receiveBuffer = kReceiveBufferBytes;
    broadcast.fallbackAddress = e.address;
    broadcast.port = basePort_;
    broadcast.createError = "Create socket error.";
    broadcast.bindError = "Bind socket error";
    SocketPlan multicast;
    multicast.options.reuseAddress = true;
    multicast.options.receiveBuffer = kReceiveBufferBytes;
    multicast.options.ownGroupsOnly = true;
    multicast.fallbackAddress = e.address;
    multicast.port = static_cast<uint16_t>(basePort_ + 6);
    multicast.createError = "Creat Socket error";
    multicast.bindError = "Bind  socket error";
    if (e.adapterBound) {
        broadcast.options.device = multicast.options.device = adapter.name;
        broadcast.bindAddress = multicast.bindAddress = INADDR_ANY;
    } else {
        broadcast.bindAddress = multicast.bindAddress = e.address;
    }

    e.broadcastSocket = openSocket(broadcast);
    if (e.broadcastSocket >= 0 && watcher_ != nullptr) {
        watcher_->watch(e.broadcastSocket, e.broadcastMessage);
    }
    e.multicastSocket = openSocket(multicast);
    if (e.multicastSocket < 0) {
        return;
    }
    if (api_.joinGroup(e.multicastSocket, group_, e.address, adapter.index) != 0) {
        defer("Please check your network \nconnection.Utility will close.");
    }
    if (watcher_ != nullptr && watcher_->watch(e.multicastSocket, e.multicastMessage) != 0) {
        defer("Multicast WSAAsyncSelect Error!");
    }
}

void InterfaceTable::retireSockets(AddressEntry& e) {
    retire(e.unicastSocket, retired_);
    retire(e.tftpSocket, retired_);
    retire(e.multicastSocket, retired_);
    retire(e.broadcastSocket, retired_);
}

// When the adapter's first address goes, the next one takes over the adapter
// binding, or the adapter would receive no broadcasts and no group traffic
// until that address went too. Its slot and messages stay the same.
void InterfaceTable::rebindFirstAddress(AdapterEntry& adapter) {
    if (adapter.addresses.empty()) {
        return;
    }
    AddressEntry& first = adapter.addresses.front();
    if (first.adapterBound || first.slot < 0) {
        return;
    }
    retire(first.broadcastSocket, retired_);
    retire(first.multicastSocket, retired_);
    first.adapterBound = true;
    openGroupSockets(adapter, first);
}

void InterfaceTable::removeUnmarkedAddresses(int adapter) {
    AdapterEntry& a = adapters_[static_cast<size_t>(adapter)];
    auto& list = a.addresses;
    for (auto it = list.begin(); it != list.end();) {
        if (it->present) {
            ++it;
            continue;
        }
        retireSockets(*it);
        if (it->slot >= 0) {
            slots_.releaseByUnicastMessage(it->unicastMessage);
        }
        it = list.erase(it);
    }
    rebindFirstAddress(a);
    publishAddressesLocked();
}

void InterfaceTable::removeUnmarkedAdapters() {
    for (size_t i = 0; i < adapters_.size();) {
        if (adapters_[i].present) {
            ++i;
            continue;
        }
        for (AddressEntry& e : adapters_[i].addresses) {
            e.present = false;
        }
        removeUnmarkedAddresses(static_cast<int>(i));
        adapters_.erase(adapters_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    publishAddressesLocked();
}

void InterfaceTable::publishAddressesLocked() {
    auto now = std::make_unique<LocalAddresses>();
    for (const AdapterEntry& a : adapters_) {
        for (const AddressEntry& e : a.addresses) {
            now->push_back({e.address, e.mask});
        }
    }
    const LocalAddresses* shown = localAddresses_.load(std::memory_order_relaxed);
    if (shown != nullptr ? *shown == *now : now->empty()) {
        return;
    }
    localAddresses_.store(now.get(), std::memory_order_release);
    snapshots_.push_back(std::move(now));
}

namespace {

bool targetOf(const AddressEntry& e, uint32_t message, SocketEventTarget& t) {
    const std::pair<uint32_t, std::pair<int, SocketKind>> sockets[] = {
            {e.unicastMessage, {e.unicastSocket, SocketKind::Unicast}},
            {e.tftpMessage, {e.tftpSocket, SocketKind::Tftp}},
            {e.multicastMessage, {e.multicastSocket, SocketKind::Multicast}},
            {e.broadcastMessage, {e.broadcastSocket, SocketKind::Broadcast}},
    };
    for (const auto& [m, s] : sockets) {
        if (m == message && e.slot >= 0) {
            t = {s.first, message, e.address, s.second};
            return true;
        }
    }
    return false;
}

} // namespace

int InterfaceTable::findSocketByMessage(uint32_t message) const {
    SocketEventTarget t;
    for (const AdapterEntry& a : adapters_) {
        for (const AddressEntry& e : a.addresses) {
            if (targetOf(e, message, t)) {
                return t.socket;
            }
        }
    }
    return -1;
}

bool InterfaceTable::isLocalAddressLocked(uint32_t address) const {
    for (const AdapterEntry& a : adapters_) {
        for (const AddressEntry& e : a.addresses) {
            if (e.address == address) {
                return true;
            }
        }
    }
    return false;
}

bool InterfaceTable::isLocalAddress(uint32_t address) const {
    const LocalAddresses* local = localAddresses_.load(std::memory_order_acquire);
    if (local == nullptr) {
        return false;
    }
    for (const LocalAddress& e : *local) {
        if (e.address == address) {
            return true;
        }
    }
    return false;
}

bool InterfaceTable::isOwnOrSubnetBroadcast(uint32_t hostOrderAddress) const {
    const uint32_t a = htonl(hostOrderAddress);
    const LocalAddresses* local = localAddresses_.load(std::memory_order_acquire);
    if (local == nullptr) {
        return false;
    }
    for (const LocalAddress& e : *local) {
        if (e.address == a || (e.mask != 0xFFFFFFFFu && a == (e.address | ~e.mask))) {
            return true;
        }
    }
    return false;
}

void InterfaceTable::onSocketEvent(uint32_t message, int event) {
    if (!isRoutedMessage(message) || event != kReadEvent) {
        return;
    }
    SocketEventTarget target;
    {
        std::lock_guard<std::mutex> guard(lock_);
        bool found = false;
        for (const AdapterEntry& a : adapters_) {
            for (const AddressEntry& e : a.addresses) {
                found = found || targetOf(e, message, target);
            }
        }
        if (!found || target.socket < 0) {
            return;
        }
        // Linux hands our own broadcasts and multicasts back to our sockets;
        // they are not replies.
        int own = 0;
        uint32_t source = 0;
        uint16_t port = 0;
        int waiting = 0;
        while ((waiting = api_.peekSource(target.socket, source, port)) == 1 &&
               isLocalAddressLocked(source)) {
            api_.discard(target.socket);
            if (counters_ != nullptr) {
                counters_->countDrop(target.localAddress, DropReason::OwnAddress);
            }
            if (++own == kOwnDatagramsPerEvent) {
                return;
            }
        }
        if (waiting != 1) {
            return; // nothing but our own was waiting
        }
    }
    if (receiver_) {
        receiver_(target);
    }
}

// Neither fixed socket is read, so neither is watched: a readiness
// notification on a socket nobody reads would fire without end.
int InterfaceTable::openFixed(uint16_t port, const char* createError) {
    int s = api_.createUdp();
    if (s < 0) {
        op_.showMessageBox(createError, "Error", kStyleError);
        return -1;
    }
    SocketOptions o;
    o.reuseAddress = true;
    o.ownGroupsOnly = true; // it joins nothing, so it gathers no group traffic
    api_.configure(s, o);
    // Bound twice in a row: a bind that fails both times means another
    // program holds the port without address reuse.
    if (api_.bind(s, INADDR_ANY, port) != 0 && api_.bind(s, INADDR_ANY, port) != 0) {
        api_.close(s);
        op_.showMessageBox("The Corvane has opened.", "Error", kStyleError);
        return -1;
    }
    return s;
}

int InterfaceTable::openFixedSockets() {
    int base = openFixed(basePort_, "Create socket error.");
    if (base < 0) {
        return -1;
    }
    int multicast = openFixed(static_cast<uint16_t>(basePort_ + 6), "Creat Socket error");
    std::lock_guard<std::mutex> guard(lock_);
    fixedBaseSocket_ = base;
    fixedMulticastSocket_ = multicast;
    return multicast < 0 ? -1 : 0;
}

void InterfaceTable::closeAll() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (AdapterEntry& a : adapters_) {
            for (AddressEntry& e : a.addresses) {
                retireSockets(e);
                if (e.slot >= 0) {
                    slots_.releaseByUnicastMessage(e.unicastMessage);
                }
            }
        }
        adapters_.clear();
        publishAddressesLocked();
    }
    settle();
    std::lock_guard<std::mutex> guard(lock_);
    api_.close(fixedBaseSocket_);
    api_.close(fixedMulticastSocket_);
    fixedBaseSocket_ = fixedMulticastSocket_ = -1;
}

void InterfaceTable::settle() {
    std::vector<int> sockets;
    std::vector<std::string> messages;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Also a mask changed in place by the adapter thread.
        publishAddressesLocked();
        sockets.swap(retired_);
        messages.swap(pendingMessages_);
    }
    for (int s : sockets) {
        if (watcher_ != nullptr) {
            watcher_->unwatch(s);
        }
        api_.close(s);
    }
    for (const std::string& m : messages) {
        op_.showMessageBox(m, "Error", kStyleError);
    }
}

} // namespace corvane
