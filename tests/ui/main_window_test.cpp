#include "app/commands.h"
#include "app/device_table.h"
#include "app/engine/single_instance.h"
#include "app/list_controller.h"
#include "app/settings_file.h"
#include "app/ui/application.h"
#include "app/ui/device_list_model.h"
#include "app/ui/device_list_view.h"
#include "app/ui/inventory_commands.h"
#include "app/ui/inventory_compare_dialog.h"
#include "app/ui/main_window.h"
#include "app/ui/window_operator.h"
#include "base/folding_operator.h"
#include "base/settings.h"
#include "dialogs/ui/message_box.h"
#include "log/ui/about_dialog.h"
#include "platform/unread_files.h"
#include "protocol/protocol_state.h"
#include "recording_operator.h"
#include "skin/outlook2_ctrl.h"
#include "skin/skin_button.h"
#include "skin/skinned_dialog.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace corvane;

namespace {

// Records which dialog a command reached instead of running it.
struct RecordingDialogs : WindowOperator {
    using WindowOperator::WindowOperator;
    QStringList ran;
    std::vector<QUrl> urls;
    // The result that openUrl() reports; false takes the window down its failure path, while the
    // URL is still recorded.
    bool browserWorks = true;
    QString addAddress = QStringLiteral("10.9.9.9");

    std::function<void()> whileRunning; // called while a command's dialog would be open

