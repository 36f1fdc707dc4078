// corvane-window-gallery: the main window over a sample fleet, in both
// display modes. The engine is built but never started: nothing is sent.
//
//   corvane-window-gallery                 show display mode 0 on screen
//   corvane-window-gallery --about         the same with the about box open over it
//                                          (scripts/screenshots-window takes it on weston)
//   corvane-window-gallery --save DIR      write DIR/mode<m>_main_window.png,
//                                          DIR/mode<m>_main_window_maximised.png,
//                                          DIR/mode<m>_focus_ring.png (the keyboard's
//                                          focus on the sidebar and on a button) and
//                                          DIR/mode<m>_firmware_upgrade.png and quit
//
// Every header, cell or label whose text is cut is listed on standard output
// as "cut: <picture>: <what>".

#include "app/device_table.h"
#include "app/engine/engine.h"
#include "app/ui/device_list_view.h"
#include "app/ui/main_window.h"
#include "base/settings.h"
#include "firmware/ui/upgrade_dialog.h"
#include "firmware/upgrade_target.h"
#include "log/ui/about_dialog.h"
#include "protocol/device_record.h"
#include "skin/outlook2_ctrl.h"
#include "skin/skin_button.h"
#include "skin/skin_list_delegate.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace corvane;

namespace {

// One row of the sample fleet, in the form that is easiest to type; recordOf() turns it into the
// record the table holds. Only the last MAC byte differs between rows, so macTail must be unique.
struct Sample {
    const char* ip;
    uint8_t macTail;
    const char* product;
    const char* name;
    const char* location;
    ListState state;
    bool red;
    uint16_t family;
    uint16_t dhcp;
    int interval;
    const char* firmware;
    // Sets the capability bit for UTF-8 names. It belongs with a systemName that has bytes outside
    // ASCII, as in the fourth row.
    bool utf8;
};

// A small site: monitored core switches, one silent, freshly discovered
// access switches, one that still needs firmware, and an unmanaged family 2.
const Sample kFleet[] = {
        {"192.168.10.20", 0x56, "CS-2410G", "core-a", "Server room", Monitored, false, 1, 0, 300,
         "2.10.05", false},
        {"192.168.10.21", 0x57, "CS-2410G", "core-b", "Server room", Monitored, false, 1, 1, 300,
         "2.10.05", false},
        {"192.168.10.30", 0xc0, "CS-1208", "hall-east", "Hall 2", NotAlive, false, 1, 0, 0,
         "2.08.11", false},
        {"192.168.10.41", 0x01, "CS-1208", "\xd0\xa1\xd0\xba\xd0\xbb\xd0\xb0\xd0\xb4-3", "Lab",
         Discovered, false, 1, 1, 120, "2.10.05", true},
        {"192.168.10.44", 0x02, "CS-1208", "needs-fw", "Stores", Discovered, true, 1, 2, -1,
         "1.02.00", false},
        {"10.0.0.2", 0x03, "TQM-5360X", "yard-pole", "Yard", Discovered, false, 2, 0, -1, "1.4.2",
         false},
        {"192.168.10.52", 0x04, "CS-2410G", "office-1", "Office", Discovered, false, 1, 1, 600,
         "2.10.05", false},
};

DeviceRecord recordOf(const Sample& s, uint32_t protocolId) {
    DeviceRecord r = makeReplyRecord();
    r.protocolId = protocolId;
    unsigned a = 0, b = 0, c = 0, d = 0;
    std::sscanf(s.ip, "%u.%u.%u.%u", &a, &b, &c, &d);
    r.ipAddress = (a << 24) | (b << 16) | (c << 8) | d;
    setText(r.ipText, s.ip);
    const uint8_t mac[6] = {0x00, 0x60, 0xe9, 0x12, 0x34, s.macTail};
    macTextFromBytes(mac, r.macText);
    setText(r.productName, s.product);
    setText(r.systemName, s.name);
    setText(r.location, s.location);
    setText(r.firmwareVersion, s.firmware);
    r.subnetMask = 0xFFFFFF00;
    dottedText(r.subnetMask, r.maskText);
    r.gateway = (r.ipAddress & 0xFFFFFF00) | 1;
    dottedText(r.gateway, r.gatewayText);
    r.trapAddress = 0xC0A80A05;
    dottedText(r.trapAddress, r.trapText);
    r.listState = s.state;
    r.mark = s.red ? kRedMark : 0;
    r.protocolVersion = 2;
    r.productFamily = s.family;
    r.interfaceVersion = 4;
    r.dhcpState = s.dhcp;
    r.lldpState = 1;
    r.snmpState = 0;
    r.groupInterval = s.interval;
    r.answered = 1;
    r.capabilities[0] = s.utf8 ? cap::Utf8Names : 0;
    return r;
}

// Builds the window and puts the samples straight into its device table. The folder must exist for
// as long as the window does, since the engine is given it as its configuration folder.
std::unique_ptr<CCorvane_newGUIDlg> sampleWindow(int displayMode, const QString& folder) {
    EngineSetup setup;
    setup.configFolder = folder.toStdString();
    Settings settings;
    settings.protocolId = 0x01945AE0;
    settings.displayMode = displayMode;
    setup.settings = settings;
    auto window = std::make_unique<CCorvane_newGUIDlg>(std::move(setup));
    DeviceTable& table = window->engine().table();
    for (const Sample& s : kFleet) {
        auto access = table.access();
        // The current row count serves as the index of the next free slot, so on an empty table
        // the slots follow the order of kFleet. saveUpgrade() relies on that order.
        const int slot = access.rowCount();
        access.slot(slot) = recordOf(s, settings.protocolId);
        access.refreshRow(slot);
    }
    window->listView()->selectRow(1);
    return window;
}

// Until the window is shown, active and its list painted: a picture grabbed
// while the list holds its painting back shows an empty table.
void settle(QWidget& w) {
    w.show();
    w.activateWindow();
    QElapsedTimer waited;
    waited.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        const auto* list = w.findChild<DeviceListView*>();
        if ((list == nullptr || !list->paintHeld()) && waited.elapsed() > 100) {
            break;
        }
    } while (waited.elapsed() < 3000);
}

