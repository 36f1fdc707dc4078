#pragma once

// The senders whose datagrams carried another protocol identifier than
// define.ecf's, with the identifier they used: the receive path drops them
// before it reads anything else, so this is what remains to tell an
// operator that switches did answer, in another protocol family. Written
// by the thread of the receive path, read by a diagnosis: every access
// takes the lock.

#include <cstdint>
#include <mutex>
#include <vector>

namespace corvane {

struct OtherProtocolSender {
    uint32_t sender = 0;     // network order
    uint32_t protocolId = 0; // as read from the datagram's header
    long datagrams = 0;
};

class OtherProtocolSenders {
public:
    // Beyond this many distinct senders the rest are counted with the last.
    static constexpr size_t kMaxSenders = 64;

    void note(uint32_t sender, uint32_t protocolId);
    std::vector<OtherProtocolSender> senders() const; // first heard first

private:
    mutable std::mutex lock_;
    std::vector<OtherProtocolSender> senders_;
};

} // namespace corvane
