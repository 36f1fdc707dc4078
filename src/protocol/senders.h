#pragma once

// The three request senders, and the static neighbour entries of the firmware
// upgrade. Each sender walks the interface table under its lock, writes the
// MAC of the adapter a copy leaves through into the sender MAC (header bytes
// 20..25) of the caller's buffer, and sends to port P + 2. Only a failure
// other than EAGAIN/EWOULDBLOCK counts; the first one ends the walk, and the
// label's error is shown after the lock is released.

#include <cstdint>
#include <functional>
#include <string>

namespace corvane {

class InterfaceTable;
class Operator;

enum class SendKind { Unicast, Broadcast, Multicast };

// What the operator learns of a failed send: a message box, the failure reason
// of the running firmware upgrade, or nothing.
struct SendFailure {
    enum Route { Nothing, Box, Reason } route = Nothing;
    std::string text;
};

// The reaction to a failed sendto with this label (compared exactly); error is
// the errno value that "polling error %d" names.
SendFailure sendFailure(SendKind kind, const std::string& label, int error);
// The reaction when the table offers no address at all.
SendFailure noAddressFailure(SendKind kind, const std::string& label);

class Senders {
public:
    using ReasonSink = std::function<void(const std::string&)>;

    Senders(InterfaceTable& table, Operator& op);

    // Where "Firmware_Upgrade" and "search_Device" failures go: the running
    // upgrade's failure reason. Unset, they are dropped.
    void setReasonSink(ReasonSink sink) { reasonSink_ = std::move(sink); }

    // destination in host order. 0, or -1 after a failed sendto.
    int sendUnicast(uint32_t destination, int length, uint8_t* datagram, const std::string& label);
    int sendBroadcast(int length, uint8_t* datagram, const std::string& label);
    int sendMulticast(uint8_t* datagram, int length, const std::string& label);

    // Results ignored; address in network order. An entry goes to every
    // adapter on which the address is on-link (inside the subnet of one of
    // its addresses); the removal asks every adapter, so that an entry made
    // before an address changed still goes.
    void createNeighbourEntries(uint32_t address, const uint8_t mac[6]);
    void deleteNeighbourEntries(uint32_t address);

private:
    struct Walk {
        bool anyAddress = false;
        int error = 0;
    };
    Walk walkUnicast(uint32_t to, int length, uint8_t* datagram);
    Walk walkFirstAddresses(SendKind kind, int length, uint8_t* datagram);
    int finish(SendKind kind, const std::string& label, const Walk& walk);
    void report(const SendFailure& failure);
    // Sends one copy; false ends the walk with walk.error set.
    bool sendOne(int socket, uint32_t destination, const uint8_t* datagram, int length, Walk& walk);

    InterfaceTable& table_;
    Operator& op_;
    ReasonSink reasonSink_;
};

} // namespace corvane
