// corvane-skin-gallery: every skinned piece of the utility in both display
// modes, for looking at and for screenshots.
//
//   corvane-skin-gallery                 show the pieces on screen
//   corvane-skin-gallery --save DIR      write DIR/mode<m>_<piece>.png and quit

#include "dialogs/ui/cc_static.h"
#include "dialogs/ui/ip_address_ctrl.h"
#include "dialogs/ui/message_box.h"
#include "skin/min_title_bar.h"
#include "skin/outlook2_ctrl.h"
#include "skin/skin.h"
#include "skin/skin_button.h"
#include "skin/skin_icons.h"
#include "skin/skin_list_delegate.h"
#include "skin/skinned_dialog.h"

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

using namespace corvane;

namespace {

using Piece = std::pair<QString, std::unique_ptr<QWidget>>;

class AboutSample : public SkinnedDialog {
public:
    explicit AboutSample(const Skin& skin) : SkinnedDialog(skin.aboutCaption(), {410, 171}) {
        setSkin(skin);
        addButton(QStringLiteral("OK"), QRect(318, 136, 76, 22));
    }

protected:
    void paintContent(QPainter& p) override {
        skin().paintAboutBody(p,
                              QRect(0, Skin::kTitleHeight, width(), height() - Skin::kTitleHeight));
    }
};

std::unique_ptr<QWidget> sampleDialog(const Skin& skin) {
    auto d = std::make_unique<SkinnedDialog>(QStringLiteral("Device Settings"), QSize(410, 300));
    d->setSkin(skin);
    d->addSection(QStringLiteral("Network"), QRect(14, 40, 382, 122));
    const QString labels[] = {QStringLiteral("IP Address"), QStringLiteral("Subnet Mask"),
                              QStringLiteral("Gateway")};
    const uint32_t values[] = {0xC0A80A14, 0xFFFFFF00, 0xC0A80A01};
    for (int i = 0; i < 3; ++i) {
        auto* ip = new CIPAddressCtrlExtend;
        ip->setAddress(values[i]);
        ip->setEnabled(i != 2);
        d->addField(labels[i], 30, 120, ip, QRect(160, 58 + i * 32, 150, 22));
    }
    d->addSection(QStringLiteral("Identity"), QRect(14, 176, 382, 76));
    auto* name = new QLineEdit(QStringLiteral("core-switch-01"));
    d->addField(QStringLiteral("System Name"), 30, 120, name, QRect(160, 190, 220, 22));
    auto* shown = new CCStatic(QStringLiteral(" 2.001.004 "));
    shown->setAlignment(Qt::AlignCenter);
    d->addField(QStringLiteral("Protocol Version"), 30, 120, shown, QRect(160, 220, 100, 22));
    d->addButton(QStringLiteral("OK"), QRect(232, 266, 76, 22));
    d->addButton(QStringLiteral("Cancel"), QRect(318, 266, 76, 22))->forceLook(ButtonLook::Hover);
    return d;
}

std::unique_ptr<QWidget> buttonStrip(const Skin& skin) {
    auto w = std::make_unique<QWidget>();
    w->setFixedSize(560, 86);
    w->setAutoFillBackground(true);
    QPalette pal;
    pal.setColor(QPalette::Window, skin.palette().bodyTop);
    w->setPalette(pal);
    const std::pair<const char*, ButtonLook> looks[] = {{"Normal", ButtonLook::Normal},
                                                        {"Hover", ButtonLook::Hover},
                                                        {"Pressed", ButtonLook::Pressed},
                                                        {"Active", ButtonLook::Active},
                                                        {"Greyed", ButtonLook::Greyed}};
    int x = 12;
    for (const auto& [name, look] : looks) {
        auto* b = new SkinButton(QString::fromLatin1(name), w.get());
        b->setSkin(skin);
        b->forceLook(look);
        b->setGeometry(x, 12, 100, 24);
        x += 108;
    }
    auto* band = new QLabel(w.get());
    band->setGeometry(12, 48, 536, 26);
    QPixmap strip(band->size() * band->devicePixelRatioF());
    strip.setDevicePixelRatio(band->devicePixelRatioF());
    strip.fill(Qt::transparent);
    {
        QPainter p(&strip);
        skin.paintBackground(p, QRect(0, 0, 536, 26), 26);
        skin.paintTitleText(p, QRect(0, 0, 300, 26), QStringLiteral("Title buttons"));
        int gx = 300;
        for (TitleGlyph g : {TitleGlyph::Minimise, TitleGlyph::Restore, TitleGlyph::Close}) {
            skin.paintTitleButton(p, QRect(gx, 4, 16, 16), g, ButtonLook::Normal);
            skin.paintTitleButton(p, QRect(gx + 22, 4, 16, 16), g, ButtonLook::Hover);
            gx += 70;
        }
    }
    band->setPixmap(strip);
    return w;
}

std::unique_ptr<QWidget> sidebar(const Skin& skin, bool alert) {
    auto bar = std::make_unique<COutlook2Ctrl>();
    bar->setSkin(skin);
    bar->setGeometry(0, 0, 158, 372);
    bar->addMainWindowEntries(skin.displayMode());
    if (alert) {
        bar->setTrapAlert(true);
        // Highlight an item the way a click does.
        const QPointF at = QRectF(bar->entryRect(COutlook2Ctrl::kMonitorLoad)).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, bar->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar.get(), &press);
    }
    return bar;
}

