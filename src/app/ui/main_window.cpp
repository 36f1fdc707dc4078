#include "app/ui/main_window.h"

#include "app/device_table.h"
#include "app/engine/address_follower.h"
#include "app/fleet_inventory.h"
#include "app/inventory_file.h"
#include "app/list_controller.h"
#include "app/monitor_file.h"
#include "app/ui/device_list_model.h"
#include "app/ui/device_list_view.h"
#include "app/ui/inventory_commands.h"
#include "app/ui/qt_operator.h"
#include "app/ui/window_operator.h"
#include "base/folding_operator.h"
#include "dialogs/ui/message_box.h"
#include "platform/file_io.h"
#include "platform/net_helper_client.h"
#include "platform/unread_files.h"
#include "protocol/protocol_state.h"
#include "skin/outlook2_ctrl.h"
#include "skin/skin.h"
#include "skin/skin_button.h"
#include "skin/skin_style.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QShortcut>
#include <QSizeGrip>
#include <QWindow>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace corvane {

namespace {

const QRect kSidebarRect(4, 64, 158, 372);
constexpr int kMargin = 4; // between the controls and the frame
constexpr int kGap = 6;    // between the sidebar and the list
// The title band reaches down to the controls' gap, so no empty body band
// lies between it and the sidebar and the list.
const int kTitleBand = kSidebarRect.y() - kGap;
// The window may grow: the strip and the status line keep their distance
// from its bottom edge, the list takes the room.
constexpr int kStripFromBottom = CCorvane_newGUIDlg::kHeight - 450;
constexpr int kStripHeight = 32;
constexpr int kButtonGap = 5;
constexpr int kGroupGap = 14; // between the list buttons and the switch buttons
constexpr int kStatusFromBottom = CCorvane_newGUIDlg::kHeight - 508;
constexpr int kListFromBottom = CCorvane_newGUIDlg::kHeight - kSidebarRect.bottom() - 1;
constexpr int kGrip = 12; // the size grip in the lower right corner
constexpr int kStatusHeight = 22;
constexpr int kStatusWidth = 460;
constexpr int kTitleButton = 16;
constexpr int kNoteMs = 8000; // how long a note holds the status line
// The sidebar may be dragged wider, but the list keeps most of the window.
constexpr int kSidebarMinWidth = 120;
constexpr int kSidebarMaxWidth = 240;

QIcon emblemIcon(const Skin& skin) {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64}) {
        QPixmap picture(size, size);
        picture.fill(Qt::transparent);
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        skin.paintEmblem(p, QRectF(0, 0, size, size));
        p.end();
        icon.addPixmap(picture);
    }
    return icon;
}

// The width the operator gave the sidebar last time, if any.
int rememberedSidebarWidth() {
    if (!COutlook2Ctrl::hasStoredWidth()) {
        return kSidebarRect.width();
    }
    return std::clamp(COutlook2Ctrl::storedWidth(), kSidebarMinWidth, kSidebarMaxWidth);
}

// The keys of the commands, shown in the tooltips and the README's table.
struct CommandKey {
    int id; // a button's control ID or a sidebar command
    const char* key;
};
constexpr CommandKey kCommandKeys[] = {
        {CCorvane_newGUIDlg::kDiscovery, "F5"},
        {CCorvane_newGUIDlg::kAdd, "Ins"},
        {CCorvane_newGUIDlg::kDelete, "Del"},
        {CCorvane_newGUIDlg::kDeviceSettings, "F2"},
        {CCorvane_newGUIDlg::kPasswordManager, "Ctrl+P"},
        {CCorvane_newGUIDlg::kDhcpRefresh, "Ctrl+R"},
        {CCorvane_newGUIDlg::kWebAccess, "Ctrl+B"},
        {CCorvane_newGUIDlg::kMultiFirmwareUpgrade, "Ctrl+U"},
        {COutlook2Ctrl::kUtilitySettings, "Ctrl+,"},
        {COutlook2Ctrl::kLog, "Ctrl+L"},
        {COutlook2Ctrl::kTrap, "Ctrl+T"},
        {COutlook2Ctrl::kMonitorSave, "Ctrl+S"},
        {COutlook2Ctrl::kMonitorSaveAs, "Ctrl+Shift+S"},
        {COutlook2Ctrl::kMonitorLoad, "Ctrl+O"},
        {COutlook2Ctrl::kHelp, "F1"},
};

} // namespace

