#include "dialogs/ui/cc_static.h"
#include "skin/min_title_bar.h"
#include "skin/outlook2_ctrl.h"
#include "skin/skin.h"
#include "skin/skin_button.h"
#include "skin/skin_icons.h"
#include "skin/skin_list_delegate.h"
#include "skin/skinned_dialog.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHelpEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cstdlib>
#include <functional>

using namespace corvane;

namespace {

// Must be called before the modal loop starts or from inside it. A hidden widget does not count as
// open, which matters where a dialog and its minimised bar take turns in one run.
template <typename Widget>
void whenOpen(std::function<void(Widget*)> action) {
    QTimer::singleShot(0, qApp, [action] {
        auto* w = qobject_cast<Widget*>(QApplication::activeModalWidget());
        if (w == nullptr || !w->isVisible()) {
            whenOpen<Widget>(action);
            return;
        }
        action(w);
    });
}

// The area is in image pixels, not widget coordinates. QRect's bottom() and right() are the last
// row and column inside it, hence the <= in both loops: a 19 by 19 area at the origin covers 0 to
// 18 each way.
int countPixels(const QImage& image, const QRect& area, const std::function<bool(QColor)>& test) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            n += test(image.pixelColor(x, y)) ? 1 : 0;
        }
    }
    return n;
}

// The match is exact, so blended pixels at the edge of a glyph do not count.
bool pureRed(QColor c) {
    return c == QColor(255, 0, 0);
}

} // namespace

// The smallest rectangle holding every pixel that is not white.
QRect inkBox(const QImage& image) {
    // Starts as a null rectangle, which takes on the first pixel united with it. An entirely white
    // image therefore returns an empty rectangle.
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != qRgb(255, 255, 255)) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

class SkinTest : public QObject {
    Q_OBJECT
private:
    // The directory is deleted with this object, so it outlasts all the tests that use it.
    QTemporaryDir config_;

private slots:
    void initTestCase() {
        // The sidebar's width lives in the user's settings: keep it away from them.
        QVERIFY(config_.isValid());
        // On Linux QSettings takes the user's directory from this variable. It has to be set
        // before the first QSettings is made, and initTestCase runs ahead of the other tests.
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
        QStandardPaths::setTestModeEnabled(true);
    }

    // The window's backgrounds are filled in bands of one shade: every row
    // has the shade that the gradient gives it.
    void aBandedGradientHasTheGradientsShadeInEveryRow() {
        const QColor top(0xf6, 0xf9, 0xfc);
        const QColor bottom(0x20, 0x40, 0x80);
        QImage banded(3, 541, QImage::Format_ARGB32_Premultiplied);
        QImage smooth(banded.size(), banded.format());
        QPainter b(&banded);
        fillVertical(b, banded.rect(), top, bottom);
        b.end();
        QPainter s(&smooth);
        QLinearGradient g(0, 0, 0, smooth.height());
        g.setColorAt(0, top);
        g.setColorAt(1, bottom);
        s.fillRect(smooth.rect(), g);
        s.end();
        for (int y = 0; y < banded.height(); ++y) {
            const QColor a = banded.pixelColor(1, y);
            const QColor e = smooth.pixelColor(1, y);
            const int off = std::max({std::abs(a.red() - e.red()), std::abs(a.green() - e.green()),
                                      std::abs(a.blue() - e.blue())});
            QVERIFY2(
                    off <= 1,
                    qPrintable(QStringLiteral("row %1: %2 for %3").arg(y).arg(a.name(), e.name())));
        }
    }

