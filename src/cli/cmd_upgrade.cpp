#include "cli/cmd_upgrade.h"

#include "app/commands.h"
#include "app/device_table.h"
#include "app/engine/engine.h"
#include "cli/cli_session.h"
#include "cli/password_input.h"
#include "cli/switch_request.h"
#include "cli/upgrade_view.h"
#include "firmware/engine/firmware_run.h"
#include "firmware/firmware_image.h"
#include "firmware/upgrade_session.h"
#include "platform/code_page.h"

#include <CLI/CLI.hpp>
#include <QObject>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace corvane {

namespace {

constexpr long long kWorkerPollMs = 100;

// The targets' switches in the order given; the exit code after a message
// when one is not in the table.
int findTargets(const Engine& engine, const std::vector<std::string>& targets,
                std::vector<SwitchId>& found) {
    for (const std::string& target : targets) {
        TargetLookup lookup = resolveTarget(engine.table(), target, "no such switch in the table");
        if (lookup.exitCode != kExitOk) {
            return lookup.exitCode;
        }
        // Each switch once, as a selection holds each row once.
        if (std::find(found.begin(), found.end(), lookup.id) == found.end()) {
            found.push_back(std::move(lookup.id));
        }
    }
    return kExitOk;
}

} // namespace

CLI::App* addUpgradeCommand(CLI::App& app, UpgradeOptions& options) {
    CLI::App* sub = app.add_subcommand(
            "upgrade", "Upgrade the firmware of one or several switches as the Multi Firmware "
                       "Upgrade dialog does, one switch after the other, and print its table.");
    sub->add_option("TARGET", options.targets, "IP or MAC addresses of the switches")->required();
    sub->add_option("--firmware", options.firmware, "The firmware file (*.hex)")->required();
    sub->add_option("--wait", options.waitSeconds,
                    "Seconds to collect discovery replies before the command (default 3)")
            ->check(CLI::Range(0.0, 3600.0));
    addPasswordOptions(*sub, options.password);
    return sub;
}

int runUpgrade(const std::string& cfgFolder, const UpgradeOptions& options) {
    CliSession session(cfgFolder);
    if (int rc = startAndDiscover(session, options.waitSeconds); rc != kExitOk) {
        return rc;
    }
    Engine& engine = session.engine();
    std::vector<SwitchId> targets;
    if (int rc = findTargets(engine, options.targets, targets); rc != kExitOk) {
        return rc;
    }
    UpgradeQueue queue;
    const CommandOutcome outcome = engine.multiFirmwareUpgrade(targets, queue);
    if (outcome.action != CommandAction::OpenFirmwareUpgrade) {
        session.op().showMessageBox(outcome.refusal.text, outcome.refusal.caption,
                                    outcome.refusal.style);
        return kExitFailure;
    }
    PasswordLines lines;
    if (int rc = readPasswords(options.password, {"Password"}, lines); rc != kExitOk) {
        return rc;
    }
    std::u16string password = utf8ToUtf16(lines[0]);
    lines.wipe();
    CliUpgradeView view(queue.targets, stdout, isatty(STDOUT_FILENO) == 1);
    QObject viewContext;
    FirmwareRun run(engine, queue.targets, view, viewContext);
    run.open();
    std::string rememberedPath;
    const int started = run.upgrade(options.firmware, password, rememberedPath);
    wipeSecret(password); // the run keeps its own copy for every switch's trigger
    if (started != 0) {
        if (!run.refusalReason().empty()) {
            std::fprintf(stderr, "corvane-cli: %s: %s\n", options.firmware.c_str(),
                         run.refusalReason().c_str());
        }
        run.end();
        return kExitFailure;
    }
    const FirmwareImage& image = *run.session().image;
    std::fprintf(stderr, "corvane-cli: firmware %s: %zu bytes, SHA-256 %s\n", image.path.c_str(),
                 image.bytes.size(), image.sha256.c_str());
    bool stopped = false;
    bool changeTold = false;
    while (run.workerRunning() && !stopped) {
        stopped = !session.run(kWorkerPollMs);
        if (!changeTold && changedOnDisk(image)) {
            changeTold = true;
            std::fprintf(stderr,
                         "corvane-cli: %s changed on disk; every switch still gets the image "
                         "read at the start (SHA-256 %s)\n",
                         image.path.c_str(), image.sha256.c_str());
        }
    }
    // Like Cancel: the worker stops and every neighbour entry is removed.
    run.end();
    session.run(0); // the view's last queued calls
    const std::string table = view.table();
    std::fwrite(table.data(), 1, table.size(), stdout);
    std::fflush(stdout);
    if (stopped) {
        return session.stopCode();
    }
    return view.allOk() ? kExitOk : kExitFailure;
}

} // namespace corvane