QKeySequence CCorvane_newGUIDlg::commandKey(int id) {
    for (const CommandKey& k : kCommandKeys) {
        if (k.id == id) {
            return QKeySequence(QString::fromLatin1(k.key));
        }
    }
    return {};
}

CCorvane_newGUIDlg::CCorvane_newGUIDlg(EngineSetup setup, OperatorFactory dialogs, QWidget* parent)
        : QDialog(parent) {
    if (setup.op == nullptr) {
        ownOperator_ = std::make_unique<QtOperator>();
        setup.op = ownOperator_.get();
    }
    op_ = setup.op;
    folding_ = std::make_unique<FoldingOperator>(*op_);
    setup.op = folding_.get();
    if (ownOperator_) {
        ownOperator_->setDropListener([this] { folding_->noteFolded(); });
    }
    // A fold may happen on a worker thread; the status line changes here.
    folding_->setFoldListener([this] {
        QMetaObject::invokeMethod(this, &CCorvane_newGUIDlg::scheduleStatus, Qt::QueuedConnection);
    });
    dialogs_ = dialogs ? dialogs(*this) : std::make_unique<WindowOperator>(*this);
    setup.lists = dialogs_.get();
    setup.host = dialogs_.get();
    // Reads define.ecf; its display mode picks the edition of every picture.
    engine_ = std::make_unique<Engine>(std::move(setup));
    engine_->table().setDropListener([this] { scheduleStatus(); });
    controller_ = std::make_unique<ListController>(engine_->table(), engine_->state(), *folding_,
                                                   *dialogs_);
    connect(engine_.get(), &Engine::switchMoved, this,
            [this](const QString& mac, const QString& from, const QString& to) {
                showNote(QStringLiteral("%1 moved from %2 to %3").arg(mac, from, to));
            });
    connect(engine_.get(), &Engine::discoveryRoundEnded, this, &CCorvane_newGUIDlg::scheduleStatus);
    connectAddressFollower();
    Skin::setCurrentDisplayMode(engine_->settings().displayMode);
    skin_ = &Skin::current();
    applyApplicationLook(*skin_);

    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint);
    // paintEvent covers every pixel: Qt need not fill the window first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setWindowIcon(emblemIcon(*skin_));
    // The fixed size of the original is the least: more room goes to the list.
    setMinimumSize(kWidth, kHeight);
    resize(kWidth, kHeight);
    setWindowTitle(QStringLiteral("Corvane Utility"));
    buildSidebar();
    buildButtons();
    buildList();
    buildKeyboard();
    placeControls();
    // A box that answers a press in any dialog is shown even if the same
    // text was shown a moment ago; the boxes' own buttons answer nothing.
    connect(&ButtonPresses::instance(), &ButtonPresses::pressed, this, [this](SkinButton* b) {
        if (qobject_cast<CMyMessageBox*>(b->window()) == nullptr) {
            folding_->resetWindow();
        }
    });

    // Once per frame at most: a burst of replies changes the counts with
    // every datagram, and each new text repaints the line and the
    // background under it.
    statusTimer_.setSingleShot(true);
    statusTimer_.setInterval(DeviceListView::kFrameMs);
    connect(&statusTimer_, &QTimer::timeout, this, &CCorvane_newGUIDlg::updateStatus);
    noteTimer_.setSingleShot(true);
    noteTimer_.setInterval(kNoteMs);
    connect(&noteTimer_, &QTimer::timeout, this, &CCorvane_newGUIDlg::updateStatus);
    updateStatus();
}

CCorvane_newGUIDlg::~CCorvane_newGUIDlg() {
    setNetHelperNoticeSink(nullptr);
    // Sockets and threads stop before the widgets and the model they feed.
    engine_->close();
    delete list_;
    delete model_;
}

int CCorvane_newGUIDlg::startEngine() {
    // The network helper's notices (steps skipped for want of capabilities,
    // an administrator's neighbour entry kept) come from whichever thread
    // took the step; the status line shows them here.
    setNetHelperNoticeSink([this](const std::string& text) {
        QMetaObject::invokeMethod(
                this, [this, note = QString::fromStdString(text)] { showNote(note); },
                Qt::QueuedConnection);
    });
    if (engine_->start() != 0) {
        return -1;
    }
    list_->viewport()->update();
    return 0;
}