    void minTitleBarReportsRestoreOrClose_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("result");
        QTest::newRow("restore button") << QStringLiteral("restore") << 2;
        QTest::newRow("double-click") << QStringLiteral("double") << 2;
        QTest::newRow("close button") << QStringLiteral("close") << 1;
        QTest::newRow("Escape") << QStringLiteral("escape") << 1;
    }
    // exec() returns how the bar was left: 2 for the two ways of restoring, 1 for the two ways of
    // closing.
    void minTitleBarReportsRestoreOrClose() {
        QFETCH(QString, how);
        QFETCH(int, result);
        CMinTitleBar bar(QStringLiteral("Trap"));
        whenOpen<CMinTitleBar>([how](CMinTitleBar* b) {
            if (how == QStringLiteral("restore")) {
                QTest::mouseClick(b->restoreButton(), Qt::LeftButton);
            } else if (how == QStringLiteral("close")) {
                QTest::mouseClick(b->closeButton(), Qt::LeftButton);
            } else if (how == QStringLiteral("double")) {
                // The double-click goes to the bar itself, at a point in its caption area, and not
                // to one of its buttons.
                QTest::mouseDClick(b, Qt::LeftButton, {}, QPoint(60, 10));
            } else {
                QTest::keyClick(b, Qt::Key_Escape);
            }
        });
        QCOMPARE(bar.exec(), result);
        // Ties the constant to its number, so changing the constant and the result together would
        // still fail.
        QCOMPARE(CMinTitleBar::kRestore, 2);
    }

    // Minimising keeps the same modal run: restored, the dialog is back and
    // still running; closed from the bar, it ends as with its close button.
    // A minimised bar is as wide as its caption needs, never narrower than 220.
    void minTitleBarShowsItsWholeCaption() {
        const Skin& skin = Skin::forDisplayMode(0);
        CMinTitleBar shortBar(QStringLiteral("Log"));
        // A short caption must leave the bar at its minimum width.
        QCOMPARE(shortBar.width(), CMinTitleBar::kWidth);
        CMinTitleBar longBar(skin.aboutCaption());
        longBar.setSkin(skin);
        // The bar needs the text plus 48 pixels beside it, measured with the skin that was just
        // set.
        QVERIFY(longBar.width() >= skin.titleTextWidth(skin.aboutCaption()) + 48);
        // The close button has to follow the right edge when the bar grows. right() is the last
        // column inside the button, so in a bar 300 wide it is 291, with 8 columns left beyond it.
        QCOMPARE(longBar.closeButton()->geometry().right(), longBar.width() - 9);
    }

    void dialogMinimisesToItsTitleBar() {
        SkinnedDialog dialog(QStringLiteral("Log"), QSize(410, 300));
        // The window title is not the caption: the caption given to the constructor is the text
        // the minimised bar shows.
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Utility Settings"));
        QSignalSpy bar(&dialog, &SkinnedDialog::titleBarFinished);
        QStringList seen;
        // The callbacks are nested because each widget opens only after the click before it:
        // dialog, bar, dialog again, second bar. Everything runs inside the single exec() below,
        // so the captured locals stay alive.
        whenOpen<SkinnedDialog>([&](SkinnedDialog* d) {
            QTest::mouseClick(d->minimiseButton(), Qt::LeftButton);
            // This wait is queued after the click returns. Minimising must therefore not run the
            // bar's loop inside the click itself, or this line would not be reached in time.
            whenOpen<CMinTitleBar>([&](CMinTitleBar* b) {
                seen << b->caption();
                QTest::mouseClick(b->restoreButton(), Qt::LeftButton);
                whenOpen<SkinnedDialog>([&](SkinnedDialog* again) {
                    seen << QStringLiteral("restored");
                    QTest::mouseClick(again->minimiseButton(), Qt::LeftButton);
                    whenOpen<CMinTitleBar>([](CMinTitleBar* b2) {
                        QTest::mouseClick(b2->closeButton(), Qt::LeftButton);
                    });
                });
            });
        });
        // One exec() covers both minimisings and ends when the second bar is closed.
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        QCOMPARE(seen, (QStringList{QStringLiteral("Log"), QStringLiteral("restored")}));
        // The signal comes once per bar, first with the restore result and then with the close
        // result.
        QCOMPARE(bar.count(), 2);
        QCOMPARE(bar.at(0).at(0).toInt(), CMinTitleBar::kRestore);
        QCOMPARE(bar.at(1).at(0).toInt(), CMinTitleBar::kClose);
        QVERIFY(!dialog.isVisible());
    }

    void dialogMovesByTheBackground() {
        SkinnedDialog dialog(QStringLiteral("Log"), QSize(300, 200));
        auto* field = new QWidget;
        dialog.addField(QStringLiteral("Event"), 10, 60, field, QRect(80, 60, 120, 22));
        QCOMPARE(field->geometry(), QRect(80, 60, 120, 22));
        // The label starts at x 10 and stops 10 pixels short of the field at x 80, which makes it
        // 60 wide; its height is the field's 22.
        QCOMPARE(dialog.fields().front().labelRect(), QRect(10, 60, 60, 22));
        dialog.move(100, 100);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Read only after the window is exposed, because a window manager may place it elsewhere
        // than at (100, 100). The check below is relative to this position.
        const QPoint before = dialog.pos();
        // The press at (20, 150) lies below both the label and the field, which end above y 82, so
        // it lands on the background.
        QTest::mousePress(&dialog, Qt::LeftButton, {}, QPoint(20, 150));
        // The event is built by hand to state that the left button is held during the move: the
        // first button argument is the one that changed, here none, the second the ones held down.
        // From (20, 150) to (60, 170) is the (40, 20) expected below.
        QMouseEvent drag(QEvent::MouseMove, QPointF(60, 170), dialog.mapToGlobal(QPointF(60, 170)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &drag);
        QTest::mouseRelease(&dialog, Qt::LeftButton, {}, QPoint(60, 170));
        QCOMPARE(dialog.pos(), before + QPoint(40, 20));
    }

    void sidebarCarriesTheMainWindowEntries_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("save");
        // The modes differ in the trailing spaces of this entry. Labels are compared exactly, so
        // spaces count.
        QTest::newRow("mode 0") << 0 << QStringLiteral("Monitor Save  ");
        QTest::newRow("mode 1") << 1 << QStringLiteral("Monitor Save    ");
    }
    void sidebarCarriesTheMainWindowEntries() {
        QFETCH(int, mode);
        QFETCH(QString, save);
        COutlook2Ctrl bar;
        bar.addMainWindowEntries(mode);
        QCOMPARE(bar.labels(),
                 (QStringList{QStringLiteral("       Utility  Settings"),
                              QStringLiteral("    Log             "),
                              QStringLiteral("    Trap            "),
                              QStringLiteral("   File            "), save,
                              QStringLiteral("                           Monitor Save As"),
                              QStringLiteral("Monitor Load     "),
                              QStringLiteral("   Help           ")}));
    }

    // Clicks each entry at its centre and expects its number both in the signal and as the
    // highlight. File is checked apart because it also folds its group.
    void sidebarSendsCommandsAndResetsItsHighlight() {
        COutlook2Ctrl bar;
        bar.resize(158, 372);
        bar.addMainWindowEntries(0);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QSignalSpy sent(&bar, &COutlook2Ctrl::commandTriggered);
        // 5618 is missing here because a click on it would fold away entries that the loop still
        // has to reach.
        const int commands[] = {5615, 5616, 5617, 5619, 5620, 5621, 5622};
        for (int command : commands) {
            QTest::mouseClick(&bar, Qt::LeftButton, {}, bar.entryRect(command).center());
            // takeFirst() removes the signal it returns, so the next round sees its own signal and
            // not an older one.
            QCOMPARE(sent.takeFirst().at(0).toInt(), command);
            QCOMPARE(bar.highlightedCommand(), command);
        }
        bar.resetHighlight();
        QCOMPARE(bar.highlightedCommand(), 0);

        // File only folds its items away and back, sending 5618 each time.
        QTest::mouseClick(&bar, Qt::LeftButton, {}, bar.entryRect(5618).center());
        QCOMPARE(sent.takeFirst().at(0).toInt(), 5618);
        // A folded entry reports an empty rectangle, and the second click must give it a place
        // again.
        QVERIFY(bar.entryRect(5619).isEmpty());
        QTest::mouseClick(&bar, Qt::LeftButton, {}, bar.entryRect(5618).center());
        QVERIFY(!bar.entryRect(5619).isEmpty());
    }

    void sidebarTrapEntrySwitchesToItsAlertPicture() {
        COutlook2Ctrl bar;
        bar.resize(158, 372);
        bar.addMainWindowEntries(0);
        const QRect trap = bar.entryRect(COutlook2Ctrl::kTrap);
        // grab() renders a widget that has not been shown, and the rectangle limits the image to
        // this one entry.
        const QImage normal = bar.grab(trap).toImage();
        bar.setTrapAlert(true);
        QVERIFY(bar.trapAlert());
        const QImage alert = bar.grab(trap).toImage();
        QVERIFY(alert != normal);
        QCOMPARE(bar.grab(bar.entryRect(COutlook2Ctrl::kLog)).toImage(),
                 bar.grab(bar.entryRect(COutlook2Ctrl::kLog)).toImage());
        bar.setTrapAlert(false);
        // Switching the alert off must bring back the first picture pixel for pixel.
        QCOMPARE(bar.grab(trap).toImage(), normal);
    }

    void sidebarWidthIsKept() {
        // 200 is the width reported while none is stored, so this check needs the empty settings
        // directory set up in initTestCase.
        QCOMPARE(COutlook2Ctrl::storedWidth(), 200);
        COutlook2Ctrl::storeWidth(240);
        QCOMPARE(COutlook2Ctrl::storedWidth(), 240);
        // A second QSettings reads the value under its full key. That pins where the width is
        // kept, which storing and reading through the sidebar alone would not show.
        QSettings direct(QStringLiteral("Ostrel Corvane Utility"), QString());
        QCOMPARE(direct.value(QStringLiteral("Settings/OutbarSize")).toInt(), 240);
        // Removed again so that later reads find no stored width.
        direct.remove(QStringLiteral("Settings/OutbarSize"));
    }

    // Red rows are pure red unless selected; other rows never are.
    void redRowsAreRedUnlessSelected() {
        // Row 0 is red, row 1 is red and selected, row 2 is plain, which gives one row for each
        // case in the rule above.
        QStandardItemModel model(3, 2);
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 2; ++column) {
                // The upright strokes of this text fill whole pixels, which the exact colour test
                // depends on.
                auto* item = new QStandardItem(QStringLiteral("IIII1111"));
                item->setData(row < 2, SkinListDelegate::kRedRowRole);
                model.setItem(row, column, item);
            }
        }
        QTableView view;
        view.setModel(&model);
        applyListSkin(view, Skin::forDisplayMode(0));
        view.resize(260, 120);
        view.selectRow(1);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QImage image = view.viewport()->grab().toImage();
        const qreal ratio = view.devicePixelRatioF();
        auto rowArea = [&](int row) {
            const QRect r = view.visualRect(model.index(row, 0))
                                    .united(view.visualRect(model.index(row, 1)));
            // visualRect() is in viewport coordinates while the grabbed image is in device pixels,
            // so both corner and size are scaled.
            return QRect(r.topLeft() * ratio, r.size() * ratio);
        };
        QVERIFY(countPixels(image, rowArea(0), pureRed) > 10);
        QCOMPARE(countPixels(image, rowArea(1), pureRed), 0);
        QCOMPARE(countPixels(image, rowArea(2), pureRed), 0);
    }

    // Text cells are drawn with their elided text cached; they must look as
    // the style draws them itself: short, cut, red, selected, and the same
    // text again at another width.
    void cachedTextCellsLookAsTheStyleDrawsThem() {
        QStandardItemModel model(2, 2);
        const QString texts[] = {QStringLiteral("10.9.0.1"),
                                 QStringLiteral("a system name far too long for its column")};
        for (int row = 0; row < 2; ++row) {
            for (int column = 0; column < 2; ++column) {
                auto* item = new QStandardItem(texts[column]);
                item->setData(row == 0, SkinListDelegate::kRedRowRole);
                model.setItem(row, column, item);
            }
        }
        QTableView view;
        view.setModel(&model);
        applyListSkin(view, Skin::forDisplayMode(0));
        view.resize(300, 120);
        view.selectRow(1);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto* delegate = qobject_cast<SkinListDelegate*>(view.itemDelegate());
        QVERIFY(delegate);
        for (int width : {120, 60}) {
            view.setColumnWidth(1, width);
            for (int row = 0; row < 2; ++row) {
                for (int column = 0; column < 2; ++column) {
                    const QModelIndex index = model.index(row, column);
                    QStyleOptionViewItem option;
                    option.initFrom(&view);
                    option.widget = &view;
                    option.rect = QRect(QPoint(0, 0), view.visualRect(index).size());
                    option.font = view.font();
                    option.textElideMode = view.textElideMode();
                    option.decorationSize = view.iconSize();
                    // As a table gives it: a selection fills the whole cell.
                    option.showDecorationSelected = true;
                    option.state |= QStyle::State_Enabled | QStyle::State_Active;
                    if (row == 1) {
                        option.state |= QStyle::State_Selected;
                    }
                    QImage ours(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
                    QImage styles = ours;
                    ours.fill(Qt::white);
                    styles.fill(Qt::white);
                    {
                        QPainter p(&ours);
                        delegate->paint(&p, option, index);
                    }
                    {
                        QPainter p(&styles);
                        delegate->QStyledItemDelegate::paint(&p, option, index);
                    }
                    if (column == 0) {
                        QCOMPARE(ours, styles);
                        continue;
                    }
                    // A cut text may sit a few pixels apart (the style places
                    // the cut line from the whole text); it is the same text
                    // on the same line.
                    const QRect a = inkBox(ours), b = inkBox(styles);
                    QVERIFY(!a.isEmpty());
                    QVERIFY(std::abs(a.left() - b.left()) <= 3);
                    QVERIFY(std::abs(a.right() - b.right()) <= 3);
                    QCOMPARE(a.top(), b.top());
                    QCOMPARE(a.bottom(), b.bottom());
                }
            }
        }
    }

    // The current cell of a focused list is drawn like its neighbours.
    void listDrawsNoFrameAroundTheCurrentCell() {
        // All cells hold the same text, so a difference between neighbours can come only from how
        // the current cell is drawn.
        QStandardItemModel model(2, 2);
        for (int row = 0; row < 2; ++row) {
            for (int column = 0; column < 2; ++column) {
                model.setItem(row, column, new QStandardItem(QStringLiteral("10.9.0.1")));
            }
        }
        QTableView view;
        view.setModel(&model);
        applyListSkin(view, Skin::forDisplayMode(0));
        view.resize(260, 120);
        view.show();
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        view.setFocus();
        view.setCurrentIndex(model.index(0, 0));
        // setCurrentIndex() also selects the cell. Clearing the selection leaves it current, so
        // the highlight does not hide or cause a difference.
        view.clearSelection();
        // A style draws the focus frame only in a focused view, so without this check the
        // comparison could pass for the wrong reason.
        QTRY_VERIFY(view.hasFocus());
        const QImage image = view.viewport()->grab().toImage();
        const qreal ratio = view.devicePixelRatioF();
        auto cell = [&](int column) {
            const QRect r = view.visualRect(model.index(0, column));
            return image.copy(QRect(r.topLeft() * ratio, r.size() * ratio));
        };
        QCOMPARE(cell(0), cell(1));
    }

    // A cell text that looks like markup is shown as it is, tags and all.
    void listToolTipsArePlainText() {
        QStandardItemModel model(1, 1);
        // Read as markup, this would show as "port 3 & down"; the tags and the written-out entity
        // must survive instead.
        const QString text = QStringLiteral("<b>port 3</b> &amp; <font color=red>down</font>");
        auto* item = new QStandardItem(text);
        item->setToolTip(text);
        model.setItem(0, 0, item);
        QTableView view;
        view.setModel(&model);
        applyListSkin(view, Skin::forDisplayMode(0));
        view.resize(260, 120);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QPoint at = view.visualRect(model.index(0, 0)).center();
        // Sent directly to the viewport, so the test need not hover and wait. The position is
        // given both in the viewport and on the screen.
        QHelpEvent help(QEvent::ToolTip, at, view.viewport()->mapToGlobal(at));
        QApplication::sendEvent(view.viewport(), &help);
        QTRY_VERIFY(QToolTip::isVisible());
        QTextDocument shown;
        // The tooltip's text is parsed as HTML and turned back into plain text. That returns the
        // cell's text only if its special characters were escaped, the entity's own ampersand
        // included.
        shown.setHtml(QToolTip::text());
        QCOMPARE(shown.toPlainText(), text);
        // Hidden so that the tooltip is not still up when the next test starts.
        QToolTip::hideText();
    }

    // The fonts ask for installed faces only: the missing "Tohoma" is
    // replaced once, so no font request searches for it again.
    void fontsAskForInstalledFacesOnly() {
        const QFont list = Skin::listFont();
        QCOMPARE(list.pixelSize(), 13);
        QVERIFY2(list.family().startsWith(QStringLiteral("DejaVu Sans")),
                 qPrintable(list.family()));
        for (const QFont& f : {list, Skin::forDisplayMode(0).labelFont(), Skin::captionFont()}) {
            // QFontInfo names the face in use, QFont the one asked for. They are equal only when
            // nothing was substituted.
            QCOMPARE(QFontInfo(f).family(), f.family());
        }
    }

    // Monitored has the green tick, NotAlive the red sign, Discovered neither.
    void stateIconsCanBeToldApart() {
        auto picture = [](int state) {
            // The ratio is fixed at 1.0, so the picture is 19 by 19 pixels on a high-density
            // screen too.
            return SkinIcons::stateIcon(state).pixmap(QSize(19, 19), 1.0).toImage();
        };
        // Asking for alpha above 200 leaves out the faint pixels at the edges of a sign.
        auto green = [](QColor c) { return c.green() > 120 && c.red() < 80 && c.alpha() > 200; };
        auto red = [](QColor c) { return c.red() > 200 && c.green() < 60 && c.alpha() > 200; };
        const QRect all(0, 0, 19, 19);
        QCOMPARE(picture(0).size(), QSize(19, 19));
        QVERIFY(countPixels(picture(0), all, green) > 4);
        QCOMPARE(countPixels(picture(0), all, red), 0);
        QCOMPARE(countPixels(picture(1), all, green), 0);
        QCOMPARE(countPixels(picture(1), all, red), 0);
        QVERIFY(countPixels(picture(2), all, red) > 8);
        // The colour counts do not compare the pictures as wholes, so this confirms that states 0
        // and 1 differ.
        QVERIFY(picture(0) != picture(1));
    }

    void ccStaticIsWhiteOnBlackWhateverSurroundsIt() {
        QWidget window;
        // A style sheet set on a parent also applies to its children, so these colours would reach
        // the label unless it holds to its own.
        window.setStyleSheet(QStringLiteral("QWidget { background: yellow; color: blue; }"));
        auto* label = new CCStatic(QStringLiteral("<b>IIII</b>"), &window);
        label->setGeometry(0, 0, 120, 24);
        // With plain text the tags are shown as characters and not taken as bold.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        const QImage image = label->grab().toImage();
        // Taken from the image and not from the label, because the image may be larger on a
        // high-density screen.
        const QRect all(QPoint(0, 0), image.size());
        auto blue = [](QColor c) { return c.blue() > 150 && c.red() < 100; };
        auto yellow = [](QColor c) { return c.red() > 200 && c.green() > 200 && c.blue() < 100; };
        QCOMPARE(image.pixelColor(0, 0), QColor(Qt::black));
        QVERIFY(countPixels(image, all, [](QColor c) { return c == QColor(Qt::white); }) > 10);
        // Blue would be the parent's text colour coming through, yellow its background.
        QCOMPARE(countPixels(image, all, blue), 0);
        QCOMPARE(countPixels(image, all, yellow), 0);
    }

    void buttonLooksFollowTheMouseAndState() {
        SkinButton button(QStringLiteral("Discovery"));
        button.resize(90, 24);
        QCOMPARE(button.currentLook(), ButtonLook::Normal);
        // The button stays active for the rest of the test, so the checks below also show that
        // Pressed and Greyed take precedence over Active.
        button.setActive(true);
        QCOMPARE(button.currentLook(), ButtonLook::Active);
        button.setDown(true);
        QCOMPARE(button.currentLook(), ButtonLook::Pressed);
        button.setDown(false);
        button.setGreyed(true);
        QCOMPARE(button.currentLook(), ButtonLook::Greyed);
        QSignalSpy clicked(&button, &SkinButton::clicked);
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1); // greyed is a look, not a lock
        QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);
    }
};

QTEST_MAIN(SkinTest)
#include "skin_test.moc"
