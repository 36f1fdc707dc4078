#include "cli/switch_request.h"

#include "app/device_table.h"
#include "app/engine/engine.h"
#include "app/send_set_request.h"
#include "cli/cli_session.h"
#include "protocol/protocol_state.h"

#include <CLI/CLI.hpp>
#include <arpa/inet.h>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace corvane {

namespace {

constexpr long long kAnswerPollMs = 50;
constexpr const char* kNotInTableText = "no such switch in the table";

std::string macKey(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c == ':' || c == '-') && i % 3 == 2) {
            continue;
        }
        if (!std::isxdigit(c)) {
            return {};
        }
        out.push_back(static_cast<char>(std::tolower(c)));
    }
    return out.size() == 12 ? out : std::string();
}

} // namespace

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
    return macKey(target);
}

int findTargetRow(const DeviceTable& table, std::string_view key, bool isIp) {
    int found = -1;
    const int rows = table.rowCount();
    for (int r = 0; r < rows; ++r) {
        const DeviceRecord rec = table.record(r);
        const std::string_view text = isIp ? fieldText(rec.ipText) : fieldText(rec.macText);
        if (text != key) {
            continue;
        }
        if (rec.listState != Discovered) {
            return r;
        }
        if (found < 0) {
            found = r;
        }
    }
    return found;
}

void takeRequestSnapshot(Engine& engine, RequestSnapshot& snapshot) {
    {
        DeviceTable::Access access = engine.table().access();
        const int n = access.rowCount();
        snapshot.rows.clear();
        for (int i = 0; i < n; ++i) {
            snapshot.rows.push_back(access.slot(i));
        }
    }
    const ProtocolState& state = engine.state();
    snapshot.context.rows = snapshot.rows;
    // A negative slot would wrap to a huge one, which finds no record.
    snapshot.context.currentSwitch = static_cast<size_t>(state.currentSwitch);
    snapshot.context.currentList =
            state.currentList == 1 ? CurrentList::Monitor : CurrentList::Discovery;
    snapshot.context.protocolId = engine.table().protocolId();
    snapshot.context.sequence = state.setSequence;
}

int resolveTarget(const DeviceTable& table, const std::string& target, const char* missing,
                  int& row) {
    bool isIp = false;
    const std::string key = targetKey(target, isIp);
    if (key.empty()) {
        std::fprintf(stderr, "corvane-cli: %s: not an IP address or a MAC address\n",
                     target.c_str());
        return kExitUsage;
    }
    row = findTargetRow(table, key, isIp);
    if (row < 0) {
        std::fprintf(stderr, "corvane-cli: %s: %s\n", key.c_str(), missing);
        return kExitFailure;
    }
    return kExitOk;
}

int startAndDiscover(CliSession& session, double waitSeconds) {
    if (int rc = session.start(); rc != kExitOk) {
        return rc;
    }
    session.engine().discover();
    return session.run(static_cast<long long>(waitSeconds * 1000)) ? kExitOk : session.stopCode();
}

int openOnTarget(CliSession& session, const SwitchRequestOptions& options, SwitchCommand command,
                 CommandAction expected) {
    bool isIp = false;
    if (targetKey(options.target, isIp).empty()) {
        std::fprintf(stderr, "corvane-cli: %s: not an IP address or a MAC address\n",
                     options.target.c_str());
        return kExitUsage;
    }
    if (int rc = startAndDiscover(session, options.waitSeconds); rc != kExitOk) {
        return rc;
    }
    Engine& engine = session.engine();
    int row = -1;
    if (int rc = resolveTarget(engine.table(), options.target, kNotInTableText, row);
        rc != kExitOk) {
        return rc;
    }
    engine.table().setSelection({row});
    const CommandOutcome outcome = command(engine.table(), engine.state());
    if (outcome.action == CommandAction::Refuse) {
        session.op().showMessageBox(outcome.refusal.text, outcome.refusal.caption,
                                    outcome.refusal.style);
        return kExitFailure;
    }
    if (outcome.action != expected) {
        // The window does nothing here (a product family without this command).
        std::fprintf(stderr, "corvane-cli: %s: the switch does not offer this command\n",
                     options.target.c_str());
        return kExitFailure;
    }
    return kExitOk;
}

int sendAndAwait(CliSession& session, SetOutcome& outcome, double answerSeconds) {
    if (outcome.refusal) {
        session.op().showMessageBox(outcome.refusal->text, outcome.refusal->caption,
                                    outcome.refusal->style);
        return kExitFailure;
    }
    Engine& engine = session.engine();
    const int shownBefore = session.op().askedCount();
    const int sent =
            sendSetRequest(engine.table(), engine.senders(), engine.state(), outcome.request);
    wipeSetRequest(outcome.request);
    if (sent != 0) {
        return kExitFailure;
    }
    // The receive path clears the pending MAC with "Set successful"; any
    // refusal of the switch ("Password error", ...) is a message without it.
    long long left = static_cast<long long>(answerSeconds * 1000);
    while (left > 0) {
        if (!session.run(kAnswerPollMs)) {
            return session.stopCode();
        }
        left -= kAnswerPollMs;
        if (engine.state().pendingMac[0] == 0) {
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