// Where a switch answers after its address changed, in the status line;
// when it does not answer there, the operator decides whether its old
// address goes back.
void CCorvane_newGUIDlg::connectAddressFollower() {
    AddressFollower& follower = engine_->addressFollower();
    connect(&follower, &AddressFollower::found, this,
            [this](const QString& mac, const QString& at) {
                showNote(QStringLiteral("%1 now answers at %2").arg(mac, at));
            });
    connect(&follower, &AddressFollower::revertUnanswered, this,
            [this](const QString& mac, const QString& at) {
                showNote(QStringLiteral("%1 does not answer at %2 either").arg(mac, at));
            });
    connect(&follower, &AddressFollower::lost, this,
            [this](const QString& mac, const QString& from, const QString& to) {
                const QString question = QStringLiteral("%1 does not answer\nat %2.\nSend its old "
                                                        "address %3 back?")
                                                 .arg(mac, to, from);
                AddressFollower& f = engine_->addressFollower();
                if (op_->showMessageBox(question.toStdString(), "Warning", kStyleWarning) ==
                            kResultOk &&
                    f.sendRevert(mac.toStdString()) == 0) {
                    showNote(QStringLiteral("Sent %1 back to %2").arg(from, mac));
                } else {
                    f.dropRevert(mac.toStdString());
                }
            });
}

void CCorvane_newGUIDlg::buildSidebar() {
    sidebar_ = new COutlook2Ctrl(this);
    sidebar_->setSkin(*skin_);
    sidebar_->setGeometry(kSidebarRect.x(), kSidebarRect.y(), rememberedSidebarWidth(),
                          kSidebarRect.height());
    sidebar_->setMinimumWidth(kSidebarMinWidth);
    sidebar_->setMaximumWidth(kSidebarMaxWidth);
    sidebar_->addMainWindowEntries(skin_->displayMode());
    addInventoryEntries(*sidebar_);
    sidebar_->installEventFilter(this);
    connect(sidebar_, &COutlook2Ctrl::commandTriggered, this,
            &CCorvane_newGUIDlg::runSidebarCommand);
}

SkinButton* CCorvane_newGUIDlg::addButton(int id, const QString& label, const QString& tip) {
    auto* b = new SkinButton(label, this);
    b->setSkin(*skin_);
    b->setToolTip(tip);
    b->setCursor(Qt::PointingHandCursor);
    connect(b, &SkinButton::clicked, this, [this, id] { runButton(id); });
    buttons_[id] = b;
    return b;
}