std::unique_ptr<QWidget> stateIcons(const Skin& skin) {
    auto w = std::make_unique<QLabel>();
    const QSize size(330, 96);
    const qreal ratio = w->devicePixelRatioF();
    QPixmap canvas(size * ratio);
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(skin.palette().bodyTop);
    QPainter p(&canvas);
    p.setFont(skin.labelFont());
    p.setPen(skin.palette().labelText);
    const char* names[] = {"Monitored", "Discovered", "Not alive"};
    for (int state = 0; state < 3; ++state) {
        const int x = 16 + state * 108;
        SkinIcons::paintStateIcon(p, QRectF(x, 14, 19, 19), state);
        SkinIcons::paintStateIcon(p, QRectF(x + 30, 8, 38, 38), state);
        p.drawText(QRect(x - 6, 58, 100, 20), Qt::AlignLeft, QString::fromLatin1(names[state]));
    }
    p.end();
    w->setPixmap(canvas);
    w->setFixedSize(size);
    return w;
}

std::unique_ptr<QWidget> table(const Skin& skin) {
    auto view = std::make_unique<QTableView>();
    auto* model = new QStandardItemModel(0, 6, view.get());
    model->setHorizontalHeaderLabels(
            {QStringLiteral("Monitor"), QStringLiteral("IP Address"), QStringLiteral("MAC Address"),
             QStringLiteral("Protocol Version"), QStringLiteral("Product Name"),
             QStringLiteral("System Name")});
    const struct {
        int state;
        const char* ip;
        const char* mac;
        const char* product;
        const char* name;
        bool red;
    } rows[] = {{0, "192.168.10.20", "0060e9123456", "CS-2410G", "core-switch-01", false},
                {0, "192.168.10.21", "0060e9123457", "CS-2410G", "core-switch-02", false},
                {2, "192.168.10.30", "0060e9a0b0c0", "CS-1208", "hall-b", false},
                {1, "192.168.10.44", "0060e9777001", "CS-1208", "needs-firmware", true},
                {1, "10.0.0.2", "0060e9777002", "TQM-5360X", "yard-gate", false}};
    for (const auto& r : rows) {
        QList<QStandardItem*> items;
        auto* icon = new QStandardItem(SkinIcons::stateIcon(r.state), QString());
        items << icon;
        for (const char* t : {r.ip, r.mac, "2.001.004", r.product, r.name}) {
            items << new QStandardItem(QString::fromLatin1(t));
        }
        for (QStandardItem* item : items) {
            item->setData(r.red, SkinListDelegate::kRedRowRole);
        }
        model->appendRow(items);
    }
    view->setModel(model);
    applyListSkin(*view, skin);
    const int widths[] = {50, 100, 100, 100, 100, 110};
    for (int c = 0; c < 6; ++c) {
        view->setColumnWidth(c, widths[c]);
    }
    view->selectRow(1);
    view->setFixedSize(480, 150);
    return view;
}

