#pragma once

// MultiFwUpgrade: the firmware upgrade dialog: the queue of switches as a list, the firmware
// path with Browse, the progress text and bar, the confirm password, Upgrade
// and Cancel. It is a window of its own (non-modal), so the main window stays
// usable while switches are upgraded; the transfer runs on a thread of its
// own (FirmwareRun) and only the widgets live on the GUI thread.
//
// The dialog is the GUI-thread side of the upgrade's view: the worker's and
// the transfer's writes reach it as queued calls. It is deleted only after
// the worker and the transfer thread have stopped.

#include "dialogs/ui/secret_field.h"
#include "firmware/firmware_interfaces.h"
#include "firmware/upgrade_target.h"
#include "skin/skinned_dialog.h"

#include <QElapsedTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLineEdit;
class QProgressBar;
class QStandardItemModel;
class QTableView;
class QTimer;

namespace corvane {

class CMinTitleBar;
class FirmwareHost;
class FirmwareRun;
class SkinButton;

inline constexpr const char* kUpgradeRunningText =
        "A firmware upgrade is running.\nWait until it has finished or cancel it.";

class MultiFwUpgrade : public SkinnedDialog, public UpgradeView {
    Q_OBJECT
public:
    enum Column { Index, ProductName, IpAddress, MacAddress, FirmwareVersion, State, ColumnCount };

    // rememberedPath is the firmware path kept for the whole run of the
    // program: shown when the dialog opens, replaced by Browse and Upgrade.
    // Opening sets the pending operation 3 and the current command 6.
    MultiFwUpgrade(FirmwareHost& host, std::vector<UpgradeTarget> targets,
                   std::string& rememberedPath, const Skin& skin, QWidget* parent = nullptr);
    ~MultiFwUpgrade() override;

    // Creates the dialog, shows it non-modal and lets it delete itself when
    // it closes. The window's Multi Firmware Upgrade command calls this.
    // An open dialog that is idle is closed and the new one takes its place
    // with the new selection. While one upgrades, the command is refused
    // with kUpgradeRunningText, that one is raised and returned, and its
    // queue stays as it is.
    static MultiFwUpgrade* open(FirmwareHost& host, std::vector<UpgradeTarget> targets,
                                std::string& rememberedPath, const Skin& skin,
                                QWidget* parent = nullptr);

    // The buttons.
    void browse();
    void upgrade();
    // After a run: the run's record as the JSON report, to a file chosen now.
    void saveReport();
    void cancelUpgrade();
    void closeUpgrade();
    void minimise();

    // UpgradeView, on the GUI thread.
    void setProgressText(std::string_view text) override;
    void showWait(UpgradeWait wait, int seconds) override;
    void setStateCell(int row, std::string_view text) override;
    void setVersionCell(int row, std::string_view text) override;
    void setRowBlack(int row) override;
    void selectRow(int row) override;
    void setUpgradeControlsEnabled(bool enabled) override;
    void postRearm() override;

    // For tests and the minimised bar.
    QTableView* list() const { return list_; }
    QStandardItemModel* rows() const { return model_; }
    QLineEdit* pathField() const { return path_; }
    QLineEdit* passwordField() const { return password_; }
    QLineEdit* progressField() const { return progress_; }
    QLineEdit* sha256Field() const { return sha256_; }
    SkinButton* saveReportButton() const { return saveReport_; }
    QProgressBar* progressBar() const { return bar_; }
    SkinButton* browseButton() const { return browse_; }
    SkinButton* upgradeButton() const { return upgrade_; }
    SkinButton* cancelButton() const { return cancel_; }
    CMinTitleBar* titleBar() const { return titleBar_; }
    FirmwareRun& run() { return *run_; }
    bool isRedRow(int row) const;

    // Browse's file dialog; tests replace it. Returns the chosen path, or an
    // empty text when the operator cancelled.
    using FileChooser = std::function<QString(MultiFwUpgrade&)>;
    void setFileChooser(FileChooser chooser) { chooser_ = std::move(chooser); }
    // Save report's file dialog, the same way; an empty text saves nothing.
    void setReportChooser(FileChooser chooser) { reportChooser_ = std::move(chooser); }
    // kFirmwareFileFilter in the form QFileDialog takes.
    static QString qtFileFilter();

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildLayout();
    void fillRows(const std::vector<UpgradeTarget>& targets);
    void endAndClose(int result);
    void showWaitLeft();

    FirmwareHost& host_;
    std::string& rememberedPath_;
    std::unique_ptr<FirmwareRun> run_;
    QStandardItemModel* model_;
    QTableView* list_;
    QLineEdit* path_;
    QLineEdit* progress_;
    QProgressBar* bar_;
    SecretField* password_;
    QLineEdit* sha256_; // of the image the run sends
    SkinButton* browse_;
    SkinButton* upgrade_;
    SkinButton* cancel_;
    SkinButton* saveReport_;
    CMinTitleBar* titleBar_ = nullptr;
    FileChooser chooser_;
    FileChooser reportChooser_;
    std::vector<bool> red_;
    // The wait after a transfer, counted down in the progress field.
    QTimer* waitTicks_;
    QElapsedTimer waitClock_;
    UpgradeWait wait_ = UpgradeWait::None;
    int waitSeconds_ = 0;
    bool ended_ = false;
};

} // namespace corvane
