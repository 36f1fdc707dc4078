#include "cli/cmd_doctor.h"

#include "app/device_table.h"
#include "app/engine/engine.h"
#include "cli/cli_session.h"
#include "doctor/doctor_facts.h"
#include "doctor/doctor_report.h"
#include "doctor/doctor_rules.h"
#include "doctor/report_writers.h"
#include "platform/net_helper_client.h"
#include "platform/net_helper_protocol.h"
#include "platform/program_folder.h"
#include "protocol/other_protocol_senders.h"

#include <CLI/CLI.hpp>

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace corvane {

namespace {

// One discovery, unless the facts say it cannot run; its counts become the
// discovery facts.
void runOneDiscovery(const std::string& folder, HostFacts& f, double seconds) {
    DiscoveryFacts& d = f.discovery;
    d.skipped = discoverySkipReason(f);
    if (!d.skipped.empty()) {
        // The utility would fail to open these sockets just the same.
        d.couldNotStart = std::any_of(f.binds.begin(), f.binds.end(),
                                      [](const BindTrial& t) { return t.error != 0; });
        return;
    }
    CliSession session(folder);
    // The longest poll period: within the discovery's wait no timer tick can
    // declare a switch not alive and write that to the event log.
    if (session.start([](Engine& e) { e.setPollPeriod(300); }) != kExitOk) {
        d.skipped = "the utility could not start (see the messages above)";
        d.couldNotStart = true;
        return;
    }
    Engine& engine = session.engine();
    engine.discover();
    session.run(static_cast<long long>(seconds * 1000));
    engine.endDiscoveryRound();
    d.ran = true;
    d.adapters = repliesByAdapter(f, engine.counters().byAddress());
    d.conflicts = engine.table().conflicts();
    d.otherProtocol = engine.otherProtocolSenders().senders();
}

} // namespace

CLI::App* addDoctorCommand(CLI::App& app, DoctorOptions& options) {
    CLI::App* sub = app.add_subcommand(
            "doctor", "Say why switches may not answer this workstation: adapters, reverse-path "
                      "filtering, firewall, buffers, capabilities, define.ecf and ports, then one "
                      "discovery with the replies counted per adapter.");
    sub->add_flag("--json", options.json, "Print one JSON object instead of text");
    sub->add_option("--wait", options.waitSeconds,
                    "Seconds the discovery collects replies (default 3)")
            ->check(CLI::Range(0.0, 60.0));
    sub->footer(reportHelp());
    return sub;
}

int runDoctor(const std::string& cfgFolder, const DoctorOptions& options) {
    const std::string folder = cfgFolder.empty() ? configFolder() : cfgFolder;
    Diagnosis d;
    d.facts = gatherHostFacts(folder);
    // The program holds no capability of its own; the network helper does.
    const HelperStartFacts helper = netHelperStartFacts();
    d.facts.capabilities =
            ((helper.capabilities & kHelperNetRaw) != 0 ? 1ULL << kCapNetRaw : 0) |
            ((helper.capabilities & kHelperNetAdmin) != 0 ? 1ULL << kCapNetAdmin : 0);
    d.facts.program = program_invocation_short_name;
    d.facts.root = ::geteuid() == 0;
    d.facts.userCapabilities = d.facts.root ? fileCapabilities(helper.path) : 0;
    d.facts.capabilityFix = capabilityFix(helper, d.facts.program, d.facts.root);
    runOneDiscovery(folder, d.facts, options.waitSeconds);
    d.findings = diagnose(d.facts);
    d.exitCode = anyFailure(d.findings) ? kExitFailure : kExitOk;
    const DoctorReport report = buildReport(d);
    const std::string out = options.json ? reportJson(report) : reportText(report);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    return d.exitCode;
}

} // namespace corvane
