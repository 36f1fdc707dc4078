#include "cli/cmd_discover.h"

#include "app/device_table.h"
#include "app/engine/engine.h"
#include "cli/cli_session.h"
#include "cli/conflict_output.h"
#include "cli/switch_request.h"
#include "cli/table_csv.h"
#include "cli/table_output.h"

#include <CLI/CLI.hpp>

#include <cstdio>

namespace corvane {

CLI::App* addDiscoverCommand(CLI::App& app, DiscoverOptions& options) {
    CLI::App* sub = app.add_subcommand(
            "discover",
            "Load the default monitor file, discover the switches on every adapter and print "
            "the table (Monitor List and Discovery List, in row order).");
    sub->add_option("--wait", options.waitSeconds, "Seconds to collect replies (default 3)")
            ->check(CLI::Range(0.0, 3600.0));
    sub->add_flag("--json", options.json,
                  "Print a JSON array of one object per row, keyed by the column titles; "
                  "control characters and Unicode direction controls in switch texts are "
                  "written as \\uXXXX");
    sub->add_flag("--csv", options.csv,
                  "Print comma-separated values: the column titles, then one line per row. A "
                  "cell that begins with =, +, - or @ gets a leading ' so that a spreadsheet "
                  "shows it as text instead of running it as a formula")
            ->excludes("--json");
    sub->add_flag("--records", options.records,
                  "With --json: add each row's red mark and capability words");
    sub->add_flag("--conflicts", options.conflicts,
                  "Print the address conflicts instead of the table, one per line: "
                  "mac_at_two_addresses (one MAC answering from two addresses), "
                  "address_of_two_macs (two MACs answering at one address), own_address (a "
                  "switch answering with an address of this computer); exit code 1 when there "
                  "is one");
    return sub;
}

namespace {

// The table, or the conflicts, in the chosen format.
std::string discoverOutput(const DeviceTable& table, const DiscoverOptions& options) {
    if (options.conflicts) {
        const std::vector<AddressConflict> conflicts = table.conflicts();
        return options.json  ? conflictsJson(conflicts)
               : options.csv ? gridCsv(conflictGrid(conflicts))
                             : alignedText(conflictGrid(conflicts));
    }
    return options.json  ? tableJson(table, options.records)
           : options.csv ? tableCsv(table)
                         : tableText(table);
}

} // namespace

int runDiscover(const std::string& cfgFolder, const DiscoverOptions& options) {
    CliSession session(cfgFolder);
    if (int rc = session.start(); rc != kExitOk) {
        return rc;
    }
    Engine& engine = session.engine();
    const int sent = engine.discover();
    const bool completed = session.run(static_cast<long long>(options.waitSeconds * 1000));
    endDiscovery(engine);
    const std::string out = discoverOutput(engine.table(), options);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    if (!completed) {
        return session.stopCode();
    }
    if (options.conflicts && !engine.table().conflicts().empty()) {
        return kExitFailure;
    }
    return sent == 0 ? kExitOk : kExitFailure;
}

} // namespace corvane