    void runDeviceSettings() override { record(QStringLiteral("settings")); }
    void runPasswordManager() override { record(QStringLiteral("password")); }
    void runDhcpRefresh() override { record(QStringLiteral("dhcp")); }
    void record(const QString& dialog) {
        ran << dialog;
        if (whileRunning) {
            whileRunning();
        }
    }
    void runFirmwareUpgrade(const UpgradeQueue& queue) override {
        ran << QStringLiteral("upgrade %1").arg(queue.targets.size());
    }
    void runUtilitySettings() override { ran << QStringLiteral("utility"); }
    void runLog() override { ran << QStringLiteral("log"); }
    void runTrap() override { ran << QStringLiteral("trap"); }
    void runHelp() override { ran << QStringLiteral("help"); }
    void runInventoryCompare(const InventoryDiff& diff, const QString& fileName) override {
        ran << QStringLiteral("compare %1").arg(fileName);
        compared = diff;
    }
    InventoryDiff compared;
    bool openUrl(const QUrl& url) override {
        urls.push_back(url);
        return browserWorks;
    }
    bool runAddByAddress(DeviceRecord& r) override {
        ran << QStringLiteral("add");
        r = zeroRecord();
        setText(r.ipText, addAddress.toStdString());
        r.ipAddress = 0x0A090909;
        r.listState = Monitored;
        return true;
    }
};

DeviceRecord sampleRecord(int n, ListState state, uint16_t family = 1) {
    DeviceRecord r = makeReplyRecord();
    r.ipAddress = 0xC0A80000u + static_cast<uint32_t>(n + 10);
    // The text is derived from the number, so the two forms of the address agree.
    dottedText(r.ipAddress, r.ipText);
    const uint8_t mac[6] = {0x00, 0x60, 0xe9, 0x00, 0x00, static_cast<uint8_t>(n)};
    macTextFromBytes(mac, r.macText);
    setText(r.productName, "CS-1208");
    r.listState = state;
    r.protocolVersion = 2;
    r.productFamily = family;
    r.interfaceVersion = 4;
    r.dhcpState = kStateOn;
    return r;
}

// A main window with all that it depends on. Rows are given in table order, and the tests use
// their positions as row numbers.
struct Window {
    explicit Window(std::vector<DeviceRecord> rows = {}, int displayMode = 0) {
        EngineSetup setup;
        // Each window gets a folder of its own, so files such as monitor.cfg do not carry over
        // from one test to the next.
        setup.configFolder = folder.path().toStdString();
        setup.op = &op;
        Settings settings;
        settings.protocolId = 0x01945AE0;
        settings.displayMode = displayMode;
        setup.settings = settings;
        // The window calls this factory with itself and takes ownership of the result. The raw
        // pointer kept in dialogs lets a test read the records later, for as long as the window
        // lives.
        w = std::make_unique<CCorvane_newGUIDlg>(std::move(setup), [this](CCorvane_newGUIDlg& win) {
            auto r = std::make_unique<RecordingDialogs>(win);
            dialogs = r.get();
            return r;
        });
        for (const DeviceRecord& rec : rows) {
            auto access = table().access();
            // The current row count is the first free slot, so the records land in the order
            // given.
            const int slot = access.rowCount();
            access.slot(slot) = rec;
            access.refreshRow(slot);
        }
    }
    DeviceTable& table() { return w->engine().table(); }
    // Selects as the operator does, through the view.
    void select(const std::vector<int>& rows) {
        // Starts from an empty selection, so the rows given are exactly those selected afterwards;
        // an empty list just deselects.
        QItemSelectionModel* s = w->listView()->selectionModel();
        s->clearSelection();
        for (int r : rows) {
            s->select(w->listModel()->index(r, 0),
                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    // visualRect() works in viewport coordinates, so the point has to be clicked on the view's
    // viewport, not on the view itself.
    QPoint cellCentre(int row, int column) const {
        return w->listView()->visualRect(w->listModel()->index(row, column)).center();
    }

    QTemporaryDir folder;
    test::RecordingOperator op;
    RecordingDialogs* dialogs = nullptr;
    // Declared last and therefore destroyed first, while the operator and the folder that its
    // engine was given still exist.
    std::unique_ptr<CCorvane_newGUIDlg> w;
};

// The events of a double-click as the window system delivers them: press,
// release, double-click, release.
void doubleClick(QWidget* w, QPoint at) {
    QTest::mouseClick(w, Qt::LeftButton, {}, at);
    // The second press arrives as a double-click event in place of a normal press. With the
    // release after it, the widget sees two releases for one double-click.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, w->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &dbl);
    QTest::mouseRelease(w, Qt::LeftButton, {}, at);
}

} // namespace

// Counts the raises of a widget (QWidget::raise() sends ZOrderChange).
struct ZOrderCounter : QObject {
    explicit ZOrderCounter(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ZOrderChange) {
            ++count;
        }
        // False passes the event on to the widget, so counting does not change what raising does.
        return false;
    }
    int count = 0;
};

// A running window that holds the one-instance rule in a folder of its own.
struct FirstInstance {
    // The order of the members matters, since each initializer uses the ones above it: the
    // temporary folder gives the path, the path makes the instance, and the instance makes the
    // claim. The window comes last and so goes away before the instance that signals to it.
    QTemporaryDir runtime;
    QString folder = runtime.path() + QStringLiteral("/instance");
    SingleInstance instance{folder};
    bool claimed = instance.claim(true) == SingleInstance::Claim::Claimed;
    Window win;
    FirstInstance() {
        // The window is the receiver of the connection, so Qt drops it when the window is
        // destroyed.
        QObject::connect(&instance, &SingleInstance::raiseRequested, win.w.get(),
                         &CCorvane_newGUIDlg::bringToFront);
    }
};

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void commandsRefuseOrOpenByTheSelection_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<std::vector<int>>("selected");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("dialog");
        using C = CCorvane_newGUIDlg;
        const std::vector<int> none, one{2}, several{0, 2};
        // The text for a wrong number of rows. Web Access gives it for an empty selection as well
        // as for several rows, while the other single-device commands have their own text for
        // none.
        const QString only = QStringLiteral("Only one device can be selected");
        // In message, a null pointer stands for the text in only, and an empty string means that
        // no box may appear. An empty dialog means that none may be reached.
        const struct {
            const char* name;
            int button;
            std::vector<int> rows;
            const char* message;
            const char* dialog;
        } cases[] = {
                {"settings none", C::kDeviceSettings, none, "Please select a device.", ""},
                {"settings one", C::kDeviceSettings, one, "", "settings"},
                {"settings several", C::kDeviceSettings, several, nullptr, ""},
                {"password none", C::kPasswordManager, none, "Please select a device.", ""},
                {"password one", C::kPasswordManager, one, "", "password"},
                {"password several", C::kPasswordManager, several, nullptr, ""},
                {"dhcp none", C::kDhcpRefresh, none, "Please select one device ", ""},
                {"dhcp one", C::kDhcpRefresh, one, "", "dhcp"},
                {"dhcp several", C::kDhcpRefresh, several, nullptr, ""},
                {"web none", C::kWebAccess, none, nullptr, ""},
                {"web discovered",
                 C::kWebAccess,
                 {1},
                 "Please select one device in the \n monitor state",
                 ""},
                {"web several", C::kWebAccess, several, nullptr, ""},
                {"upgrade none", C::kMultiFirmwareUpgrade, none, "Please selected switches .", ""},
                {"upgrade several", C::kMultiFirmwareUpgrade, several, "", "upgrade 2"},
                {"delete none", C::kDelete, none, "", ""},
                {"delete one", C::kDelete, one, "Delete entry?", ""},
        };
        for (const auto& c : cases) {
            QTest::newRow(c.name) << c.button << c.rows
                                  << (c.message ? QString::fromUtf8(c.message) : only)
                                  << QString::fromLatin1(c.dialog);
        }
    }

    void commandsRefuseOrOpenByTheSelection() {
        QFETCH(int, button);
        QFETCH(std::vector<int>, selected);
        QFETCH(QString, message);
        QFETCH(QString, dialog);
        // The row numbers in the data refer to this order: 0 and 2 are in the Monitor List, 1 is
        // only discovered.
        Window win({sampleRecord(0, Monitored), sampleRecord(1, Discovered),
                    sampleRecord(2, Monitored)});
        win.select(selected);
        QTest::mouseClick(win.w->button(button), Qt::LeftButton);
        const std::vector<std::string> shown = win.op.texts();
        if (message.isEmpty()) {
            // The description may be evaluated even when the check passes, so front() must not be
            // reached for an empty list.
            QVERIFY2(shown.empty(), shown.empty() ? "" : shown.front().c_str());
        } else {
            QCOMPARE(shown.size(), size_t{1});
            QCOMPARE(QString::fromStdString(shown.front()), message);
        }
        // An empty list joins to an empty string, which matches the rows without a dialog. A
        // second dialog would show up after a comma.
        QCOMPARE(win.dialogs->ran.join(QLatin1Char(',')), dialog);
    }