QString picturePath(const QString& out, int mode, const char* name) {
    return QDir(out).filePath(QStringLiteral("mode%1_%2.png").arg(mode).arg(QLatin1String(name)));
}

bool saveWindow(QWidget& w, const QString& out, int mode, const char* name) {
    settle(w);
    const QString path = picturePath(out, mode, name);
    for (const QString& cut : cutTexts(w)) {
        std::printf("cut: mode%d_%s: %s\n", mode, name, qPrintable(cut));
    }
    if (!w.grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// The keyboard's focus ring, side by side: on the sidebar's Log entry and on
// the Device Settings button, each cut from the window as it showed it.
bool saveFocusRing(CCorvane_newGUIDlg& window, const QString& out, int mode) {
    settle(window);
    COutlook2Ctrl* sidebar = window.sidebar();
    sidebar->setFocus(Qt::TabFocusReason);
    sidebar->setCurrentEntry(1);
    QApplication::processEvents();
    const QPixmap bar = sidebar->grab(QRect(0, 0, sidebar->width(), 140));
    SkinButton* settings = window.button(CCorvane_newGUIDlg::kDeviceSettings);
    settings->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    const QRect around = settings->geometry().adjusted(-90, -40, 90, 8);
    const QPixmap strip = window.grab(around);
    // Placed in logical pixels: the pictures are at the screen's ratio.
    const QSize left = bar.deviceIndependentSize().toSize();
    const QSize right = strip.deviceIndependentSize().toSize();
    const qreal ratio = bar.devicePixelRatio();
    QPixmap both(QSize(left.width() + 16 + right.width(), std::max(left.height(), right.height())) *
                 ratio);
    both.setDevicePixelRatio(ratio);
    both.fill(Qt::white);
    QPainter p(&both);
    p.drawPixmap(0, 0, bar);
    p.drawPixmap(left.width() + 16, 0, strip);
    p.end();
    const QString path = picturePath(out, mode, "focus_ring");
    if (!both.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    window.listView()->setFocus(Qt::OtherFocusReason);
    return true;
}

// The maximised window gives the list all the room the screen has.
bool saveMaximised(CCorvane_newGUIDlg& window, const QString& out, int mode) {
    const QRect screen = window.screen()->availableGeometry();
    window.setGeometry(screen);
    const bool saved = saveWindow(window, out, mode, "main_window_maximised");
    window.resize(CCorvane_newGUIDlg::kWidth, CCorvane_newGUIDlg::kHeight);
    return saved;
}

// The upgrade of the first two switches, halfway: one done, one restarting,
// and a third that failed with the longest reason.
bool saveUpgrade(CCorvane_newGUIDlg& window, const QString& out, int mode) {
    std::vector<UpgradeTarget> targets;
    // These are the positions of the three CS-2410G rows in kFleet; a row inserted before them
    // shifts the numbers. The dialog counts its own rows from 0, so slot 6 is row 2 in the calls
    // below.
    for (int slot : {0, 1, 6}) {
        targets.push_back(makeUpgradeTarget(window.engine().table().access().slot(slot)));
    }
    std::string path = "/srv/firmware/cs-2410g-2.10.06.hex";
    // The dialog is a local object and is therefore destroyed before the window and engine it
    // refers to.
    MultiFwUpgrade upgrade(window.engine(), std::move(targets), path, window.skin(), &window);
    upgrade.setStateCell(0, "OK");
    upgrade.setVersionCell(0, "2.10.06");
    upgrade.setStateCell(1, "In Progress");
    upgrade.setStateCell(2, "FAIL--Firmware upgrade failed, translate 65536/1048576 bytes");
    upgrade.selectRow(1);
    upgrade.setProgressText("Complete...1048576/1048576 bytes");
    upgrade.showWait(UpgradeWait::Restarting, 10);
    // The outcome is kept in a variable so that closeUpgrade() runs even when the picture could
    // not be saved.
    const bool saved = saveWindow(upgrade, out, mode, "firmware_upgrade");
    upgrade.closeUpgrade();
    return saved;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir folder;
    const QStringList args = QApplication::arguments();
    const qsizetype save = args.indexOf(QStringLiteral("--save"));
    if (save < 0) {
        // The program's own name, so a Wayland compositor sees its app id.
        QGuiApplication::setDesktopFileName(QStringLiteral("com.ostrel.CorvaneUtility"));
        auto window = sampleWindow(0, folder.path());
        window->show();
        CDlgHelp about(window->skin(), window.get(), folder.path());
        if (args.contains(QStringLiteral("--about"))) {
            about.show();
        }
        return QApplication::exec();
    }
    const QString out = save + 1 < args.size() ? args.at(save + 1) : QStringLiteral(".");
    QDir().mkpath(out);
    for (int mode : {0, 1}) {
        auto window = sampleWindow(mode, folder.path());
        if (!saveWindow(*window, out, mode, "main_window") || !saveFocusRing(*window, out, mode) ||
            !saveMaximised(*window, out, mode) || !saveUpgrade(*window, out, mode)) {
            return 1;
        }
        window->close();
    }
    return 0;
}