// One strip under the sidebar and the list: Discovery and the list's own
// buttons, then the commands on the selected switches. Widths follow the
// labels, which the pictures carry; the room left over is shared out.
void CCorvane_newGUIDlg::buildButtons() {
    struct StripButton {
        int id;
        const char* label;
        const char* tip;
    };
    const StripButton strip[] = {
            {kDiscovery, "Discovery", "Discovery"},
            {kAdd, "Add", "Add the new Item"},
            {kDelete, "Delete", "Delete the selected Items"},
            {kDeviceSettings, "Device Settings", "Device Settings"},
            {kPasswordManager, "Password Manager", "Device Password Manager"},
            {kDhcpRefresh, "DHCP Refresh", "DHCP Refresh"},
            {kWebAccess, "Web Access", "Web Access"},
            {kMultiFirmwareUpgrade, "Firmware", " Multi Firmware Upgrade "},
    };
    constexpr int n = static_cast<int>(std::size(strip));
    const QFontMetrics metrics(skin_->buttonFont());
    std::vector<int> widths;
    int total = 0;
    for (const StripButton& s : strip) {
        widths.push_back(metrics.horizontalAdvance(QString::fromLatin1(s.label)) + 16);
        total += widths.back();
    }
    const int room = kWidth - 2 * kMargin - kGroupGap - kButtonGap * (n - 2);
    const int extra = std::max(0, room - total) / n;
    int x = kMargin;
    for (int i = 0; i < n; ++i) {
        const StripButton& s = strip[i];
        // The last button takes the rounding, so the strip ends at the margin.
        const int w = i == n - 1 ? kWidth - kMargin - x : widths[static_cast<size_t>(i)] + extra;
        addButton(s.id, QString::fromLatin1(s.label), QString::fromLatin1(s.tip))
                ->setGeometry(x, kHeight - kStripFromBottom, w, kStripHeight);
        x += w + (s.id == kDelete ? kGroupGap : kButtonGap);
    }
    // 1002 exists with its tooltip but has no size, so it cannot be pressed;
    // hidden, it is no Tab stop and no button a screen reader finds.
    SkinButton* none = addButton(kFirmwareUpgrade, QString(), QStringLiteral("Firmware Upgrade"));
    none->setGeometry(0, 0, 0, 0);
    none->setFocusPolicy(Qt::NoFocus);
    none->setAccessibleName(QStringLiteral("Firmware Upgrade"));
    none->hide();

    auto* minimise = new SkinButton(TitleGlyph::Minimise, this);
    auto* close = new SkinButton(TitleGlyph::Close, this);
    for (auto [id, b] : {std::pair{kMinimise, minimise}, std::pair{kClose, close}}) {
        b->setSkin(*skin_);
        buttons_[id] = b;
    }
    connect(minimise, &SkinButton::clicked, this, &QWidget::showMinimized);
    connect(close, &SkinButton::clicked, this, &QDialog::accept);

    status_ = new QLabel(this);
    edition_ = new QLabel(this);
    for (QLabel* l : {status_, edition_}) {
        l->setTextFormat(Qt::PlainText);
        l->setFont(skin_->labelFont());
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, skin_->palette().labelText);
        l->setPalette(pal);
    }
    status_->setObjectName(QStringLiteral("1012"));
    edition_->setObjectName(QStringLiteral("1013"));
    edition_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edition_->setText(skin_->editionName() + QStringLiteral("  ") + skin_->editionVersion());
}

// Tab goes round the sidebar, the list and the strip; the commands have keys
// of their own (kCommandKeys), named in their tooltips. A screen reader
// hears the strip's buttons by their commands' names.
void CCorvane_newGUIDlg::buildKeyboard() {
    const std::pair<int, const char*> names[] = {
            {kDiscovery, "Discovery"},
            {kAdd, "Add"},
            {kDelete, "Delete"},
            {kDeviceSettings, "Device Settings"},
            {kPasswordManager, "Device Password Manager"},
            {kDhcpRefresh, "DHCP Refresh"},
            {kWebAccess, "Web Access"},
            {kMultiFirmwareUpgrade, "Multi Firmware Upgrade"},
    };
    QWidget* previous = list_;
    setTabOrder(sidebar_, list_);
    for (auto [id, name] : names) {
        SkinButton* b = button(id);
        b->setAccessibleName(QString::fromLatin1(name));
        const QKeySequence key = commandKey(id);
        b->setShortcut(key);
        b->setToolTip(QStringLiteral("%1 (%2)").arg(b->toolTip(),
                                                    key.toString(QKeySequence::NativeText)));
        setTabOrder(previous, b);
        previous = b;
    }
    for (int command : {COutlook2Ctrl::kUtilitySettings, COutlook2Ctrl::kLog, COutlook2Ctrl::kTrap,
                        COutlook2Ctrl::kMonitorSave, COutlook2Ctrl::kMonitorSaveAs,
                        COutlook2Ctrl::kMonitorLoad, COutlook2Ctrl::kHelp}) {
        auto* shortcut = new QShortcut(commandKey(command), this);
        connect(shortcut, &QShortcut::activated, this,
                [this, command] { runSidebarCommand(command); });
    }
    grip_ = new QSizeGrip(this);
    grip_->setAccessibleName(QStringLiteral("Resize"));
    list_->setFocus(Qt::OtherFocusReason);
}

void CCorvane_newGUIDlg::buildList() {
    model_ = new DeviceListModel(engine_->table());
    list_ = new DeviceListView(*model_, *controller_, *skin_, this);
    list_->setObjectName(QStringLiteral("1014"));
    placeList();
    connect(list_, &DeviceListView::buttonLookChanged, this, &CCorvane_newGUIDlg::showButtonLook);
    connect(model_, &QAbstractItemModel::rowsInserted, this, &CCorvane_newGUIDlg::scheduleStatus);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, &CCorvane_newGUIDlg::scheduleStatus);
    connect(model_, &QAbstractItemModel::dataChanged, this, &CCorvane_newGUIDlg::scheduleStatus);
}

