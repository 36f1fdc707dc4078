#pragma once

// CCorvane_newGUIDlg: the main window (dialog 102): a frameless window titled
// "Corvane Utility" that hosts the engine and shows its device table. The
// constructor builds the engine (which reads define.ecf) and the controls;
// startEngine() then loads the default monitor file, opens the sockets and
// starts the threads and timer 1. The window is moved by a press in its top
// 47 pixels; 1008 minimises it, 1009 closes it and ends the program.
//
// It opens at 781 x 541, which is also its least size: it may be resized
// (the grip in its lower right corner) and maximised (a double-click on the
// band), and the extra room goes to the list; the sidebar keeps its width.
//
// The keyboard: Tab goes round the sidebar, the list and the button strip;
// every command has a key (commandKey), named in its button's tooltip.

#include "app/commands.h"
#include "app/engine/engine.h"
#include "app/engine/single_instance.h"

#include <QDialog>
#include <QKeySequence>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>

class QLabel;
class QSizeGrip;

namespace corvane {

class COutlook2Ctrl;
class DeviceListModel;
class FoldingOperator;
class DeviceListView;
class ListController;
class QtOperator;
class Skin;
class SkinButton;
class WindowOperator;

class CCorvane_newGUIDlg : public QDialog {
    Q_OBJECT
public:
    // Control IDs of the buttons.
    static constexpr int kDeviceSettings = 1000;
    static constexpr int kPasswordManager = 1001;
    static constexpr int kFirmwareUpgrade = 1002; // zero size, never pressed
    static constexpr int kDhcpRefresh = 1003;
    static constexpr int kWebAccess = 1004;
    static constexpr int kDelete = 1005;
    static constexpr int kAdd = 1006;
    static constexpr int kDiscovery = 1007;
    static constexpr int kMinimise = 1008;
    static constexpr int kClose = 1009;
    static constexpr int kMultiFirmwareUpgrade = 1133;
    static constexpr int kWidth = 781;
    static constexpr int kHeight = 541;
    static constexpr int kMoveBand = 47; // a press at y <= 47.5 moves the window

    // The key of a button (by control ID) or a sidebar command; empty for
    // any other.
    static QKeySequence commandKey(int id);

    using OperatorFactory = std::function<std::unique_ptr<WindowOperator>(CCorvane_newGUIDlg&)>;

    // setup.op, when given, shows the messages (tests); otherwise the skinned
    // message box does. dialogs, when given, makes the window's operator.
    explicit CCorvane_newGUIDlg(EngineSetup setup, OperatorFactory dialogs = {},
                                QWidget* parent = nullptr);
    ~CCorvane_newGUIDlg() override;

    // The rest of the start-up, after the controls: 0, or -1 when the fixed
    // sockets failed (their message has been shown); the window must then
    // close and the program end.
    int startEngine();

    // The sidebar's command, as a press would run it.
    void runSidebarCommand(int command);
    // After "Password error": the pending operation's command again.
    void rerun(int pendingOperation);
    // Another start of the window asked for this one: normal size, and in
    // front the window the operator must answer first. An open modal dialog
    // (or its minimised title bar) is raised, never this window over it:
    // without a window manager to keep the order, the dialog would be hidden
    // and every click refused. The tokens are the second start's, for the
    // desktop's focus rules.
    void bringToFront(const RaiseTokens& tokens = {});

    Engine& engine() { return *engine_; }
    // The dialogs' messages answer the operator's own input and are never
    // folded; the engine's go through folding() (see FoldingOperator).
    Operator& messages() { return *op_; }
    FoldingOperator& folding() { return *folding_; }
    // The status line's text, and its tooltip with the flood counts in full.
    QString statusText() const;
    QString statusTip() const;
    const Skin& skin() const { return *skin_; }
    COutlook2Ctrl* sidebar() const { return sidebar_; }
    DeviceListView* listView() const { return list_; }
    DeviceListModel* listModel() const { return model_; }
    ListController& listController() const { return *controller_; }
    SkinButton* button(int id) const;
    QLabel* statusLine() const { return status_; }
    QLabel* editionLabel() const { return edition_; }

    // Monitor Save As / Load and the inventory entries ask for a file with
    // these; tests replace them.
    using FileChooser = std::function<QString(bool save, const QString& proposed)>;
    void setFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }

    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void runButton(int id);
    void buildSidebar();
    void buildButtons();
    void buildList();
    void buildKeyboard();
    void placeList();
    void placeControls();
    SkinButton* addButton(int id, const QString& label, const QString& tip);
    void showActiveCommand();
    void showButtonLook();
    void carryOut(const CommandOutcome& outcome);
    void runOutcome(const CommandOutcome& outcome);
    void saveMonitor(const std::string& path);
    void saveMonitorAs();
    void showNote(const QString& text);
    void loadMonitor();
    void exportInventory();
    void compareInventory();
    QString askInventoryFile(bool save);
    QString askFile(bool save);
    QString chooseWithDialog(bool save, const QString& proposed);
    void scheduleStatus();
    void updateStatus();
    void connectAddressFollower();

    std::unique_ptr<QtOperator> ownOperator_;
    Operator* op_ = nullptr;
    std::unique_ptr<FoldingOperator> folding_;
    std::unique_ptr<WindowOperator> dialogs_;
    std::unique_ptr<Engine> engine_;
    std::unique_ptr<ListController> controller_;
    const Skin* skin_ = nullptr;
    COutlook2Ctrl* sidebar_ = nullptr;
    DeviceListModel* model_ = nullptr;
    DeviceListView* list_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* edition_ = nullptr;
    QSizeGrip* grip_ = nullptr;
    std::map<int, SkinButton*> buttons_;
    UpgradeQueue upgradeQueue_;
    FileChooser chooseFile_;
    QTimer statusTimer_;
    QTimer noteTimer_; // while it runs, the status line shows a note
    QPoint dragOffset_;
    bool dragging_ = false;
};

} // namespace corvane
