#include "protocol/trap_folder.h"

#include "log/event_log.h"
#include "protocol/trap_store.h"

#include <algorithm>
#include <cstdio>

namespace corvane {

TrapFolder::TrapFolder(EventLog& log, TrapStore& store) : log_(log), store_(store) {}

std::string TrapFolder::foldedText(long count) {
    // A 64-bit count takes at most 20 characters, 46 bytes in all with the terminator.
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
    senders_.push_back({std::string(addressText), 0, 0, {}});
    return senders_.back();
}

void TrapFolder::record(std::string_view timestamp, std::string_view addressText,
                        std::string_view eventText) {
    if (timestamp != second_) {
        flush();
        second_.assign(timestamp);
    }
    auto tally = tallies_.find(addressText);
    if (tally == tallies_.end()) {
        tally = tallies_.emplace(std::string(addressText), TrapTally{}).first;
    }
    ++tally->second.received;
    // The clock only for a watcher that asked for the arrival times.
    const auto now = keepArrivals_ ? std::chrono::system_clock::now()
                                   : std::chrono::system_clock::time_point{};
    auto pair = std::find_if(pairs_.begin(), pairs_.end(), [&](const Pair& p) {
        return p.address == addressText && p.text == eventText;
    });
    if (pair == pairs_.end() && pairs_.size() < kTrackedPairs) {
        pairs_.push_back({std::string(addressText), std::string(eventText), 0, now});
        pair = pairs_.end() - 1;
    }
    if (pair != pairs_.end() && ++pair->seen > kThreshold) {
        ++tally->second.folded;
        pair->last = now;
        notePending();
        return; // folded: counted in the pair's line
    }
    Sender& sender = senderOf(addressText);
    if (sender.written >= kSwitchLimit) {
        ++tally->second.folded;
        ++sender.overLimit;
        sender.last = now;
        notePending();
        return;
    }
    ++sender.written;
    write(log_, store_, timestamp, addressText, eventText);
    if (keepArrivals_) {
        arrivals_.push_back({std::string(addressText), std::string(eventText), 0, false, now});
    }
}

void TrapFolder::notePending() {
    if (!pending_) {
        pending_ = true;
        if (onPending_) {
            onPending_();
        }
    }
}

void TrapFolder::writeFold(std::string_view address, std::string_view text, long count,
                           bool overLimit, std::chrono::system_clock::time_point last) {
    write(log_, store_, second_, address, overLimit ? overLimitText(count) : foldedText(count));
    if (keepArrivals_) {
        arrivals_.push_back({std::string(address), overLimit ? std::string() : std::string(text),
                             count, overLimit, last});
    }
}

TrapTally TrapFolder::tallyOf(std::string_view addressText) const {
    auto it = tallies_.find(addressText);
    return it == tallies_.end() ? TrapTally{} : it->second;
}

std::vector<TrapArrival> TrapFolder::takeArrivals() {
    std::vector<TrapArrival> out;
    out.swap(arrivals_);
    return out;
}

void TrapFolder::flush(std::string_view now) {
    if (!now.empty() && now == second_) {
        return;
    }
    for (const Pair& p : pairs_) {
        if (p.seen > kThreshold) {
            writeFold(p.address, p.text, p.seen - kThreshold, false, p.last);
        }
    }
    for (const Sender& s : senders_) {
        if (s.overLimit > 0) {
            writeFold(s.address, {}, s.overLimit, true, s.last);
        }
    }
    pairs_.clear();
    senders_.clear();
    second_.clear();
    pending_ = false;
}

} // namespace corvane