// The list fills the room right of the sidebar, which the operator may widen,
// and down to the strip.
void CCorvane_newGUIDlg::placeList() {
    const int left = sidebar_->geometry().right() + 1 + kGap;
    const int height = this->height() - kListFromBottom - kSidebarRect.y();
    list_->setGeometry(left, kSidebarRect.y(), width() - kMargin - left, height);
}

// Everything but the list and the sidebar keeps its distance from the
// window's right or bottom edge; the sidebar keeps its width.
void CCorvane_newGUIDlg::placeControls() {
    const int w = width();
    const int h = height();
    const int top = (kTitleBand - kTitleButton) / 2;
    SkinButton* close = button(kClose);
    close->setGeometry(w - 12 - kTitleButton, top, kTitleButton, kTitleButton);
    button(kMinimise)->setGeometry(close->x() - 6 - kTitleButton, top, kTitleButton, kTitleButton);
    for (auto& [id, b] : buttons_) {
        if (id != kClose && id != kMinimise && id != kFirmwareUpgrade) {
            b->move(b->x(), h - kStripFromBottom);
        }
    }
    sidebar_->resize(sidebar_->width(), h - kListFromBottom - kSidebarRect.y());
    placeList();
    const int statusTop = h - kStatusFromBottom;
    status_->setGeometry(kMargin + 6, statusTop, std::max(status_->width(), kStatusWidth),
                         kStatusHeight);
    edition_->setGeometry(w / 2, statusTop, w / 2 - kMargin - 8 - kGrip, kStatusHeight);
    grip_->setGeometry(w - kGrip - 2, h - kGrip - 2, kGrip, kGrip);
    updateStatus();
}

SkinButton* CCorvane_newGUIDlg::button(int id) const {
    const auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second;
}

void CCorvane_newGUIDlg::runButton(int id) {
    // A box that answers this press is shown even if it was shown a moment ago.
    folding_->resetWindow();
    ListController& lists = *controller_;
    switch (id) {
    case kDeviceSettings:
        return carryOut(lists.deviceSettings());
    case kPasswordManager:
        return carryOut(lists.passwordManager());
    case kDhcpRefresh:
        return carryOut(lists.dhcpRefresh());
    case kWebAccess:
        return carryOut(lists.webAccess());
    case kMultiFirmwareUpgrade:
        return carryOut(lists.multiFirmwareUpgrade(upgradeQueue_));
    case kDelete:
        lists.deleteRows();
        return;
    case kAdd:
        lists.addByAddress();
        return;
    case kDiscovery:
        list_->holdForReplies();
        engine_->discover();
        scheduleStatus();
        return;
    default:
        return;
    }
}

void CCorvane_newGUIDlg::rerun(int pendingOperation) {
    const CommandOutcome outcome = controller_->rerun(pendingOperation);
    if (outcome.action != CommandAction::Nothing) {
        carryOut(outcome);
    }
}

// The command has set the current command: its button shows the active
// picture before any message or dialog appears.
void CCorvane_newGUIDlg::showActiveCommand() {
    const std::pair<int, int> looks[] = {
            {command::DeviceSettings, kDeviceSettings},
            {command::PasswordManager, kPasswordManager},
            {command::DhcpRefresh, kDhcpRefresh},
            {command::WebAccess, kWebAccess},
            {command::MultiFirmwareUpgrade, kMultiFirmwareUpgrade},
    };
    for (auto [value, id] : looks) {
        button(id)->setActive(engine_->state().currentCommand == value);
        button(id)->repaint();
    }
}

void CCorvane_newGUIDlg::showButtonLook() {
    const bool greyed = controller_->buttonsGreyed();
    button(kWebAccess)->setGreyed(greyed);
    button(kPasswordManager)->setGreyed(greyed);
}

// The pressed button shows its active picture for as long as its command
// runs (a modal dialog, a message), and its normal one when it ended.
void CCorvane_newGUIDlg::carryOut(const CommandOutcome& outcome) {
    showActiveCommand();
    runOutcome(outcome);
    for (const auto& [id, b] : buttons_) {
        if (b->isActive()) {
            b->setActive(false);
            b->update();
        }
    }
}