std::vector<Piece> messageBoxes(const Skin& skin) {
    const struct {
        const char* name;
        const char16_t* text;
        const char* caption;
        int style;
    } boxes[] = {{"box_error", u"Confirm password fail", "Error", 80},
                 {"box_information", u"Set successful", "Information", 64},
                 {"box_warning", u"Delete entry?", "Warning", 16},
                 {"box_two_lines", u"Device IP can't same as\nGateway IP.", "Error", 80},
                 {"box_long",
                  u"The switch did not answer the request within the time allowed, "
                  u"please check the cable",
                  "Error", 80}};
    std::vector<Piece> pieces;
    for (const auto& b : boxes) {
        auto box = std::make_unique<CMyMessageBox>(QString::fromUtf16(b.text),
                                                   QString::fromLatin1(b.caption), b.style);
        box->setSkin(skin);
        pieces.emplace_back(QString::fromLatin1(b.name), std::move(box));
    }
    return pieces;
}

std::vector<Piece> allPieces(const Skin& skin) {
    std::vector<Piece> pieces;
    pieces.emplace_back(QStringLiteral("dialog"), sampleDialog(skin));
    pieces.emplace_back(QStringLiteral("buttons"), buttonStrip(skin));
    pieces.emplace_back(QStringLiteral("sidebar"), sidebar(skin, false));
    pieces.emplace_back(QStringLiteral("sidebar_alert"), sidebar(skin, true));
    pieces.emplace_back(QStringLiteral("state_icons"), stateIcons(skin));
    pieces.emplace_back(QStringLiteral("table"), table(skin));
    for (Piece& box : messageBoxes(skin)) {
        pieces.push_back(std::move(box));
    }
    auto bar = std::make_unique<CMinTitleBar>(QStringLiteral("Trap"));
    bar->setSkin(skin);
    pieces.emplace_back(QStringLiteral("min_title_bar"), std::move(bar));
    pieces.emplace_back(QStringLiteral("about"), std::make_unique<AboutSample>(skin));
    return pieces;
}

int savePieces(const QString& folder) {
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
        return 1;
    }
    for (int mode = 0; mode < 2; ++mode) {
        for (Piece& piece : allPieces(Skin::forDisplayMode(mode))) {
            const QString path =
                    QStringLiteral("%1/mode%2_%3.png").arg(folder).arg(mode).arg(piece.first);
            piece.second->ensurePolished();
            if (!piece.second->grab().save(path)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                return 1;
            }
            std::printf("%s\n", qPrintable(path));
        }
    }
    return 0;
}

// On screen every piece becomes a child of one page per edition.
QWidget* page(std::vector<Piece>& pieces) {
    auto* content = new QWidget;
    auto* grid = new QGridLayout(content);
    int row = 0;
    int column = 0;
    for (Piece& piece : pieces) {
        QWidget* w = piece.second.release();
        w->setParent(content, Qt::Widget);
        w->setMinimumSize(w->size());
        grid->addWidget(w, row, column, Qt::AlignLeft | Qt::AlignTop);
        if (++column == 3) {
            column = 0;
            ++row;
        }
    }
    auto* scroll = new QScrollArea;
    scroll->setWidget(content);
    return scroll;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    const qsizetype save = args.indexOf(QStringLiteral("--save"));
    if (save >= 0) {
        return savePieces(save + 1 < args.size() ? args.at(save + 1) : QStringLiteral("."));
    }
    QTabWidget tabs;
    tabs.setWindowTitle(QStringLiteral("Corvane skin gallery"));
    std::vector<Piece> blue = allPieces(Skin::forDisplayMode(0));
    std::vector<Piece> charcoal = allPieces(Skin::forDisplayMode(1));
    tabs.addTab(page(blue), QStringLiteral("Display mode 0"));
    tabs.addTab(page(charcoal), QStringLiteral("Display mode 1"));
    tabs.resize(1280, 900);
    tabs.show();
    return QApplication::exec();
}
