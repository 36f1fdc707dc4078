#include "cli/cmd_upgrade.h"

#include "app/commands.h"
#include "app/engine/engine.h"
#include "cli/campaign_output.h"
#include "cli/campaign_rows.h"
#include "cli/cli_session.h"
#include "cli/password_input.h"
#include "cli/switch_request.h"
#include "cli/upgrade_view.h"
#include "firmware/campaign_journal.h"
#include "firmware/campaign_plan.h"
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

const char* const kUpgradeExitCodesHelp =
        "Exit codes: 0 every switch OK or skipped as already at --expect-version, 1 some "
        "switches failed (the reasons on standard error and in the table), 2 usage error, 3 "
        "refused before the first trigger (nothing sent: the file, the password, the switches "
        "chosen, the report file), 4 stopped by --canary or --max-failures (the switches not "
        "started are \"Skipped--campaign stopped\"), 130 interrupted (Ctrl-C), 143 terminated "
        "(SIGTERM), 129 hung up (SIGHUP); on the last three every transfer under way is ended "
        "and the report written.";

namespace {

constexpr long long kWorkerPollMs = 100;
constexpr const char* kStoppedState = "Skipped--campaign stopped";

std::string outcomeOf(int exitCode) {
    switch (exitCode) {
    case kExitOk:
        return "ok";
    case kExitFailure:
        return "some failed";
    case kExitRefused:
        return "refused";
    case kExitCampaignStopped:
        return "stopped";
    case kExitInterrupted:
        return "interrupted";
    case kExitTerminated:
        return "terminated";
    case kExitHungUp:
        return "hung up";
    default:
        return "ended";
    }
}

bool isStopCode(int rc) {
    return rc == kExitInterrupted || rc == kExitTerminated || rc == kExitHungUp;
}

// Discovery, the rows, and the Multi Firmware Upgrade command over the
// switches to upgrade, whose queue gives their rows. kExitOk, or the code.
int prepareRows(CliSession& session, const UpgradeOptions& options, const std::string& expect,
                CampaignRows& rows) {
    if (int rc = checkTargets(options.targets); rc != kExitOk) {
        return rc;
    }
    if (int rc = startAndDiscover(session, options.waitSeconds); rc != kExitOk) {
        return isStopCode(rc) ? rc : kExitRefused;
    }
    Engine& engine = session.engine();
    if (int rc = resolveCampaignRows(engine.table(), options.targets, expect, rows);
        rc != kExitOk) {
        return rc;
    }
    if (rows.toUpgrade.empty()) {
        return kExitOk;
    }
    UpgradeQueue queue;
    const CommandOutcome outcome = engine.multiFirmwareUpgrade(rows.toUpgrade, queue);
    if (outcome.action != CommandAction::OpenFirmwareUpgrade ||
        queue.targets.size() != rows.upgradeRows.size()) {
        session.op().showMessageBox(outcome.refusal.text, outcome.refusal.caption,
                                    outcome.refusal.style);
        return kExitRefused;
    }
    for (size_t i = 0; i < queue.targets.size(); ++i) {
        rows.rows[static_cast<size_t>(rows.upgradeRows[i])] = queue.targets[i];
    }
    return kExitOk;
}

int readPassword(const UpgradeOptions& options, std::u16string& password) {
    PasswordLines lines;
    if (int rc = readPasswords(options.password, {"Password"}, lines); rc != kExitOk) {
        return rc == kExitFailure ? kExitRefused : rc;
    }
    password = utf8ToUtf16(lines[0]);
    lines.wipe();
    return kExitOk;
}

void applyDecided(const CampaignRows& rows, CampaignPlan& plan, CampaignJournal& journal,
                  CliUpgradeView& view) {
    for (const DecidedRow& d : rows.decided) {
        if (d.failed) {
            plan.presetFailed(d.row);
        } else {
            plan.presetSkipped(d.row);
        }
        journal.decideRow(d.row, d.state, d.reason);
        view.setStateCell(d.row, d.state);
    }
}

// Starts the worker: 0, or the exit code after the refusal was said.
int startRun(FirmwareRun& run, const UpgradeOptions& options, std::u16string& password) {
    std::string rememberedPath;
    const int started = run.upgrade(options.firmware, password, rememberedPath);
    wipeSecret(password); // the run keeps its own copy for every switch's trigger
    if (started != 0) {
        if (!run.refusalReason().empty()) {
            std::fprintf(stderr, "corvane-cli: %s: %s\n", options.firmware.c_str(),
                         run.refusalReason().c_str());
        }
        return kExitRefused;
    }
    const FirmwareImage& image = *run.session().image;
    std::fprintf(stderr, "corvane-cli: firmware %s: %zu bytes, SHA-256 %s\n", image.path.c_str(),
                 image.bytes.size(), image.sha256.c_str());
    return kExitOk;
}

// Runs the event loop while the worker walks the rows, saying what happens
// and keeping the report current. False when a stop signal ended it.
bool superviseRun(CliSession& session, FirmwareRun& run, CampaignNotes& notes, ReportFile& report) {
    const FirmwareImage* image = run.session().image.get();
    CampaignJournal& journal = run.journal();
    bool changeTold = false;
    uint64_t seen = UINT64_MAX;
    while (run.workerRunning()) {
        if (!session.run(kWorkerPollMs)) {
            return false;
        }
        if (image != nullptr && !changeTold && changedOnDisk(*image)) {
            changeTold = true;
            journal.noteImageChanged();
            std::fprintf(stderr,
                         "corvane-cli: %s changed on disk; every switch still gets the image "
                         "read at the start (SHA-256 %s)\n",
                         image->path.c_str(), image->sha256.c_str());
        }
        if (journal.revision() != seen) {
            seen = journal.revision();
            notes.tell(journal.snapshot());
            report.write(journal);
        }
    }
    return true;
}

// After the run: the rows a brake kept from starting, the exit code, the
// last notes, the report and the table.
int finishCampaign(FirmwareRun& run, CampaignPlan& plan, CliUpgradeView& view, CampaignNotes& notes,
                   ReportFile& report, int stopCode) {
    CampaignJournal& journal = run.journal();
    int code = stopCode;
    if (code == kExitOk) {
        for (int row : plan.stoppedRows()) {
            view.setStateCell(row, kStoppedState);
            journal.decideRow(row, kStoppedState, "not started: the campaign was stopped");
        }
        code = plan.stopped()                             ? kExitCampaignStopped
               : plainOutcome(journal.snapshot()) == "ok" ? kExitOk
                                                          : kExitFailure;
    }
    journal.end(outcomeOf(code), code);
    notes.tell(journal.snapshot());
    report.write(journal, true);
    const std::string table = view.table();
    std::fwrite(table.data(), 1, table.size(), stdout);
    std::fflush(stdout);
    return code;
}

} // namespace

