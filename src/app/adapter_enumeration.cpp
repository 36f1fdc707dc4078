#include "app/adapter_enumeration.h"

#include "base/operator.h"
#include "platform/net_interfaces.h"
#include "protocol/interface_table.h"

#include <cstring>

namespace corvane {

std::vector<EnumeratedAdapter> enumerateAdapters(NetInterfaceSource& source, Operator& op) {
    std::vector<EnumeratedAdapter> result;
    std::vector<LinkInfo> links;
    std::vector<Ipv4Info> addresses;
    if (source.readAddresses(links, addresses) != 0) {
        op.showMessageBox("GetAdaptersInfo error", "Error", kStyleError);
        return result;
    }
    std::vector<InterfaceName> names;
    if (source.readInterfaceList(names) != 0) {
        op.showMessageBox("GetInterfaceInfo error", "Error", kStyleError);
        return result;
    }
    for (const InterfaceName& n : names) {
        EnumeratedAdapter a;
        a.index = n.index;
        a.name = n.name.substr(0, kAdapterNameMax);
        bool leftOut = false;
        for (const LinkInfo& link : links) {
            if (link.index == n.index) {
                std::memcpy(a.mac, link.mac, 6);
                leftOut = link.loopback || !link.up;
                break;
            }
        }
        // An adapter taken down keeps its addresses on Linux, and its first
        // failing sendto would end every sender's walk; it is left out as an
        // adapter without address would be, so its sockets close, and it
        // comes back at the first cycle that finds it up.
        if (!leftOut) {
            result.push_back(a);
        }
    }
    for (const Ipv4Info& row : addresses) {
        if (row.address == 0) {
            continue;
        }
        for (EnumeratedAdapter& a : result) {
            if (a.index == row.index) {
                a.addresses.push_back({row.address, row.mask, false});
                break;
            }
        }
    }
    return result;
}

namespace {

void reconcileAddresses(InterfaceTable& table, int position, EnumeratedAdapter& found) {
    AdapterEntry& entry = table.adapters()[static_cast<size_t>(position)];
    for (EnumeratedAddress& a : found.addresses) {
        int i = table.findAddress(position, a.address);
        if (i >= 0) {
            AddressEntry& e = entry.addresses[static_cast<size_t>(i)];
            a.seen = true;
            e.present = true;
            if (e.mask != a.mask) {
                e.mask = a.mask; // in place: the sockets stay open
            }
        }
    }
    table.removeUnmarkedAddresses(position);
    for (EnumeratedAddress& a : found.addresses) {
        if (!a.seen) {
            a.seen = true;
            table.addAddress(position, a.address, a.mask);
        }
    }
    for (AddressEntry& e : table.adapters()[static_cast<size_t>(position)].addresses) {
        e.present = false;
    }
}

} // namespace

void reconcileAdapters(InterfaceTable& table, std::vector<EnumeratedAdapter>& adapters) {
    {
        std::lock_guard<std::mutex> guard(table.mutex());
        for (EnumeratedAdapter& a : adapters) {
            if (a.addresses.empty()) {
                a.seen = true;
                continue;
            }
            // The name is the key, but a name that now belongs to another
            // interface index is another interface (deleted and created again
            // between two cycles): the old sockets are bound to the index that
            // is gone and would never receive again, so the adapter is new.
            int position = table.findAdapter(a.name);
            if (position >= 0 && table.adapters()[static_cast<size_t>(position)].index == a.index) {
                a.seen = true;
                table.adapters()[static_cast<size_t>(position)].present = true;
                reconcileAddresses(table, position, a);
            }
        }
        table.removeUnmarkedAdapters();
        for (EnumeratedAdapter& a : adapters) {
            if (a.seen) {
                continue;
            }
            a.seen = true;
            int position = table.addAdapter(a.name, a.index, a.mac);
            for (EnumeratedAddress& address : a.addresses) {
                table.addAddress(position, address.address, address.mask);
            }
        }
        table.assignWaitingSlots();
        for (AdapterEntry& entry : table.adapters()) {
            entry.present = false;
        }
    }
    table.settle();
}

AdapterThread::AdapterThread(InterfaceTable& table, NetInterfaceSource& source, Operator& op,
                             std::chrono::milliseconds period)
        : table_(table), source_(source), op_(op), period_(period) {}

AdapterThread::~AdapterThread() {
    stop();
}

void AdapterThread::runCycle() {
    std::lock_guard<std::mutex> guard(cycleLock_);
    std::vector<EnumeratedAdapter> adapters = enumerateAdapters(source_, op_);
    reconcileAdapters(table_, adapters);
}

void AdapterThread::start() {
    stop_.clear();
    thread_ = std::thread([this] { run(); });
}

void AdapterThread::run() {
    do {
        runCycle();
    } while (stop_.sleepFor(period_));
}

void AdapterThread::stop() {
    stop_.request();
    if (thread_.joinable()) {
        thread_.join();
    }
}

} // namespace corvane
