#include "protocol/other_protocol_senders.h"

namespace corvane {

void OtherProtocolSenders::note(uint32_t sender, uint32_t protocolId) {
    std::lock_guard<std::mutex> hold(lock_);
    for (OtherProtocolSender& s : senders_) {
        if (s.sender == sender && s.protocolId == protocolId) {
            ++s.datagrams;
            return;
        }
    }
    if (senders_.size() < kMaxSenders) {
        senders_.push_back({sender, protocolId, 1});
    } else {
        ++senders_.back().datagrams;
    }
}

std::vector<OtherProtocolSender> OtherProtocolSenders::senders() const {
    std::lock_guard<std::mutex> hold(lock_);
    return senders_;
}

} // namespace corvane