    // Active while its dialog or refusal is up, normal again once it ended.
    void thePressedCommandShowsItsActivePictureWhileItRuns() {
        Window win({sampleRecord(0, Monitored)});
        SkinButton* dhcp = win.w->button(CCorvane_newGUIDlg::kDhcpRefresh);
        SkinButton* settings = win.w->button(CCorvane_newGUIDlg::kDeviceSettings);
        QList<bool> seen;
        // Each dialog adds two values, DHCP first and settings second. The DHCP click gives true,
        // false and the settings click false, true, which makes the four values expected below.
        win.dialogs->whileRunning = [&] { seen << dhcp->isActive() << settings->isActive(); };
        win.select({0});
        QTest::mouseClick(dhcp, Qt::LeftButton);
        QTest::mouseClick(settings, Qt::LeftButton);
        QCOMPARE(seen, (QList<bool>{true, false, false, true}));
        QVERIFY(!dhcp->isActive());
        QVERIFY(!settings->isActive());
        // The pending operation outlives its dialog: it still names the last command that ran,
        // ready for a rerun when a reply asks for one.
        QCOMPARE(win.w->engine().state().pendingOperation, pending::Settings);
        win.select({});
        QTest::mouseClick(settings, Qt::LeftButton); // refused with a message
        QCOMPARE(win.op.texts().size(), size_t{1});
        QVERIFY(!settings->isActive());
    }

    // Display mode 1 shows its own version in the window as in its about box.
    void theWindowShowsItsEditionsVersion() {
        for (int mode : {0, 1}) {
            Window win({}, mode);
            const QString version =
                    mode == 0 ? QStringLiteral("2.10.05") : QStringLiteral("1.06.12");
            QVERIFY2(win.w->editionLabel()->text().endsWith(version),
                     qPrintable(win.w->editionLabel()->text()));
            // versionLines() gets the current skin, so this also requires that building the window
            // has made the skin of its display mode the current one.
            QCOMPARE(CDlgHelp::versionLines(Skin::current()).constFirst(),
                     QStringLiteral("Version ") + version);
        }
    }

    void webAccessOpensTheSwitchAddressOrSaysItCannot() {
        Window win({sampleRecord(0, Monitored)});
        win.select({0});
        QTest::mouseClick(win.w->button(CCorvane_newGUIDlg::kWebAccess), Qt::LeftButton);
        QCOMPARE(win.dialogs->urls.size(), size_t{1});
        // Sample 0 has the address 0xC0A80000 + 10, which is 192.168.0.10.
        QCOMPARE(win.dialogs->urls.front().toString(), QStringLiteral("http://192.168.0.10"));

        win.dialogs->browserWorks = false;
        QTest::mouseClick(win.w->button(CCorvane_newGUIDlg::kWebAccess), Qt::LeftButton);
        QCOMPARE(win.op.texts(), std::vector<std::string>{"Unable to open Web browser."});
    }

    // Texts from switches and files become a host or nothing.
    void webUrlTakesOnlyAHost() {
        // A text with anything beyond the host is refused whole, not trimmed: a path, a user part,
        // a port or a trailing option each give an empty URL.
        const struct {
            const char* text;
            const char* url;
        } cases[] = {
                {"192.168.10.20", "http://192.168.10.20"},
                {"10.0.0.1/admin", ""},
                {"evil@10.0.0.1", ""},
                {"10.0.0.1:8080", ""},
                {"10.0.0.1 --new-window", ""},
                {"", ""},
        };
        for (const auto& c : cases) {
            QCOMPARE(WindowOperator::webUrl(c.text).toString(), QString::fromLatin1(c.url));
        }
    }

    void clicksReachTheTableAndTheButtonLook() {
        Window win({sampleRecord(0, Discovered), sampleRecord(1, Monitored, 2)});
        QWidget* viewport = win.w->listView()->viewport();
        // The Monitor box moves a Discovery List switch into the Monitor List.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, win.cellCentre(0, 0));
        QCOMPARE(win.table().record(0).listState, int{Monitored});
        // The displayed row holds the list state a second time, as its icon. Both have to change,
        // or the view would show the switch in its old list.
        QCOMPARE(win.table().rows().row(0).icon, int{Monitored});

        // A family-2 switch greys Web Access and the password manager.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, win.cellCentre(1, 3));
        QVERIFY(win.w->button(CCorvane_newGUIDlg::kWebAccess)->isGreyed());
        QVERIFY(win.w->button(CCorvane_newGUIDlg::kPasswordManager)->isGreyed());
        QTest::mouseClick(viewport, Qt::LeftButton, {}, win.cellCentre(0, 3));
        QVERIFY(!win.w->button(CCorvane_newGUIDlg::kWebAccess)->isGreyed());

        // Double-clicking a Monitor List switch opens its web interface.
        doubleClick(viewport, win.cellCentre(0, 2));
        // Exactly one URL: the first click of the pair must not open the browser as well.
        QCOMPARE(win.dialogs->urls.size(), size_t{1});

        // On the Monitor box the first press of a double-click moves the
        // switch out, the double-click moves it back; the release that ends
        // it is no third click.
        doubleClick(viewport, win.cellCentre(0, 0));
        QCOMPARE(win.table().record(0).listState, int{Monitored});
        // The count is still 1 from before, so a double-click on the box does not open the web
        // interface.
        QCOMPARE(win.dialogs->urls.size(), size_t{1});
    }