CLI::App* addUpgradeCommand(CLI::App& app, UpgradeOptions& options) {
    CLI::App* sub = app.add_subcommand(
            "upgrade", "Upgrade the firmware of one or several switches as the Multi Firmware "
                       "Upgrade dialog does, one switch after the other (or --parallel), and "
                       "print its table. A switch not found by the discovery is a failed row; "
                       "the others go on.");
    sub->add_option("TARGET", options.targets, "IP or MAC addresses of the switches")->required();
    sub->add_option("--firmware", options.firmware, "The firmware file (*.hex)")->required();
    sub->add_option("--wait", options.waitSeconds,
                    "Seconds to collect discovery replies before the command (default 3)")
            ->check(CLI::Range(0.0, 3600.0));
    sub->add_option("--expect-version", options.expectVersion,
                    "The version the firmware brings: a switch already reporting it is skipped, "
                    "and an upgraded one is OK only when it reports it. Running the same "
                    "command again then resumes a campaign.");
    sub->add_option("--report", options.report,
                    "Write the campaign's record as JSON to this file (replaced atomically as "
                    "the run goes, and at its end, also on Ctrl-C, SIGTERM and SIGHUP)");
    sub->add_option("--canary", options.canary,
                    "Upgrade the first N switches alone first; the rest only when all of them "
                    "end OK")
            ->check(CLI::Range(0, 512));
    sub->add_option("--max-failures", options.maxFailures, "Start no new switch once N have failed")
            ->check(CLI::Range(0, 512));
    sub->add_option("--parallel", options.parallel,
                    "Upgrade up to K switches at once, each with its own transfer, restart and "
                    "search (default 1: one after the other); triggers still go out one at a "
                    "time, and every progress line names its switch")
            ->check(CLI::Range(1, 64));
    addPasswordOptions(*sub, options.password);
    return sub;
}

int runUpgrade(const std::string& cfgFolder, const UpgradeOptions& options) {
    CliSession session(cfgFolder);
    const std::string expect = utf16ToAnsi(utf8ToUtf16(options.expectVersion));
    CampaignRows rows;
    if (int rc = prepareRows(session, options, expect, rows); rc != kExitOk) {
        return rc;
    }
    std::u16string password;
    if (!rows.toUpgrade.empty()) {
        if (int rc = readPassword(options, password); rc != kExitOk) {
            return rc;
        }
    }
    // Several transfers at once cannot share one bar redrawn in place.
    CliUpgradeView view(rows.rows, stdout, options.parallel == 1 && isatty(STDOUT_FILENO) == 1);
    QObject viewContext;
    const int lanes = std::min(options.parallel, std::max<int>(1, rows.toUpgrade.size()));
    FirmwareRun run(session.engine(), rows.rows, view, viewContext, lanes, &view);
    CampaignPlan plan(static_cast<int>(rows.rows.size()), {options.canary, options.maxFailures});
    CampaignJournal& journal = run.journal();
    journal.setSettings(
            {options.expectVersion, options.canary, options.maxFailures, options.parallel});
    applyDecided(rows, plan, journal, view);
    run.setPlan(&plan);
    run.setExpectVersion(expect);
    ReportFile report(options.report);
    CampaignNotes notes(stderr);
    // A report that cannot be written is found out before anything is sent.
    if (!report.write(journal, true)) {
        return kExitRefused;
    }
    run.open();
    if (rows.toUpgrade.empty()) {
        journal.begin(); // every row was decided: nothing to send
    } else if (int rc = startRun(run, options, password); rc != kExitOk) {
        run.end();
        journal.end(outcomeOf(rc), rc);
        report.write(journal, true);
        return rc;
    }
    const bool stopped = !superviseRun(session, run, notes, report);
    // Like Cancel: the worker stops, a transfer under way is ended and every
    // neighbour entry is removed.
    run.end();
    session.run(0); // the view's last queued calls
    return finishCampaign(run, plan, view, notes, report, stopped ? session.stopCode() : kExitOk);
}

} // namespace corvane
