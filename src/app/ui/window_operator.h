#pragma once

// The main window's side of the core: the operator steps of the device lists
// (the add-by-address dialog, the web browser), the receive path's host (a
// re-run after "Password error", the Trap entry's alert) and the dialogs the
// commands open. Each dialog step is virtual, so a test can record which
// dialog a command reached without running one.

#include "app/list_operator.h"
#include "app/set_dialog_links.h"
#include "protocol/receive_path.h"

#include <QUrl>

#include <string>
#include <string_view>

namespace corvane {

class CCorvane_newGUIDlg;
struct InventoryDiff;
struct UpgradeQueue;

class WindowOperator : public ListOperator, public ReceiveHost {
public:
    explicit WindowOperator(CCorvane_newGUIDlg& window);
    ~WindowOperator() override;
    WindowOperator(const WindowOperator&) = delete;
    WindowOperator& operator=(const WindowOperator&) = delete;

    // ListOperator
    bool runAddByAddress(DeviceRecord& record) override;
    bool openWebBrowser(std::string_view ipText) override;

    // ReceiveHost
    void rerunPendingOperation(int pendingOperation) override;
    void showTrapAlert() override;

    // The dialogs of the commands, run modally on the current switch.
    virtual void runDeviceSettings();
    virtual void runPasswordManager();
    virtual void runDhcpRefresh();
    // The upgrade dialog gets its own window; the main window stays usable.
    virtual void runFirmwareUpgrade(const UpgradeQueue& queue);
    virtual void runUtilitySettings();
    virtual void runLog();
    virtual void runTrap();
    virtual void runHelp();
    // The differences from an inventory file (fileName for the caption).
    virtual void runInventoryCompare(const InventoryDiff& diff, const QString& fileName);
    // The browser step itself; false when the desktop could not open it.
    virtual bool openUrl(const QUrl& url);

    // http://<ipText>, or an empty URL when the text is not a host name or
    // address: the text comes from switches and files and must not be able
    // to turn into another scheme, path or user part.
    static QUrl webUrl(std::string_view ipText);

protected:
    CCorvane_newGUIDlg& window() const { return window_; }
    SetDialogLinks linksForCurrentSwitch();

private:
    CCorvane_newGUIDlg& window_;
    // The firmware file of the last upgrade, offered again for the whole run.
    std::string firmwarePath_;
};

} // namespace corvane
