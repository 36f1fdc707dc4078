#include "protocol/trap_folder.h"

#include "log/event_log.h"
#include "protocol/trap_store.h"

#include <algorithm>
#include <cstdio>

namespace corvane {

TrapFolder::TrapFolder(EventLog& log, TrapStore& store) : log_(log), store_(store) {}

std::string TrapFolder::foldedText(long count) {
    char text[48];
    std::snprintf(text, sizeof text, "(%ld identical traps folded)", count);
    return text;
}

std::string TrapFolder::overLimitText(long count) {
    char text[64];
    std::snprintf(text, sizeof text, "(%ld traps over %d a second not logged)", count,
                  kSwitchLimit);
    return text;
}

void TrapFolder::write(EventLog& log, TrapStore& store, std::string_view timestamp,
                       std::string_view addressText, std::string_view eventText) {
    log.appendTrap(timestamp, addressText, eventText);
    store.add(timestamp, addressText, eventText);
}

TrapFolder::Sender& TrapFolder::senderOf(std::string_view addressText) {
    auto sender = std::find_if(senders_.begin(), senders_.end(),
                               [&](const Sender& s) { return s.address == addressText; });
    if (sender != senders_.end()) {
        return *sender;
    }
    senders_.push_back({std::string(addressText), 0, 0});
    return senders_.back();
}

void TrapFolder::record(std::string_view timestamp, std::string_view addressText,
                        std::string_view eventText) {
    if (timestamp != second_) {
        flush();
        second_.assign(timestamp);
    }
    auto pair = std::find_if(pairs_.begin(), pairs_.end(), [&](const Pair& p) {
        return p.address == addressText && p.text == eventText;
    });
    if (pair == pairs_.end() && pairs_.size() < kTrackedPairs) {
        pairs_.push_back({std::string(addressText), std::string(eventText), 0});
        pair = pairs_.end() - 1;
    }
    if (pair != pairs_.end() && ++pair->seen > kThreshold) {
        return; // folded: counted in the pair's line
    }
    Sender& sender = senderOf(addressText);
    if (sender.written >= kSwitchLimit) {
        ++sender.overLimit;
        return;
    }
    ++sender.written;
    write(log_, store_, timestamp, addressText, eventText);
}

void TrapFolder::flush(std::string_view now) {
    if (!now.empty() && now == second_) {
        return;
    }
    for (const Pair& p : pairs_) {
        if (p.seen > kThreshold) {
            write(log_, store_, second_, p.address, foldedText(p.seen - kThreshold));
        }
    }
    for (const Sender& s : senders_) {
        if (s.overLimit > 0) {
            write(log_, store_, second_, s.address, overLimitText(s.overLimit));
        }
    }
    pairs_.clear();
    senders_.clear();
    second_.clear();
}

} // namespace corvane
