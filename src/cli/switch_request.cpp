#include "cli/switch_request.h"

#include "app/device_table.h"
#include "app/engine/engine.h"
#include "app/fleet_switches.h"
#include "app/switch_requests.h"
#include "cli/cli_session.h"

#include <CLI/CLI.hpp>
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

namespace corvane {

namespace {

// Also the step by which the remaining time shrinks: the shortest --timeout, 0.1 s, gives two
// polls.
constexpr long long kAnswerPollMs = 50;
constexpr const char* kNotInTableText = "no such switch in the table";

} // namespace

// CLI11 keeps references to the fields and fills them while parsing, so options must outlive the
// parse.
void addSwitchRequestOptions(CLI::App& sub, SwitchRequestOptions& options) {
    sub.add_option("TARGET", options.target,
                   "The switch: its IP address or MAC address as the table shows it")
            ->required();
    sub.add_option("--wait", options.waitSeconds,
                   "Seconds to collect discovery replies before the command (default 3)")
            ->check(CLI::Range(0.0, 3600.0));
    sub.add_option("--timeout", options.answerSeconds,
                   "Seconds to wait for the switch's answer (default 5)")
            ->check(CLI::Range(0.1, 3600.0));
    addPasswordOptions(sub, options.password);
}

std::string targetKey(std::string_view target, bool& isIp) {
    in_addr addr{};
    const std::string text(target);
    isIp = inet_pton(AF_INET, text.c_str(), &addr) == 1;
    if (isIp) {
        char dotted[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &addr, dotted, sizeof dotted);
        return dotted;
    }
    return macKeyOf(target);
}

TargetLookup resolveTarget(const DeviceTable& table, const std::string& target,
                           const char* missing) {
    bool isIp = false;
    const std::string key = targetKey(target, isIp);
    if (key.empty()) {
        std::fprintf(stderr, "corvane-cli: %s: not an IP address or a MAC address\n",
                     target.c_str());
        return {kExitUsage, {}};
    }
    std::optional<SwitchId> id = table.findTarget(key, isIp);
    if (!id) {
        std::fprintf(stderr, "corvane-cli: %s: %s\n", key.c_str(), missing);
        return {kExitFailure, {}};
    }
    return {kExitOk, std::move(*id)};
}

int startAndDiscover(CliSession& session, double waitSeconds) {
    if (int rc = session.start(); rc != kExitOk) {
        return rc;
    }
    return discoverAgain(session, waitSeconds);
}

int discoverAgain(CliSession& session, double waitSeconds) {
    session.engine().discover();
    if (!session.run(static_cast<long long>(waitSeconds * 1000))) {
        return session.stopCode();
    }
    endDiscovery(session.engine());
    return kExitOk;
}

void endDiscovery(Engine& engine) {
    for (const AddressMove& move : engine.endDiscoveryRound()) {
        std::fprintf(stderr, "corvane-cli: %s moved from %s to %s\n", move.mac.c_str(),
                     move.from.c_str(), move.to.c_str());
    }
}

TargetLookup openOnTarget(CliSession& session, const SwitchRequestOptions& options,
                          SwitchCommand command, CommandAction expected) {
    bool isIp = false;
    if (targetKey(options.target, isIp).empty()) {
        std::fprintf(stderr, "corvane-cli: %s: not an IP address or a MAC address\n",
                     options.target.c_str());
        return {kExitUsage, {}};
    }
    if (int rc = startAndDiscover(session, options.waitSeconds); rc != kExitOk) {
        return {rc, {}};
    }
    Engine& engine = session.engine();
    TargetLookup found = resolveTarget(engine.table(), options.target, kNotInTableText);
    if (found.exitCode != kExitOk) {
        return found;
    }
    const CommandOutcome outcome = engine.runCommand(command, found.id);
    if (outcome.action == CommandAction::Refuse) {
        session.op().showMessageBox(outcome.refusal.text, outcome.refusal.caption,
                                    outcome.refusal.style);
        return {kExitFailure, {}};
    }
    if (outcome.action != expected) {
        // The window does nothing here (a product family without this command).
        std::fprintf(stderr, "corvane-cli: %s: the switch does not offer this command\n",
                     options.target.c_str());
        return {kExitFailure, {}};
    }
    return found;
}

SetOutcome acceptOn(Engine& engine, const SwitchId& target, const DialogRules& rules) {
    const TakenSnapshot taken = engine.requests().snapshotFor(target);
    return taken.snapshot ? rules(taken.snapshot->context) : refusedOutcome(taken.refusal);
}

int sendAndAwait(CliSession& session, SetOutcome& outcome, double answerSeconds) {
    if (outcome.refusal) {
        session.op().showMessageBox(outcome.refusal->text, outcome.refusal->caption,
                                    outcome.refusal->style);
        return kExitFailure;
    }
    SwitchRequests& requests = session.engine().requests();
    const int shownBefore = session.op().askedCount();
    const int sent = requests.send(outcome.request);
    wipeSetRequest(outcome.request);
    if (sent != 0) {
        return kExitFailure;
    }
    // The receive path clears the pending request with "Set successful"; any
    // refusal of the switch ("Password error", ...) is a message without it.
    long long left = static_cast<long long>(answerSeconds * 1000);
    while (left > 0) {
        if (!session.run(kAnswerPollMs)) {
            return session.stopCode();
        }
        left -= kAnswerPollMs;
        if (!requests.acknowledgementPending()) {
            return kExitOk;
        }
        if (session.op().askedCount() > shownBefore) {
            return kExitFailure;
        }
    }
    std::fprintf(stderr, "corvane-cli: no answer from the switch within %g s\n", answerSeconds);
    return kExitFailure;
}

} // namespace corvane