    void sidebarCommandsResetTheHighlightAndRunTheirDialog() {
        Window win;
        COutlook2Ctrl* bar = win.w->sidebar();
        const int commands[] = {COutlook2Ctrl::kUtilitySettings, COutlook2Ctrl::kLog,
                                COutlook2Ctrl::kTrap, COutlook2Ctrl::kHelp};
        for (int command : commands) {
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->entryRect(command).center());
            // Checked after each click, since a highlight left behind would mark a command whose
            // dialog has already ended.
            QCOMPARE(bar->highlightedCommand(), 0);
        }
        QCOMPARE(win.dialogs->ran, (QStringList{QStringLiteral("utility"), QStringLiteral("log"),
                                                QStringLiteral("trap"), QStringLiteral("help")}));
        // The File entry has no dialog of its own, so the list must stay at the four entries from
        // the clicks.
        win.w->runSidebarCommand(COutlook2Ctrl::kFile);
        QCOMPARE(win.dialogs->ran.size(), 4);
    }

    void monitorFilesSaveAndLoadThroughTheSidebar() {
        Window win({sampleRecord(0, Monitored), sampleRecord(1, Discovered),
                    sampleRecord(2, NotAlive)});
        win.w->runSidebarCommand(COutlook2Ctrl::kMonitorSave);
        QFile saved(win.folder.filePath(QStringLiteral("monitor.cfg")));
        // Two records of 340 bytes each and nothing else in the file. The switch that is not alive
        // is saved along with the monitored one; the discovered one is left out.
        QCOMPARE(saved.size(), qint64{2 * 340});
        // No box: the status line says what was saved and where.
        QCOMPARE(win.w->statusLine()->toolTip(),
                 QStringLiteral("Saved 2 switches of the Monitor List to ") + saved.fileName());

        QStringList asked;
        QString answer = win.folder.filePath(QStringLiteral("site.cfg"));
        // Replaces the file dialog and notes the name it would have proposed. answer is captured
        // by reference, so changing it later changes what the next call returns; an empty string
        // means cancelled.
        win.w->setFileChooser([&](bool save, const QString& proposed) {
            asked << (save ? QStringLiteral("save ") : QStringLiteral("load ")) + proposed;
            return answer;
        });
        win.w->runSidebarCommand(COutlook2Ctrl::kMonitorSaveAs);
        QCOMPARE(QFile(answer).size(), qint64{2 * 340});

        win.select({0, 2});
        // The answer has to be queued before the click, because the delete question is asked and
        // answered inside it.
        win.op.scriptAnswer(kResultOk);
        QTest::mouseClick(win.w->button(CCorvane_newGUIDlg::kDelete), Qt::LeftButton);
        QCOMPARE(win.table().countMonitored(), 0);
        win.w->runSidebarCommand(COutlook2Ctrl::kMonitorLoad);
        QCOMPARE(win.table().countMonitored(), 2);
        // The two switches loaded from site.cfg join the discovered row, which the deletion left
        // in place.
        QCOMPARE(win.w->listModel()->rowCount(), 3);

        answer.clear(); // cancelled: nothing changes
        win.w->runSidebarCommand(COutlook2Ctrl::kMonitorLoad);
        // The plain save does not appear here, as it asks for no name. Save As proposes
        // Default.cfg, and both loads, the cancelled one included, propose monitor.cfg.
        QCOMPARE(asked, (QStringList{QStringLiteral("save Default.cfg"),
                                     QStringLiteral("load monitor.cfg"),
                                     QStringLiteral("load monitor.cfg")}));
        QCOMPARE(win.table().countMonitored(), 2);
    }

    // The File folder's inventory entries: the export writes what the last
    // Discovery saw, the comparison shows how the table differs from it.
    void inventoryEntriesExportAndCompare() {
        Window win;
        const QStringList labels = win.w->sidebar()->labels();
        QCOMPARE(labels.indexOf(QString::fromUtf8("Export inventory\u2026")),
                 labels.indexOf(QStringLiteral("Monitor Load     ")) + 1);
        QCOMPARE(win.w->sidebar()->label(kCompareInventory),
                 QString::fromUtf8("Compare with inventory\u2026"));
        win.table().beginDiscoveryRound();
        win.table().applyReply(sampleRecord(1, Discovered));
        win.table().applyReply(sampleRecord(2, Discovered));
        win.w->engine().endDiscoveryRound();
        const QString path = win.folder.filePath(QStringLiteral("fleet.json"));
        QStringList asked;
        win.w->setFileChooser([&](bool save, const QString& proposed) {
            asked << (save ? QStringLiteral("save ") : QStringLiteral("load ")) + proposed;
            return path;
        });
        win.w->runSidebarCommand(kExportInventory);
        QCOMPARE(win.w->statusLine()->toolTip(),
                 QStringLiteral("Inventory of 2 switches written to ") + path);

        // The second switch renamed since: one field changed.
        DeviceRecord renamed = sampleRecord(2, Discovered);
        setText(renamed.systemName, "core-2");
        win.table().beginDiscoveryRound();
        win.table().applyReply(sampleRecord(1, Discovered));
        win.table().applyReply(renamed);
        win.w->engine().endDiscoveryRound();
        win.w->runSidebarCommand(kCompareInventory);
        QCOMPARE(asked, (QStringList{QStringLiteral("save inventory.json"),
                                     QStringLiteral("load inventory.json")}));
        QCOMPARE(win.dialogs->ran, QStringList{QStringLiteral("compare fleet.json")});
        QVERIFY(win.dialogs->compared.added.empty() && win.dialogs->compared.missing.empty());
        QCOMPARE(win.dialogs->compared.changed.size(), size_t{1});
        QCOMPARE(win.dialogs->compared.changed[0].fields,
                 (std::vector<FieldChange>{{"name", "", "core-2"}}));

        DlgInventoryCompare dialog(win.dialogs->compared, QStringLiteral("fleet.json"),
                                   win.w->skin());
        QCOMPARE(dialog.rows()->rowCount(), 1);
        QCOMPARE(dialog.rows()->item(0, 0)->text(), QStringLiteral("0060e9000002 (192.168.0.12)"));
        QCOMPARE(dialog.rows()->item(0, 4)->text(), QStringLiteral("core-2"));
    }

    // A file that could not be read may hold switches this list lacks.
    void monitorSaveAsksBeforeReplacingAFileItCouldNotRead() {
        Window win({sampleRecord(0, Monitored)});
        const QString path = win.folder.filePath(QStringLiteral("monitor.cfg"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(3 * 340, '\1'));
        }
        unreadFiles().remember(path.toStdString());
        const test::ShownMessage question{
                "monitor.cfg could not be read.\nReplace it with the\nMonitor List shown?",
                "Warning", kStyleWarning};
        win.op.scriptAnswer(kResultClosed);
        win.w->runSidebarCommand(COutlook2Ctrl::kMonitorSave);
        QCOMPARE(win.op.messages(), std::vector<test::ShownMessage>{question});
        QCOMPARE(QFile(path).size(), qint64{3 * 340});
        QCOMPARE(win.w->statusLine()->toolTip(),
                 QStringLiteral("Monitor List not saved: ") + path + QStringLiteral(" is kept"));
        win.op.scriptAnswer(kResultOk);
        win.w->runSidebarCommand(COutlook2Ctrl::kMonitorSave);
        QCOMPARE(win.op.messages().size(), size_t{2});
        QCOMPARE(QFile(path).size(), qint64{340});
        unreadFiles().forget(path.toStdString());
    }

    void addAsksForTheAddressAndAppendsTheRow() {
        Window win({sampleRecord(0, Monitored)});
        QTest::mouseClick(win.w->button(CCorvane_newGUIDlg::kAdd), Qt::LeftButton);
        QCOMPARE(win.dialogs->ran, QStringList{QStringLiteral("add")});
        QCOMPARE(win.w->listModel()->rowCount(), 2);
        // The new switch follows the existing row, and column 1 shows the address text set by the
        // recorded dialog.
        QCOMPARE(win.w->listModel()->index(1, 1).data().toString(), QStringLiteral("10.9.9.9"));
    }

    // The receive path's host: "Password error" runs the pending command
    // again for the row selected now; a trap lights the sidebar's Trap entry.
    void receivePathHostRerunsAndAlerts() {
        Window win({sampleRecord(0, Monitored), sampleRecord(1, Monitored)});
        win.select({0});
        QTest::mouseClick(win.w->button(CCorvane_newGUIDlg::kPasswordManager), Qt::LeftButton);
        win.select({1});
        ReceiveHost& host = *win.dialogs;
        host.rerunPendingOperation(win.w->engine().state().pendingOperation);
        QCOMPARE(win.dialogs->ran,
                 (QStringList{QStringLiteral("password"), QStringLiteral("password")}));
        QVERIFY(win.w->engine().state().currentSwitch == win.w->engine().table().idOf(1));
        host.rerunPendingOperation(pending::FirmwareUpgrade);
        QCOMPARE(win.dialogs->ran.size(), 2);

        host.showTrapAlert();
        QVERIFY(win.w->sidebar()->trapAlert());
    }

    // More switches answer than the Discovery List holds: one capacity box
    // per Discovery press, the rest folded and counted in the status line.
    void aFullDiscoveryListShowsItsBoxOncePerDiscovery() {
        Window win;
        const std::string full = "Cannot add device.\nMaximum of 256 devices reached.";
        // Counts only boxes with exactly this text, so other messages cannot disturb the result.
        auto capacityBoxes = [&] {
            const std::vector<std::string> texts = win.op.texts();
            return std::count(texts.begin(), texts.end(), full);
        };
        auto answer = [&](int switches) {
            for (int n = 0; n < switches; ++n) {
                DeviceRecord r = sampleRecord(0, Discovered);
                r.ipAddress = 0x0A010000u + static_cast<uint32_t>(n);
                dottedText(r.ipAddress, r.ipText);
                // The number is split over the last two MAC bytes: 299 is 0x012B and gives 0x01
                // and 0x2B. With the low byte alone, switch 256 would repeat the MAC of switch 0.
                const uint8_t mac[6] = {0x00,
                                        0x60,
                                        0xe9,
                                        0x01,
                                        static_cast<uint8_t>(n >> 8),
                                        static_cast<uint8_t>(n)};
                macTextFromBytes(mac, r.macText);
                win.table().applyReply(r);
            }
            // Lets queued updates reach the window before its status text is read.
            QCoreApplication::processEvents();
        };
        answer(300);
        // 300 replies for 256 places leave 44 over. The first of these shows the box and the other
        // 43 are folded, which gives both numbers in the status text.
        QCOMPARE(capacityBoxes(), 1);
        QCOMPARE(win.table().countDiscovered(), 256);
        QCOMPARE(win.table().repliesDropped(), 44L);
        QVERIFY2(win.w->statusText().contains(QStringLiteral("  44 not added")),
                 qPrintable(win.w->statusText()));
        QVERIFY2(win.w->statusText().contains(QStringLiteral("43 boxes folded")),
                 qPrintable(win.w->statusText()));
        QVERIFY(win.w->statusTip().startsWith(QStringLiteral("44 replies")));

        QTest::mouseClick(win.w->button(CCorvane_newGUIDlg::kDiscovery), Qt::LeftButton);
        // A new Discovery press starts the count again, so the earlier 44 must be gone before any
        // new reply arrives.
        QVERIFY(!win.w->statusText().contains(QStringLiteral("not added")));
        answer(260);
        QCOMPARE(capacityBoxes(), 2);
        // 260 replies against 256 places leave 4 over. The two leading spaces matter: without them
        // the search would also match the end of "44 not added".
        QVERIFY2(win.w->statusText().contains(QStringLiteral("  4 not added")),
                 qPrintable(win.w->statusText()));
        // The log keeps its own lines only.
        QVERIFY(!QFile::exists(win.folder.filePath(QStringLiteral("syslog.log"))));
    }

    // Two switches at one address: both rows say so in their tooltips, the
    // status line counts the conflict and its tooltip names it.
    void addressConflictsShowInTheRowsAndTheStatusLine() {
        Window win;
        win.table().beginDiscoveryRound();
        DeviceRecord first = sampleRecord(1, Discovered);
        DeviceRecord second = sampleRecord(2, Discovered);
        second.ipAddress = first.ipAddress;
        dottedText(second.ipAddress, second.ipText);
        win.table().applyReply(first);
        win.table().applyReply(second);
        win.table().applyReply(sampleRecord(3, Discovered));
        win.w->engine().endDiscoveryRound();
        QCoreApplication::processEvents();
        const QString text = QStringLiteral("0060e9000001 and 0060e9000002 answer at one address: "
                                            "192.168.0.11");
        for (int row : {0, 1}) {
            QCOMPARE(win.w->listModel()->index(row, 3).data(Qt::ToolTipRole).toString(), text);
        }
        QVERIFY(!win.w->listModel()->index(2, 3).data(Qt::ToolTipRole).isValid());
        // The status line follows within a frame.
        QTRY_VERIFY2(win.w->statusLine()->text().contains(QStringLiteral("1 address conflict")),
                     qPrintable(win.w->statusLine()->text()));
        QVERIFY(win.w->statusTip().contains(text));
    }

    void closesOnlyThroughItsCloseButton() {
        Window win;
        win.w->show();
        // A plain QDialog closes on Escape, so the window has to hold the key back itself.
        QTest::keyClick(win.w.get(), Qt::Key_Escape);
        QVERIFY(win.w->isVisible());
        QTest::mouseClick(win.w->button(CCorvane_newGUIDlg::kClose), Qt::LeftButton);
        QVERIFY(!win.w->isVisible());
        QCOMPARE(win.w->result(), int{QDialog::Accepted});
    }

    void aBrokenSettingsFileIsReportedAtConstruction() {
        QTemporaryDir folder;
        test::RecordingOperator op;
        // The settings are left unset here, unlike in Window, and the folder is empty, so the
        // window finds no usable settings there. The operator is handed over in the setup because
        // the message comes during construction, before a test could reach the window.
        EngineSetup setup;
        setup.configFolder = folder.path().toStdString();
        setup.op = &op;
        CCorvane_newGUIDlg window(std::move(setup));
        QVERIFY(!op.texts().empty());
        QCOMPARE(op.texts().back(), std::string(kSettingsFailedText));
    }

    void aSecondStartRaisesTheFirstAndEndsWithOne() {
        FirstInstance first;
        QVERIFY(first.claimed);
        Window& win = first.win;
        // Minimised first, so that the final check can pass only if the window was really
        // restored.
        win.w->showMinimized();

        CCorvane_newGUIApp second(first.folder);
        QCOMPARE(second.run(), 1);
        // The second start must end without showing a window, so no top-level widget other than
        // the first window may be visible.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            QVERIFY(top == win.w.get() || !top->isVisible());
        }
        // The request travels from the second instance to the first as a signal and may need the
        // event loop, so the state is polled.
        QTRY_VERIFY(win.w->isVisible() && !win.w->isMinimized());
    }

    // Without a window manager nothing keeps a dialog above its window: the
    // raise must go to the open modal dialog, and the main window must stay
    // where it is, under it.
    void aSecondStartRaisesTheOpenModalDialogNeverTheWindowOverIt() {
        FirstInstance first;
        QVERIFY(first.claimed);
        Window& win = first.win;
        const QString& folder = first.folder;
        win.w->show();
        // Installed after show(), so nothing that showing the window does is counted.
        ZOrderCounter mainRaised(win.w.get());

        QDialog modal(win.w.get());
        ZOrderCounter modalRaised(&modal);
        // A value other than the expected 1, so the check also fails if the timer's code did not
        // run.
        int secondRc = -1;
        QWidget* activeAfter = nullptr;
        // exec() blocks until the dialog closes, so the whole second start has to happen from a
        // timer inside the dialog's own event loop.
        QTimer::singleShot(0, &modal, [&] {
            // Some other window got the focus meanwhile.
            QWidget other;
            other.show();
            other.activateWindow();
            QTest::qWait(20);
            CCorvane_newGUIApp second(folder);
            secondRc = second.run();
            (void)QTest::qWaitFor([&] { return modalRaised.count > 0; }, 5000);
            // Leaves time for a surplus raise to arrive; without this wait, the counts of 1 and 0
            // below could be read too early.
            QTest::qWait(50);
            // Read before reject(), because closing the dialog changes which window is active.
            activeAfter = QApplication::activeWindow();
            modal.reject();
        });
        modal.exec();
        QCOMPARE(secondRc, 1);
        QCOMPARE(modalRaised.count, 1);
        QCOMPARE(mainRaised.count, 0);
        QCOMPARE(activeAfter, static_cast<QWidget*>(&modal));

        // With no dialog open the window itself comes to the front.
        win.w->bringToFront();
        // Also shows that this counter works, so the 0 above means that the window was not raised
        // while the dialog was open.
        QCOMPARE(mainRaised.count, 1);
    }

    // Tab goes round the sidebar, the list and the strip, never into the
    // list's cells nor to the zero-size button 1002.
    void tabGoesRoundTheSidebarTheListAndTheStrip() {
        Window win({sampleRecord(0, Monitored), sampleRecord(1, Discovered)});
        win.w->show();
        QVERIFY(QTest::qWaitForWindowActive(win.w.get()));
        using C = CCorvane_newGUIDlg;
        QList<QWidget*> expected{win.w->listView()};
        for (int id : {C::kDiscovery, C::kAdd, C::kDelete, C::kDeviceSettings, C::kPasswordManager,
                       C::kDhcpRefresh, C::kWebAccess, C::kMultiFirmwareUpgrade}) {
            expected << win.w->button(id);
        }
        expected << win.w->sidebar() << win.w->listView();
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(win.w->listView()));
        QList<QWidget*> seen;
        for (int i = 1; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            seen << QApplication::focusWidget();
        }
        QCOMPARE(seen, expected.mid(1));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), win.w->button(C::kDiscovery));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(win.w->listView()));
        QVERIFY(win.w->button(C::kFirmwareUpgrade)->focusPolicy() == Qt::NoFocus);
    }

    // On a row Enter is the double-click and Space the Monitor check; the
    // arrows move the selection.
    void enterAndSpaceOnARowAreTheDoubleClickAndTheMonitorCheck() {
        Window win({sampleRecord(0, Monitored), sampleRecord(1, Discovered)});
        win.w->show();
        QVERIFY(QTest::qWaitForWindowActive(win.w.get()));
        DeviceListView* list = win.w->listView();
        list->setFocus(); // the first row is the current one, nothing selected yet
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(win.w->listController().selectedRows(), std::vector<int>{1});
        QTest::keyClick(list, Qt::Key_Return); // a Discovery List switch moves over
        QCOMPARE(win.table().record(1).listState, int{Monitored});
        QTest::keyClick(list, Qt::Key_Space); // and back
        QCOMPARE(win.table().record(1).listState, int{Discovered});
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(win.table().record(1).listState, int{Monitored});
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(win.w->listController().selectedRows(), std::vector<int>{0});
        QVERIFY(win.dialogs->urls.empty());
        QTest::keyClick(list, Qt::Key_Return); // a Monitor List switch: its web interface
        QCOMPARE(win.dialogs->urls.size(), size_t{1});

        // Nothing selected: the keys take the row the focus ring is on.
        win.select({});
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(win.w->listController().selectedRows(), std::vector<int>{0});
        QCOMPARE(win.table().record(0).listState, int{Discovered});
    }

    // Every command has its key, named in its button's tooltip after the
    // original tip.
    void theCommandsKeysRunThemAndAreNamedInTheTooltips() {
        Window win({sampleRecord(0, Monitored)});
        win.w->show();
        QVERIFY(QTest::qWaitForWindowActive(win.w.get()));
        win.select({0});
        using C = CCorvane_newGUIDlg;
        const struct {
            QKeySequence key;
            const char* ran;
        } keys[] = {
                {QKeySequence(Qt::Key_F2), "settings"},
                {QKeySequence(Qt::CTRL | Qt::Key_P), "password"},
                {QKeySequence(Qt::CTRL | Qt::Key_R), "dhcp"},
                {QKeySequence(Qt::CTRL | Qt::Key_L), "log"},
                {QKeySequence(Qt::CTRL | Qt::Key_T), "trap"},
                {QKeySequence(Qt::CTRL | Qt::Key_Comma), "utility"},
                {QKeySequence(Qt::Key_F1), "help"},
                {QKeySequence(Qt::Key_Insert), "add"},
        };
        QStringList expected;
        for (const auto& k : keys) {
            QTest::keySequence(win.w.get(), k.key);
            QTest::qWait(150); // a button's shortcut presses it after its pressed look
            expected << QString::fromLatin1(k.ran);
        }
        QCOMPARE(win.dialogs->ran, expected);
        QCOMPARE(win.w->button(C::kDelete)->toolTip(),
                 QStringLiteral("Delete the selected Items (Del)"));
        QCOMPARE(win.w->button(C::kMultiFirmwareUpgrade)->toolTip(),
                 QStringLiteral(" Multi Firmware Upgrade  (Ctrl+U)"));
        QCOMPARE(win.w->button(C::kMultiFirmwareUpgrade)->accessibleName(),
                 QStringLiteral("Multi Firmware Upgrade"));
    }

    // The sidebar is a Tab stop with a cursor: the arrows move it, Enter and
    // Space run the entry; a screen reader hears the entries by name.
    void theSidebarIsDrivenFromTheKeyboardAndNamedForScreenReaders() {
        Window win;
        win.w->show();
        QVERIFY(QTest::qWaitForWindowActive(win.w.get()));
        COutlook2Ctrl* bar = win.w->sidebar();
        bar->setFocus(Qt::TabFocusReason);
        QTest::keyClick(bar, Qt::Key_Down);
        QTest::keyClick(bar, Qt::Key_Return);
        QCOMPARE(win.dialogs->ran, QStringList{QStringLiteral("log")});
        QTest::keyClick(bar, Qt::Key_Down);
        QTest::keyClick(bar, Qt::Key_Down); // File
        QTest::keyClick(bar, Qt::Key_Left);
        QVERIFY(bar->entryRect(COutlook2Ctrl::kMonitorSave).isEmpty());
        QTest::keyClick(bar, Qt::Key_Down); // over the closed items to Help
        QCOMPARE(bar->entry(bar->currentEntry()).command, int{COutlook2Ctrl::kHelp});
        QTest::keyClick(bar, Qt::Key_Up);
        QTest::keyClick(bar, Qt::Key_Space); // opens File again
        QVERIFY(!bar->entryRect(COutlook2Ctrl::kMonitorSave).isEmpty());

        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(bar);
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Sidebar"));
        QStringList names;
        for (int i = 0; i < list->childCount(); ++i) {
            names << list->child(i)->text(QAccessible::Name);
        }
        QCOMPARE(names,
                 (QStringList{QStringLiteral("Utility Settings"), QStringLiteral("Log"),
                              QStringLiteral("Trap"), QStringLiteral("File"),
                              QStringLiteral("Monitor Save"), QStringLiteral("Monitor Save As"),
                              QStringLiteral("Monitor Load"),
                              QString::fromUtf8("Export inventory\u2026"),
                              QString::fromUtf8("Compare with inventory\u2026"),
                              QStringLiteral("Help")}));
        QVERIFY(list->focusChild() == list->child(3));
        QVERIFY(list->child(3)->state().expanded);
        list->child(9)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(win.dialogs->ran.constLast(), QStringLiteral("help"));
    }

    // The window opens at its original size, which is also its least; more
    // room goes to the list, the sidebar keeps its width.
    void theWindowGrowsIntoTheList() {
        Window win({sampleRecord(0, Monitored)});
        win.w->show();
        QCOMPARE(win.w->size(), QSize(781, 541));
        QCOMPARE(win.w->minimumSize(), QSize(781, 541));
        QVERIFY(win.w->maximumWidth() > 781);
        const QRect list = win.w->listView()->geometry();
        const int sidebar = win.w->sidebar()->width();
        SkinButton* discovery = win.w->button(CCorvane_newGUIDlg::kDiscovery);
        const QPoint strip = discovery->pos();
        win.w->resize(1200, 800);
        QCOMPARE(win.w->sidebar()->width(), sidebar);
        QCOMPARE(win.w->listView()->geometry(), list.adjusted(0, 0, 1200 - 781, 800 - 541));
        QCOMPARE(discovery->pos(), strip + QPoint(0, 800 - 541));
        QCOMPARE(win.w->button(CCorvane_newGUIDlg::kClose)->x(), 1200 - 781 + 781 - 12 - 16);
    }

    // A message that answers a press in any dialog is shown again even
    // within the folding window; the message box's own OK is no such press.
    void aPressInADialogShowsItsAnswerEvenIfJustShown() {
        Window win;
        FoldingOperator& folding = win.w->folding();
        folding.showMessageBox("Password error", "Error", kStyleError);
        folding.showMessageBox("Password error", "Error", kStyleError);
        QCOMPARE(win.op.texts().size(), size_t{1});
        SkinnedDialog dialog(QStringLiteral("Device Password Manager"), QSize(200, 100),
                             win.w.get());
        SkinButton* ok = dialog.addButton(QStringLiteral("OK"), QRect(10, 40, 76, 24));
        QTest::mouseClick(ok, Qt::LeftButton);
        folding.showMessageBox("Password error", "Error", kStyleError);
        QCOMPARE(win.op.texts().size(), size_t{2});
        CMyMessageBox box(QStringLiteral("Password error"), QStringLiteral("Error"), 80);
        QTest::mouseClick(box.okButton(), Qt::LeftButton);
        folding.showMessageBox("Password error", "Error", kStyleError);
        QCOMPARE(win.op.texts().size(), size_t{2});
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