void CCorvane_newGUIDlg::runOutcome(const CommandOutcome& outcome) {
    switch (outcome.action) {
    case CommandAction::Nothing:
        return;
    case CommandAction::Refuse:
        op_->showMessageBox(outcome.refusal.text, outcome.refusal.caption, outcome.refusal.style);
        return;
    case CommandAction::OpenDeviceSettings:
        return dialogs_->runDeviceSettings();
    case CommandAction::OpenPasswordManager:
        return dialogs_->runPasswordManager();
    case CommandAction::OpenDhcpRefresh:
        return dialogs_->runDhcpRefresh();
    case CommandAction::OpenWebBrowser:
        if (!dialogs_->openWebBrowser(outcome.ipText)) {
            op_->showMessageBox(std::string(kBrowserFailedText), "Error", kStyleError);
        }
        return;
    case CommandAction::OpenFirmwareUpgrade:
        return dialogs_->runFirmwareUpgrade(upgradeQueue_);
    }
}

void CCorvane_newGUIDlg::runSidebarCommand(int command) {
    if (command == COutlook2Ctrl::kFile) {
        return; // the folder only opens in the sidebar
    }
    folding_->resetWindow();
    sidebar_->resetHighlight();
    sidebar_->repaint();
    switch (command) {
    case COutlook2Ctrl::kUtilitySettings:
        dialogs_->runUtilitySettings();
        // Timer 1 starts again with the period the dialog may have changed.
        engine_->setPollPeriodMs(engine_->pollPeriodMs());
        return;
    case COutlook2Ctrl::kLog:
        return dialogs_->runLog();
    case COutlook2Ctrl::kTrap:
        return dialogs_->runTrap();
    case COutlook2Ctrl::kHelp:
        return dialogs_->runHelp();
    case COutlook2Ctrl::kMonitorSave:
        saveMonitor(defaultMonitorPath(engine_->configFolder()));
        return;
    case COutlook2Ctrl::kMonitorSaveAs:
        return saveMonitorAs();
    case COutlook2Ctrl::kMonitorLoad:
        return loadMonitor();
    case kExportInventory:
        return exportInventory();
    case kCompareInventory:
        return compareInventory();
    default:
        return;
    }
}

QString CCorvane_newGUIDlg::askInventoryFile(bool save) {
    const QString proposed = QString::fromLatin1(kInventoryProposedName);
    return chooseFile_ ? chooseFile_(save, proposed)
                       : chooseInventoryFile(this, save,
                                             QString::fromStdString(engine_->configFolder()));
}

// What the last Discovery saw, as corvane-cli discover --inventory writes it.
void CCorvane_newGUIDlg::exportInventory() {
    const QString path = askInventoryFile(true);
    if (path.isEmpty()) {
        return;
    }
    const Inventory inventory = inventoryOf(engine_->table());
    std::string error;
    if (writeInventoryFile(QFile::encodeName(path).toStdString(), inventory, error) != 0) {
        showNote(QStringLiteral("Inventory not written: %1").arg(QString::fromStdString(error)));
        return;
    }
    showNote(QStringLiteral("Inventory of %1 switches written to %2")
                     .arg(inventory.byMac.size() + inventory.withoutMac.size())
                     .arg(path));
}

void CCorvane_newGUIDlg::compareInventory() {
    const QString path = askInventoryFile(false);
    if (path.isEmpty()) {
        return;
    }
    Inventory baseline;
    std::string error;
    if (readInventoryFile(QFile::encodeName(path).toStdString(), baseline, error) != 0) {
        op_->showMessageBox(error, "Error", kStyleError);
        return;
    }
    dialogs_->runInventoryCompare(diffInventories(baseline, inventoryOf(engine_->table())),
                                  QFileInfo(path).fileName());
}

QString CCorvane_newGUIDlg::askFile(bool save) {
    const QString proposed = QString::fromLatin1(save ? kSaveProposedName : kLoadProposedName);
    return chooseFile_ ? chooseFile_(save, proposed) : chooseWithDialog(save, proposed);
}

void CCorvane_newGUIDlg::saveMonitorAs() {
    if (const QString path = askFile(true); !path.isEmpty()) {
        saveMonitor(QFile::encodeName(path).toStdString());
    }
}

