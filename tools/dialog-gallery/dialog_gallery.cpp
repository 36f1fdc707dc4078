// corvane-dialog-gallery: every dialog of the utility, filled with sample
// values, in both display modes.
//
//   corvane-dialog-gallery --save DIR     write DIR/mode<m>_<dialog>.png and quit
//
// Nothing is sent: the interface table has no adapters, and the dialogs are
// only painted, never confirmed. Every header, cell or label whose text is
// cut is listed on standard output as "cut: <picture>: <what>".

#include "app/device_table.h"
#include "app/set_dialog_links.h"
#include "app/switch_requests.h"
#include "app/ui/inventory_compare_dialog.h"
#include "app/ui/utility_settings_dialog.h"
#include "base/operator.h"
#include "base/settings.h"
#include "dialogs/address_checks.h"
#include "dialogs/ui/add_remote_ip_dialog.h"
#include "dialogs/ui/device_setting_dialog.h"
#include "dialogs/ui/dhcp_password_dialog.h"
#include "dialogs/ui/ip_address_ctrl.h"
#include "dialogs/ui/password_manager_dialog.h"
#include "log/ui/about_dialog.h"
#include "log/ui/log_viewer_dialog.h"
#include "platform/udp_socket.h"
#include "protocol/interface_table.h"
#include "protocol/protocol_state.h"
#include "protocol/senders.h"
#include "protocol/trap_store.h"
#include "protocol/ui/trap_viewer_dialog.h"
#include "skin/min_title_bar.h"
#include "skin/skin_list_delegate.h"
#include "skin/skin_style.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>

using namespace corvane;

namespace {

// Answers each box with OK at once, so no question can stop a run that has nobody to click.
struct QuietOperator : Operator {
    int showMessageBox(const std::string&, const std::string&, int) override { return kResultOk; }
};

// Builds one plausible switch on top of makeReplyRecord(). The capability word comes from the
// caller, because it decides which settings layout is painted.
DeviceRecord sampleSwitch(uint32_t caps) {
    DeviceRecord r = makeReplyRecord();
    setText(r.macText, "0060e9123456");
    setText(r.productName, "CS-2410G");
    setText(r.systemName, "core-switch-01");
    setText(r.location, "rack 4, hall B");
    setText(r.ipText, "192.168.10.20");
    r.ipAddress = parseDottedAddress("192.168.10.20");
    setText(r.maskText, "255.255.255.0");
    setText(r.gatewayText, "192.168.10.1");
    setText(r.trapText, "192.168.10.5");
    setText(r.systemKey, "lldp-key");
    r.groupInterval = 300;
    r.dhcpState = kStateOff;
    r.lldpState = kStateOn;
    r.snmpState = kStateOff;
    r.interfaceVersion = 4;
    r.capabilities[0] = caps;
    r.listState = Monitored;
    return r;
}

class Gallery {
public:
    explicit Gallery(QString folder) : folder_(std::move(folder)) {}

    // Stops with 1 before painting if the temporary folder or the target folder cannot be made; a
    // target that already exists is fine. The sample log must be written before the first mode,
    // since both modes show it. Mode 0 gives 12 pictures and mode 1 gives 13, so 25 are reported
    // when each save works.
    int run() {
        if (!logDir_.isValid() || !QDir().mkpath(folder_)) {
            std::fprintf(stderr, "cannot write to %s\n", qPrintable(folder_));
            return 1;
        }
        writeSampleLog();
        for (int mode = 0; mode < 2; ++mode) {
            paintMode(mode);
        }
        std::printf("%d pictures in %s\n", saved_, qPrintable(folder_));
        return 0;
    }

private:
    // Paints one window and hides it again. Events have to be processed between show() and grab(),
    // or the layout may not be finished in the picture; cutTexts() likewise looks at the window
    // while it is still shown.
    void save(QWidget& w, int mode, const char* name) {
        w.show();
        QApplication::processEvents();
        const QString path = QStringLiteral("%1/mode%2_%3.png")
                                     .arg(folder_)
                                     .arg(mode)
                                     .arg(QString::fromLatin1(name));
        // A picture that cannot be written is left out of the total, and the run goes on.
        if (w.grab().save(path)) {
            ++saved_;
        }
        for (const QString& cut : cutTexts(w)) {
            std::printf("cut: mode%d_%s: %s\n", mode, name, qPrintable(cut));
        }
        w.hide();
    }

    void paintStockDialogs(int mode);

    // Writes the file that DlgLog reads from the same folder: four lines, one of them long and two
    // of them traps, each ended by CR LF.
    void writeSampleLog() {
        QFile f(logDir_.filePath(QStringLiteral("syslog.log")));
        if (f.open(QIODevice::WriteOnly)) {
            f.write("03/05/2010 14:07:09 192.168.10.20 Not alive \r\n"
                    "03/05/2010 14:07:12 192.168.10.21 Trap :port 3 link down\r\n"
                    "03/05/2010 14:09:40 192.168.10.30 Firmware upgrade failed, translate "
                    "65536/1048576 bytes \r\n"
                    "03/06/2010 08:00:01 10.0.0.2 Trap :cold start\r\n");
        }
    }

    void paintMode(int mode);
    void paintConfigurationDialogs(int mode, const Skin& skin);

