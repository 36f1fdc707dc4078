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

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class EventLog;
class TrapStore;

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

private:
    struct Pair {
        std::string address;
        std::string text;
        long seen = 0;
    };
    struct Sender {
        std::string address;
        int written = 0;
        long overLimit = 0;
    };

    Sender& senderOf(std::string_view addressText);

    EventLog& log_;
    TrapStore& store_;
    std::string second_; // timestamp of the second being counted
    std::vector<Pair> pairs_;
    std::vector<Sender> senders_;
};

} // namespace corvane