// A save shows no message box, so the status line says what happened.
// A file that could not be read may hold switches this Monitor List lacks,
// so it is replaced only when the operator says so.
void CCorvane_newGUIDlg::saveMonitor(const std::string& path) {
    DeviceTable& table = engine_->table();
    const QString where = QFile::decodeName(QByteArray::fromStdString(path));
    const bool unread = unreadFiles().contains(path);
    if (unread && op_->showMessageBox(replaceUnreadQuestion(path), "Warning", kStyleWarning) ==
                          kResultClosed) {
        showNote(QStringLiteral("Monitor List not saved: %1 is kept").arg(where));
        return;
    }
    if (saveMonitorFile(table, path, unread) != 0) {
        const QString reason = QString::fromStdString(fileErrorText(errno));
        showNote(QStringLiteral("Monitor List not saved: %1 cannot be written: %2")
                         .arg(where, reason));
        return;
    }
    const int count = table.countMonitored();
    showNote(QStringLiteral("Saved %1 switch%2 of the Monitor List to %3")
                     .arg(count)
                     .arg(count == 1 ? QString() : QStringLiteral("es"))
                     .arg(where));
}

// The note holds the line for a while, then the counts come back. A long
// path is cut in its middle; the tooltip has it whole.
void CCorvane_newGUIDlg::showNote(const QString& text) {
    status_->setText(status_->fontMetrics().elidedText(text, Qt::ElideMiddle, status_->width()));
    status_->setToolTip(text);
    noteTimer_.start();
}

void CCorvane_newGUIDlg::loadMonitor() {
    if (const QString path = askFile(false); !path.isEmpty()) {
        monitorLoadFile(engine_->table(), QFile::encodeName(path).toStdString());
    }
}

// The file dialog of Monitor Save As and Monitor Load, opening in the
// configuration folder with the proposed name. Empty when cancelled.
QString CCorvane_newGUIDlg::chooseWithDialog(bool save, const QString& proposed) {
    const QString folder = QString::fromStdString(engine_->configFolder());
    QFileDialog dialog(this,
                       save ? QStringLiteral("Monitor Save As") : QStringLiteral("Monitor Load"));
    prepareFileDialog(dialog);
    dialog.setNameFilter(QStringLiteral("config File (*.cfg)"));
    dialog.setDirectory(folder);
    dialog.selectFile(proposed);
    if (save) {
        // Asks before replacing an existing file (the default of a save dialog).
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(QString::fromLatin1(kMonitorFileExtension));
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().constFirst();
}

void CCorvane_newGUIDlg::scheduleStatus() {
    if (!statusTimer_.isActive()) {
        statusTimer_.start();
    }
}

QString CCorvane_newGUIDlg::statusText() const {
    const DeviceTable& table = engine_->table();
    QString text = QStringLiteral("Monitor List  %1 / %2      Discovery List  %3 / %4")
                           .arg(table.countMonitored())
                           .arg(DeviceTable::kListCapacity)
                           .arg(table.countDiscovered())
                           .arg(DeviceTable::kListCapacity);
    // The two counts of a flood, shown here and never written to the log;
    // the tooltip says them in full.
    if (const long dropped = table.repliesDropped(); dropped > 0) {
        text += QStringLiteral("  %1 not added").arg(dropped);
    }
    if (const long folded = folding_->foldedCount(); folded > 0) {
        text += QStringLiteral("      %1 boxes folded").arg(folded);
    }
    if (const size_t conflicts = table.conflicts().size(); conflicts > 0) {
        text += QStringLiteral("      %1 address conflict%2")
                        .arg(conflicts)
                        .arg(conflicts == 1 ? QString() : QStringLiteral("s"));
    }
    return text;
}

QString CCorvane_newGUIDlg::statusTip() const {
    QStringList lines;
    if (const long dropped = engine_->table().repliesDropped(); dropped > 0) {
        lines << QStringLiteral("%1 replies since the last Discovery were not added: the "
                                "Discovery List is full.")
                         .arg(dropped);
    }
    if (const long folded = folding_->foldedCount(); folded > 0) {
        lines << QStringLiteral("%1 message boxes were not shown again: the same message was "
                                "shown in the last %2 seconds.")
                         .arg(folded)
                         .arg(FoldingOperator::kWindowMs / 1000);
    }
    for (const AddressConflict& c : engine_->table().conflicts()) {
        lines << QString::fromStdString(conflictText(c));
    }
    return lines.join(QLatin1Char('\n'));
}

void CCorvane_newGUIDlg::updateStatus() {
    if (noteTimer_.isActive()) {
        return; // the counts follow when the note ends
    }
    status_->setText(statusText());
    status_->setToolTip(statusTip());
    // The line may run on up to the edition's right-aligned text.
    const int editionLeft = edition_->geometry().right() -
                            edition_->fontMetrics().horizontalAdvance(edition_->text());
    status_->resize(std::max(kStatusWidth, editionLeft - kGap - status_->x()), kStatusHeight);
}

void CCorvane_newGUIDlg::bringToFront(const RaiseTokens& tokens) {
    if (isMinimized() || !isVisible()) {
        showNormal();
    }
    QWidget* modal = QApplication::activeModalWidget();
    QWidget* target = modal != nullptr && modal != this ? modal : this;
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        // A compositor stacks and activates windows itself, and only for a
        // token that it gave the launcher of the second start; Qt 6.4 takes
        // that token from XDG_ACTIVATION_TOKEN when a window asks to be
        // activated. Without one, asking would only bring Qt's warning.
        if (!tokens.activationToken.isEmpty()) {
            qputenv("XDG_ACTIVATION_TOKEN", tokens.activationToken.toUtf8());
            target->activateWindow();
            qunsetenv("XDG_ACTIVATION_TOKEN");
        }
        return;
    }
    if (target != this) {
        modal->raise();
        modal->activateWindow();
        return;
    }
    raise();
    // Our own non-modal windows (the upgrade dialog) stay above us.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top == this || !top->isVisible()) {
            continue;
        }
        for (QWidget* p = top->parentWidget(); p != nullptr; p = p->parentWidget()) {
            if (p == this) {
                top->raise();
                break;
            }
        }
    }
    activateWindow();
}

