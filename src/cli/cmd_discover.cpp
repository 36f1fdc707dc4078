#include "cli/cmd_discover.h"

#include "app/device_table.h"
#include "app/engine/engine.h"
#include "app/fleet_inventory.h"
#include "app/inventory_file.h"
#include "cli/cli_session.h"
#include "cli/conflict_output.h"
#include "cli/diff_output.h"
#include "cli/switch_request.h"
#include "cli/table_csv.h"
#include "cli/table_output.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <optional>

namespace corvane {

const char* const kDiscoverExitCodesHelp =
        "Exit codes: 0 success (with --conflicts: none; with --diff: no difference), 1 failure "
        "(the reason on standard error), a conflict with --conflicts, a difference with --diff, "
        "2 usage error, 3 the --diff inventory could not be read (nothing was sent), 130 "
        "interrupted (Ctrl-C), 143 terminated (SIGTERM).";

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
    CLI::Option* csv =
            sub->add_flag("--csv", options.csv,
                          "Print comma-separated values: the column titles, then one line per "
                          "row. A cell that begins with =, +, - or @ gets a leading ' so that a "
                          "spreadsheet shows it as text instead of running it as a formula")
                    ->excludes("--json");
    CLI::Option* records =
            sub->add_flag("--records", options.records,
                          "With --json: add each row's red mark and capability words");
    CLI::Option* conflicts = sub->add_flag(
            "--conflicts", options.conflicts,
            "Print the address conflicts instead of the table, one per line: "
            "mac_at_two_addresses (one MAC answering from two addresses), address_of_two_macs "
            "(two MACs answering at one address), own_address (a switch answering with an "
            "address of this computer); exit code 1 when there is one");
    sub->add_option("--inventory", options.inventory,
                    "Also write what the discovery saw to FILE (atomically): JSON with sorted "
                    "keys, {\"switches\": {MAC: {ip, mask, gateway, dhcp, name, location, trap, "
                    "group-interval, lldp, snmp, product, firmware, interface-version}}, "
                    "\"without_mac\": {ADDRESS: {ip}}} for the Monitor List switches that have "
                    "not answered yet; every value a string as set takes it");
    sub->add_option("--diff", options.diff,
                    "Print instead of the table what differs from the inventory FILE: the "
                    "switches added and missing, and per switch each field changed from what "
                    "to what (text, or one object with --json); exit code 1 when anything "
                    "differs, 0 when nothing does")
            ->excludes(csv)
            ->excludes(records)
            ->excludes(conflicts);
    return sub;
}

namespace {

// The table, the conflicts or the diff, in the chosen format.
std::string discoverOutput(const DeviceTable& table, const DiscoverOptions& options,
                           const std::optional<InventoryDiff>& diff) {
    if (diff) {
        return options.json ? diffJson(*diff) : diffText(*diff);
    }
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
    std::optional<Inventory> baseline;
    std::string error;
    if (!options.diff.empty()) {
        baseline.emplace();
        if (readInventoryFile(options.diff, *baseline, error) != 0) {
            std::fprintf(stderr, "corvane-cli: %s\n", error.c_str());
            return kExitRefused;
        }
    }
    CliSession session(cfgFolder);
    if (int rc = session.start(); rc != kExitOk) {
        return rc;
    }
    Engine& engine = session.engine();
    const int sent = engine.discover();
    const bool completed = session.run(static_cast<long long>(options.waitSeconds * 1000));
    endDiscovery(engine);
    const Inventory now = inventoryOf(engine.table());
    std::optional<InventoryDiff> diff;
    if (baseline) {
        diff = diffInventories(*baseline, now);
    }
    const std::string out = discoverOutput(engine.table(), options, diff);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    if (!completed) {
        return session.stopCode();
    }
    if (!options.inventory.empty() && writeInventoryFile(options.inventory, now, error) != 0) {
        std::fprintf(stderr, "corvane-cli: %s\n", error.c_str());
        return kExitFailure;
    }
    if ((options.conflicts && !engine.table().conflicts().empty()) || (diff && !diff->empty())) {
        return kExitFailure;
    }
    return sent == 0 ? kExitOk : kExitFailure;
}

} // namespace corvane
