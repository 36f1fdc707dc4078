#pragma once

// Folding and limiting of traps. A forged or runaway switch can send
// thousands of traps a second; each would otherwise be one log line and one
// trap entry, and a few seconds of them would push every older line (the
// not-alive events before the flood) out of the log's kept generations.
//
// Within one second (one log timestamp):
// - the first kThreshold traps of each switch and text are written as they
//   come; the rest of that second's repeats are only counted, and once the
//   second is over one line stands for them:
//   "<timestamp> <address> Trap :(N identical traps folded)";
// - of the traps a switch sends, repeats or not, at most kSwitchLimit are
//   written as they come; the rest are counted, and once the second is over
//   one line stands for them:
//   "<timestamp> <address> Trap :(N traps over 20 a second not logged)".
// Every trap is thus written, folded or counted over the limit, never two of
// these. The lines have the trap line's own layout, and the log, the trap
// store and so the trap viewer see the same lines.
//
// The folder is also where traps are counted as they arrive, per switch
// (received, and of those folded or counted over the limit), since the
// store keeps only its newest 1,499 entries and a fold line is no trap. A
// watcher may ask for the arrivals themselves: each stored trap and each
// fold, in order, with the time it arrived.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class EventLog;
class TrapStore;

// One trap stored as it came (folded == 0), or one fold line: the number of
// traps it stands for, identical repeats of text or (overLimit, no text)
// traps over the switch's limit. time: when the (last such) trap arrived.
struct TrapArrival {
    std::string address, text;
    long folded = 0;
    bool overLimit = false;
    std::chrono::system_clock::time_point time;
};

// Traps of one switch since the engine started: every datagram that arrived
// as a trap, and of those the ones folded or counted over the limit.
struct TrapTally {
    long received = 0;
    long folded = 0;
};

class TrapFolder {
public:
    // A real switch sends one trap per event, and one trap may arrive on up
    // to four sockets (broadcast and multicast of two adapters), so eight
    // equal lines in one second never hide a real event. A flood then
    // writes at most nine lines per second per switch and text.
    static constexpr int kThreshold = 8;
    // Distinct switch-and-text pairs followed within one second; pairs past
    // this are not folded (the switch's limit still holds for them), so the
    // folder's memory stays bounded when every trap of a flood carries
    // another text.
    static constexpr size_t kTrackedPairs = 64;
    // Traps of one switch written per second as they come. A real switch's
    // events (a few links going down at once, each seen on up to four
    // sockets) stay below it; a flood of distinct texts writes at most
    // this many lines, a fold line per tracked pair and one count line per
    // second. The switches counted are Monitor List switches only (no other
    // trap gets this far), so that list's capacity bounds them.
    static constexpr int kSwitchLimit = 20;

    TrapFolder(EventLog& log, TrapStore& store);

    // One trap from a Monitor List switch, received at timestamp (the log's
    // 19-character timestamp). Ends an earlier second first.
    void record(std::string_view timestamp, std::string_view addressText,
                std::string_view eventText);
    // Ends the second being counted when now is another second (the engine
    // calls this twice a second, so the fold line follows a flood's end
    // promptly); with an empty now it ends it in any case.
    void flush(std::string_view now = {});

    // "(N identical traps folded)"
    static std::string foldedText(long count);
    // "(N traps over 20 a second not logged)"
    static std::string overLimitText(long count);
    // The trap's log line and store entry, unfolded.
    static void write(EventLog& log, TrapStore& store, std::string_view timestamp,
                      std::string_view addressText, std::string_view eventText);

    // A second has traps folded or over the limit that its end must write.
    bool foldPending() const { return pending_; }
    // Called when the first such trap of a second arrives: the engine arms
    // its flush timer then, and lets it rest while nothing waits.
    void setOnFoldPending(std::function<void()> onPending) { onPending_ = std::move(onPending); }

    // The counts of the switch with this address text (zero when none came).
    TrapTally tallyOf(std::string_view addressText) const;
    // From now on the arrivals are kept until taken. The folder's limits
    // bound them: per switch and second at most its limit of stored traps
    // and a fold line per tracked pair and one count line.
    void keepArrivals() { keepArrivals_ = true; }
    std::vector<TrapArrival> takeArrivals();

private:
    struct Pair {
        std::string address;
        std::string text;
        long seen = 0;
        std::chrono::system_clock::time_point last;
    };
    struct Sender {
        std::string address;
        int written = 0;
        long overLimit = 0;
        std::chrono::system_clock::time_point last;
    };

    Sender& senderOf(std::string_view addressText);
    void notePending();
    void writeFold(std::string_view address, std::string_view text, long count, bool overLimit,
                   std::chrono::system_clock::time_point last);

    EventLog& log_;
    TrapStore& store_;
    std::string second_; // timestamp of the second being counted
    std::vector<Pair> pairs_;
    std::vector<Sender> senders_;
    // Monitor List switches only (no other trap gets this far).
    std::map<std::string, TrapTally, std::less<>> tallies_;
    bool keepArrivals_ = false;
    std::vector<TrapArrival> arrivals_;
    bool pending_ = false;
    std::function<void()> onPending_;
};

} // namespace corvane