    QString folder_;
    // Removed with its contents when the Gallery is destroyed; it holds the sample log and the
    // empty .cfg files for the file dialog.
    QTemporaryDir logDir_;
    QuietOperator op_;
    int saved_ = 0;
};

void Gallery::paintConfigurationDialogs(int mode, const Skin& skin) {
    Settings settings;
    settings.displayMode = mode;
    DeviceTable table(settings, op_);
    InterfaceTable interfaces(0xBE46, 0xEFC064C8, systemSocketApi(), op_);
    Senders senders(interfaces, op_);
    ProtocolState state;
    SwitchRequests requests(table, senders, state);
    const struct {
        const char* name;
        uint32_t caps;
    } layouts[] = {{"device_settings", 0x03800040u}, {"device_settings_basic", 0x00000040u}};
    for (const auto& layout : layouts) {
        {
            auto access = table.access();
            access.slot(0) = sampleSwitch(layout.caps);
            if (access.rowCount() == 0) {
                access.refreshRow(0);
            }
        }
        if (mode == 0 && layout.caps != layouts[0].caps) {
            continue; // display mode 0 has one layout for every switch
        }
        SetDialogLinks links(table, requests, table.idOf(0), op_);
        CDlgDeviceSetting d(links, mode, skin);
        d.password()->setText(QStringLiteral("admin"));
        save(d, mode, layout.name);
    }
    SetDialogLinks links(table, requests, table.idOf(0), op_);
    DlgDevicePasswordManager pm(links, skin);
    save(pm, mode, "password_manager");
    CDlgPassword prompt(links, skin);
    save(prompt, mode, "dhcp_refresh");
    DeviceRecord slot{};
    Add_remoteIP add(slot, op_, skin);
    add.address()->setAddress(parseDottedAddress("10.20.30.40"));
    save(add, mode, "add_device");
}

void Gallery::paintMode(int mode) {
    const Skin& skin = Skin::forDisplayMode(mode);
    Skin::setCurrentDisplayMode(mode);
    applyApplicationLook(skin);
    CDlgSetting setting(logDir_.path().toStdString(), op_, 30, 300, {}, skin);
    save(setting, mode, "utility_settings");

    DlgLog log(logDir_.path().toStdString(), op_, skin);
    QEventLoop wait;
    QObject::connect(&log, &DlgLog::logLoaded, &wait, &QEventLoop::quit);
    log.show();
    log.viewLog();
    QTimer::singleShot(5000, &wait, &QEventLoop::quit);
    wait.exec();
    save(log, mode, "log");

    CDlgHelp help(skin, nullptr, QStringLiteral("/home/operator/.config/corvane-utility/cfg"));
    save(help, mode, "about");

    auto traps = std::make_unique<TrapStore>();
    traps->add("03/05/2010 14:07:12", "192.168.10.21", "port 3 link down");
    traps->add("03/05/2010 14:07:40", "192.168.10.21", "port 3 link up");
    traps->add("03/06/2010 08:00:01", "10.0.0.2", "cold start");
    DlgTrap trap(*traps, {}, skin);
    trap.viewTrap();
    save(trap, mode, "trap");

    InventoryDiff diff;
    diff.added = {{"0060e9000031", "192.168.10.31"}};
    diff.missing = {{"0060e9000022", "192.168.10.22"}};
    diff.changed = {{{"0060e9000021", "192.168.10.41"},
                     {{"ip", "192.168.10.21", "192.168.10.41"}, {"name", "sw-21", "core-1"}}}};
    DlgInventoryCompare compare(diff, QStringLiteral("fleet.json"), skin);
    save(compare, mode, "inventory_compare");

    paintConfigurationDialogs(mode, skin);
    paintStockDialogs(mode);
}

// The windows Qt draws itself, in the skin's palette and font, and the
// minimised bars of the dialogs with the longest captions.
void Gallery::paintStockDialogs(int mode) {
    const Skin& skin = Skin::forDisplayMode(mode);
    for (const char* name : {"monitor-site-a.cfg", "monitor.cfg", "Default.cfg"}) {
        // Creates three empty files for the dialog to list. The second mode opens them again,
        // which only truncates them.
        QFile(logDir_.filePath(QString::fromLatin1(name))).open(QIODevice::WriteOnly);
    }
    QFileDialog files(nullptr, QStringLiteral("Monitor Save As"));
    prepareFileDialog(files);
    files.setNameFilter(QStringLiteral("config File (*.cfg)"));
    files.setDirectory(logDir_.path());
    files.selectFile(QStringLiteral("Default.cfg"));
    // Qt's own file list is filled through events, so some are handled before the picture is
    // taken.
    QApplication::processEvents();
    save(files, mode, "file_dialog");

    QMessageBox overwrite(QMessageBox::Warning, QStringLiteral("Monitor Save As"),
                          QStringLiteral("monitor.cfg already exists.\nDo you want to replace it?"),
                          QMessageBox::Yes | QMessageBox::No);
    save(overwrite, mode, "overwrite_question");

    const struct {
        QString caption;
        const char* name;
    } bars[] = {{skin.aboutCaption(), "minimised_about"},
                {QStringLiteral("Device Password Manager"), "minimised_password_manager"}};
    for (const auto& bar : bars) {
        CMinTitleBar b(bar.caption);
        b.setSkin(skin);
        save(b, mode, bar.name);
    }
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    const int at = static_cast<int>(args.indexOf(QStringLiteral("--save")));
    // Refuses a missing --save and one with nothing after it. With "--save out" the list has 3
    // entries and at is 1, so args.at(2), out, is the folder.
    if (at < 0 || at + 1 >= args.size()) {
        std::fprintf(stderr, "usage: corvane-dialog-gallery --save DIR\n");
        return 2;
    }
    return Gallery(args.at(at + 1)).run();
}