void CCorvane_newGUIDlg::done(int result) {
    engine_->close();
    QDialog::done(result);
}

bool CCorvane_newGUIDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == sidebar_ && event->type() == QEvent::Resize && list_ != nullptr) {
        placeList();
    }
    return QDialog::eventFilter(watched, event);
}

// Painted straight into the window, clipped to what needs it: a picture of
// the whole background kept for copying would be a second window-sized image.
void CCorvane_newGUIDlg::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    skin_->paintBackground(p, rect(), kTitleBand);
    const QRect title(0, 0, kWidth / 2, kTitleBand);
    if (event->rect().intersects(title)) {
        skin_->paintTitleText(p, title, windowTitle());
    }
    const QRect line(kMargin + 2, height() - kStatusFromBottom - 6, width() - 2 * (kMargin + 2), 1);
    p.fillRect(line, skin_->palette().sectionLine);
}

void CCorvane_newGUIDlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || event->position().y() > kMoveBand + 0.5) {
        QDialog::mousePressEvent(event);
        return;
    }
    // The window manager moves the window as if its caption were pressed;
    // without one (or where it refuses) the window follows the mouse itself.
    if (windowHandle() != nullptr && windowHandle()->startSystemMove()) {
        return;
    }
    dragging_ = true;
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

// A double-click on the band maximises the window, or gives it back its
// size, as on a caption.
void CCorvane_newGUIDlg::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && event->position().y() <= kMoveBand + 0.5) {
        dragging_ = false;
        if (isMaximized()) {
            showNormal();
        } else {
            showMaximized();
        }
        return;
    }
    QDialog::mouseDoubleClickEvent(event);
}

void CCorvane_newGUIDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    placeControls();
}

void CCorvane_newGUIDlg::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) {
        move(event->globalPosition().toPoint() - dragOffset_);
    }
}

void CCorvane_newGUIDlg::mouseReleaseEvent(QMouseEvent* event) {
    dragging_ = false;
    QDialog::mouseReleaseEvent(event);
}

// Escape would end the dialog; the window closes only through its close
// button or the system's close command.
void CCorvane_newGUIDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CCorvane_newGUIDlg::closeEvent(QCloseEvent* event) {
    engine_->close();
    QDialog::closeEvent(event);
}

} // namespace corvane
