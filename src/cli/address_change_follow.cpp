#include "cli/address_change_follow.h"

#include "app/engine/address_search.h"
#include "app/engine/engine.h"
#include "cli/cli_session.h"
#include "cli/switch_request.h"
#include "cli/table_output.h"
#include "protocol/protocol_state.h"

#include <cstdio>

namespace corvane {

namespace {

constexpr long long kLookMs = 50;

std::string dotted(uint32_t address) {
    char text[20];
    dottedText(address, text);
    return text;
}

// Runs the search to its end; the moves of its rounds are named as a
// discovery names them. False when a stop signal ended it.
bool runSearch(CliSession& session, AddressSearch& search) {
    Engine& engine = session.engine();
    const QMetaObject::Connection moves =
            QObject::connect(&engine, &Engine::switchMoved, &engine,
                             [](const QString& mac, const QString& from, const QString& to) {
                                 std::fprintf(stderr, "corvane-cli: %s moved from %s to %s\n",
                                              qPrintable(mac), qPrintable(from), qPrintable(to));
                             });
    search.start();
    bool running = true;
    while (running && !search.done()) {
        running = session.run(kLookMs);
    }
    QObject::disconnect(moves);
    return running;
}

} // namespace

ChangeVerdict checkChangeBeforeSending(CliSession& session, const AddressChange& change,
                                       bool force) {
    if (change.refusal) {
        session.op().showMessageBox(change.refusal->text, change.refusal->caption,
                                    change.refusal->style);
        return ChangeVerdict::Refused;
    }
    if (change.changes && change.outsideSubnets) {
        std::fprintf(stderr, "Warning: %s\n", std::string(kOutsideSubnetsText).c_str());
        if (!force) {
            std::fprintf(stderr, "corvane-cli: nothing sent; --force sends it anyway\n");
            return ChangeVerdict::NeedsForce;
        }
    }
    return ChangeVerdict::Go;
}

ChangeFollowed followAddressChange(CliSession& session, const std::string& mac,
                                   const AddressChange& change, SetOutcome* revert,
                                   double searchSeconds, double answerSeconds) {
    ChangeFollowed out;
    Engine& engine = session.engine();
    const auto limit = std::chrono::milliseconds(static_cast<long long>(searchSeconds * 1000));
    AddressSearch search(engine, mac, change.to, limit, false);
    if (!runSearch(session, search)) {
        return out;
    }
    const std::string to = dotted(change.to);
    if (search.outcome() == AddressSearch::Outcome::Found) {
        std::printf("%s now answers at %s\n", mac.c_str(), to.c_str());
        std::fflush(stdout);
        out.found = true;
        return out;
    }
    std::fprintf(stderr, "corvane-cli: %s does not answer at %s within %g s%s\n", mac.c_str(),
                 to.c_str(), searchSeconds,
                 search.heardAt().empty()
                         ? ""
                         : (" (it answers at " + joined(search.heardAt(), ", ") + ")").c_str());
    if (revert == nullptr) {
        return out;
    }
    const std::string from = dotted(change.from);
    if (revert->refusal) {
        std::fprintf(stderr, "corvane-cli: %s: its old address %s cannot be sent back: %s\n",
                     mac.c_str(), from.c_str(), revert->refusal->text.c_str());
        return out;
    }
    setRequestSequence(revert->request, engine.state().setSequence);
    if (sendAndAwait(session, *revert, answerSeconds) != kExitOk) {
        return out;
    }
    out.reverted = true;
    std::fprintf(stderr, "corvane-cli: %s: sent its old address %s back\n", mac.c_str(),
                 from.c_str());
    AddressSearch again(engine, mac, change.from, limit, false);
    if (!runSearch(session, again)) {
        return out;
    }
    out.answersAgain = again.outcome() == AddressSearch::Outcome::Found;
    std::fprintf(stderr,
                 out.answersAgain ? "corvane-cli: %s answers at %s again\n"
                                  : "corvane-cli: %s does not answer at %s either\n",
                 mac.c_str(), from.c_str());
    return out;
}

} // namespace corvane
