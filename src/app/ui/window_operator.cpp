#include "app/ui/window_operator.h"

#include "app/engine/address_follower.h"
#include "app/ui/inventory_compare_dialog.h"

#include "app/commands.h"
#include "app/device_table.h"
#include "app/set_dialog_links.h"
#include "app/ui/main_window.h"
#include "app/ui/utility_settings_dialog.h"
#include "dialogs/ui/add_remote_ip_dialog.h"
#include "dialogs/ui/device_setting_dialog.h"
#include "dialogs/ui/dhcp_password_dialog.h"
#include "dialogs/ui/password_manager_dialog.h"
#include "firmware/ui/upgrade_dialog.h"
#include "log/ui/about_dialog.h"
#include "log/ui/log_viewer_dialog.h"
#include "protocol/protocol_state.h"
#include "protocol/ui/trap_viewer_dialog.h"
#include "skin/outlook2_ctrl.h"

#include <QDesktopServices>

namespace corvane {

WindowOperator::WindowOperator(CCorvane_newGUIDlg& window) : window_(window) {}

WindowOperator::~WindowOperator() = default;

bool WindowOperator::runAddByAddress(DeviceRecord& record) {
    Add_remoteIP dialog(record, window_.messages(), window_.skin(), &window_);
    // Only an accepted dialog counts as success, so a caller must not use the record after false.
    return dialog.exec() == QDialog::Accepted;
}

QUrl WindowOperator::webUrl(std::string_view ipText) {
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    // StrictMode refuses anything that is not a plain host: no '@', '/',
    // ':' or blank can smuggle a user, path or port into the address.
    url.setHost(QString::fromLatin1(ipText.data(), static_cast<qsizetype>(ipText.size())),
                QUrl::StrictMode);
    // An empty host can still leave a valid URL that has just a scheme, so validity alone is not
    // enough and the text and the resulting host are tested too.
    if (ipText.empty() || !url.isValid() || url.host().isEmpty()) {
        return {};
    }
    return url;
}

bool WindowOperator::openWebBrowser(std::string_view ipText) {
    const QUrl url = webUrl(ipText);
    // A refused text comes back as an empty URL, which ends the chain here: openUrl is not called
    // and the result is false.
    return url.isValid() && !url.isEmpty() && openUrl(url);
}

bool WindowOperator::openUrl(const QUrl& url) {
    // The desktop's own handler, started with the URL as one argument,
    // never through a shell.
    return QDesktopServices::openUrl(url);
}

void WindowOperator::rerunPendingOperation(int pendingOperation) {
    window_.rerun(pendingOperation);
}

void WindowOperator::showTrapAlert() {
    window_.sidebar()->setTrapAlert(true);
    window_.sidebar()->repaint();
}

// The dialog is for the switch the command chose, held by its identity.
SetDialogLinks WindowOperator::linksForCurrentSwitch() {
    Engine& e = window_.engine();
    return SetDialogLinks(e.table(), e.requests(), e.state().currentSwitch, window_.messages(),
                          &e.addressFollower());
}

void WindowOperator::runDeviceSettings() {
    SetDialogLinks links = linksForCurrentSwitch();
    CDlgDeviceSetting dialog(links, window_.engine().settings().displayMode, window_.skin(),
                             &window_);
    dialog.exec();
}

void WindowOperator::runPasswordManager() {
    SetDialogLinks links = linksForCurrentSwitch();
    DlgDevicePasswordManager dialog(links, window_.skin(), &window_);
    dialog.exec();
}

void WindowOperator::runDhcpRefresh() {
    SetDialogLinks links = linksForCurrentSwitch();
    CDlgPassword dialog(links, window_.skin(), &window_);
    dialog.exec();
}

void WindowOperator::runInventoryCompare(const InventoryDiff& diff, const QString& fileName) {
    DlgInventoryCompare dialog(diff, fileName, window_.skin(), &window_);
    dialog.exec();
}

void WindowOperator::runFirmwareUpgrade(const UpgradeQueue& queue) {
    // The path is a member rather than a local, so it outlives this call and is handed to the next
    // upgrade as well.
    MultiFwUpgrade::open(window_.engine(), queue.targets, firmwarePath_, window_.skin(), &window_);
}

void WindowOperator::runUtilitySettings() {
    Engine& e = window_.engine();
    UtilitySettingsSinks sinks{
            [&e](int seconds) { e.setPollPeriod(seconds); },
            [&e](bool enabled, int interval) { e.setGroupReport(enabled, interval); },
    };
    // The engine counts the poll period in milliseconds and the dialog in whole seconds: 30000
    // becomes 30, which the drop-down shows as "30s".
    CDlgSetting dialog(e.configFolder(), window_.messages(), e.pollPeriodMs() / 1000,
                       e.settings().reportInterval, std::move(sinks), window_.skin(), &window_);
    dialog.exec();
}

void WindowOperator::runLog() {
    DlgLog dialog(window_.engine().configFolder(), window_.messages(), window_.skin(), &window_);
    dialog.exec();
}

void WindowOperator::runTrap() {
    COutlook2Ctrl* sidebar = window_.sidebar();
    DlgTrap dialog(
            window_.engine().traps(),
            [sidebar] {
                // Undoes what showTrapAlert did, with the same repaint after the change.
                sidebar->setTrapAlert(false);
                sidebar->repaint();
            },
            window_.skin(), &window_);
    dialog.exec();
}

void WindowOperator::runHelp() {
    CDlgHelp dialog(window_.skin(), &window_,
                    QString::fromStdString(window_.engine().configFolder()));
    dialog.exec();
}

} // namespace corvane
