#include "firmware/ui/upgrade_dialog.h"

#include "base/operator.h"
#include "firmware/campaign_journal.h"
#include "firmware/engine/firmware_host.h"
#include "firmware/engine/firmware_run.h"
#include "firmware/upgrade_rules.h"
#include "firmware/upgrade_search.h"
#include "firmware/upgrade_session.h"
#include "platform/atomic_file.h"
#include "platform/code_page.h"
#include "platform/secret_memory.h"
#include "skin/min_title_bar.h"
#include "skin/skin_button.h"
#include "skin/skin_list_delegate.h"
#include "skin/skin_style.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

namespace corvane {

namespace {

const QSize kDialogSize(680, 440);
// The countdown's text changes once a second; the bar moves smoothly.
constexpr int kWaitTickMs = 200;
// A label ends at 18 + 118 = 136, which leaves 4 pixels before the field at 140.
constexpr int kLabelX = 18;
constexpr int kLabelWidth = 118;
constexpr int kFieldX = 140;

struct ColumnSpec {
    const char* title;
    int pixels;
};

// The order is that of enum Column, since buildLayout() looks entries up by column number. An
// entry less than ColumnCount would make its loops read past the end.
constexpr ColumnSpec kColumns[] = {
        {"Index", 40},       {"Product Name", 90},      {"IP Address", 75},
        {"MAC Address", 80}, {"Firmware Version", 101}, {"State", 40},
};

// The run's texts are in the code page, so they go through UTF-16 rather than being taken as UTF-8
// or Latin-1.
QString fromAnsi(std::string_view text) {
    return QString::fromStdU16String(ansiToUtf16(text));
}

// The array is taken by reference so that its size is not lost to a pointer before fieldText()
// gets it.
template <size_t N>
QString fromField(const char (&field)[N]) {
    return fromAnsi(fieldText(field));
}

} // namespace

MultiFwUpgrade::MultiFwUpgrade(FirmwareHost& host, std::vector<UpgradeTarget> targets,
                               std::string& rememberedPath, const Skin& skin, QWidget* parent)
        : SkinnedDialog(QStringLiteral("Firmware Upgrade"), kDialogSize, parent), host_(host),
          rememberedPath_(rememberedPath), model_(new QStandardItemModel(0, ColumnCount, this)),
          list_(new QTableView), path_(new QLineEdit), progress_(new QLineEdit),
          bar_(new QProgressBar), password_(new SecretField), sha256_(new QLineEdit),
          waitTicks_(new QTimer(this)) {
    setSkin(skin);
    ignoreEnterAndEscape();
    buildLayout();
    fillRows(targets);
    path_->setText(QString::fromStdString(rememberedPath_));
    password_->setMaxLength(static_cast<int>(kPasswordMax));
    waitTicks_->setInterval(kWaitTickMs);
    connect(waitTicks_, &QTimer::timeout, this, &MultiFwUpgrade::showWaitLeft);
    run_ = std::make_unique<FirmwareRun>(host_, std::move(targets), *this, *this);
    run_->open();
}

// After endAndClose() this is the second call of end(), which must therefore bear being repeated.
// A dialog deleted by its parent without being closed relies on this call alone.
MultiFwUpgrade::~MultiFwUpgrade() {
    // The worker and the firmware thread write into this dialog: they end first.
    run_->end();
}

MultiFwUpgrade* MultiFwUpgrade::open(FirmwareHost& host, std::vector<UpgradeTarget> targets,
                                     std::string& rememberedPath, const Skin& skin,
                                     QWidget* parent) {
    // The engine routes replies to one upgrade at a time: a second command
    // never starts a rival run, and never lets an idle dialog keep a queue
    // the operator no longer has selected.
    static QPointer<MultiFwUpgrade> open;
    // Stays empty when no dialog was open, and the new one is then placed by default.
    std::optional<QPoint> place;
    if (!open.isNull()) {
        MultiFwUpgrade* old = open.data();
        if (old->run().workerRunning()) {
            host.op().showMessageBox(kUpgradeRunningText, "Error", kStyleError);
            if (old->titleBar_ == nullptr) {
                old->show();
                old->raise();
                old->activateWindow();
            }
            return old;
        }
        // Read before closeUpgrade(), which clears titleBar_. For a minimised dialog the bar's
        // position counts, as the operator may have dragged it.
        place = old->titleBar_ != nullptr ? old->titleBar_->pos() : old->pos();
        old->closeUpgrade();
        // A dialog with WA_DeleteOnClose is deleted later, from the event loop, so the QPointer
        // would not be null yet.
        open = nullptr;
    }
    auto* dialog = new MultiFwUpgrade(host, std::move(targets), rememberedPath, skin, parent);
    if (place) {
        dialog->move(*place);
    }
    open = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(false);
    dialog->show();
    return dialog;
}

void MultiFwUpgrade::buildLayout() {
    for (int c = 0; c < ColumnCount; ++c) {
        model_->setHeaderData(c, Qt::Horizontal, QString::fromLatin1(kColumns[c].title));
    }
    list_->setModel(model_);
    applyListSkin(*list_, skin());
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setShowGrid(true);
    // The widths are the least a column gets; a title wider than that
    // widens its column.
    int widths[ColumnCount];
    for (int c = 0; c < ColumnCount; ++c) {
        widths[c] = kColumns[c].pixels;
    }
    // State takes the free width: its texts ("FAIL--" and a reason) are the
    // longest, and a cut one carries its whole text as a tooltip.
    // The address, the MAC and the version fit whole; product names and
    // State texts vary and carry a tooltip when cut.
    const QString samples[ColumnCount] = {QStringLiteral("512"),
                                          QString(),
                                          QStringLiteral("255.255.255.255"),
                                          QStringLiteral("0000000000ee"),
                                          QStringLiteral("00.00.000"),
                                          QString()};
    fitColumnsToTitles(*list_, widths, samples);
    list_->horizontalHeader()->setStretchLastSection(true);
    list_->setParent(this);
    list_->setGeometry(16, Skin::kTitleHeight + 12, kDialogSize.width() - 32, 222);

    addField(QStringLiteral("Firmware Path"), kLabelX, kLabelWidth, path_,
             QRect(kFieldX, 276, 410, 24));
    browse_ = addButton(QStringLiteral("Browse"), QRect(562, 275, 100, 26));
    progress_->setReadOnly(true);
    progress_->setFocusPolicy(Qt::NoFocus);
    addField(QStringLiteral("Upgrade State"), kLabelX, kLabelWidth, progress_,
             QRect(kFieldX, 312, 300, 24));
    bar_->setParent(this);
    bar_->setGeometry(450, 314, 212, 20);
    bar_->setTextVisible(false);
    bar_->setRange(0, 1);
    bar_->setValue(0);
    addField(QStringLiteral("Confirm Password"), kLabelX, kLabelWidth, password_,
             QRect(kFieldX, 348, 200, 24));
    // The image's digest, to compare with the one its maker published.
    sha256_->setReadOnly(true);
    addField(QStringLiteral("SHA-256"), 352, 60, sha256_, QRect(414, 348, 248, 24));
    saveReport_ = addButton(QStringLiteral("Save report\u2026"), QRect(330, 392, 100, 28));
    saveReport_->setEnabled(false);
    upgrade_ = addButton(QStringLiteral("Upgrade"), QRect(446, 392, 100, 28));
    cancel_ = addButton(QStringLiteral("Cancel"), QRect(562, 392, 100, 28));

    connect(browse_, &SkinButton::clicked, this, &MultiFwUpgrade::browse);
    connect(upgrade_, &SkinButton::clicked, this, &MultiFwUpgrade::upgrade);
    connect(cancel_, &SkinButton::clicked, this, &MultiFwUpgrade::cancelUpgrade);
    connect(saveReport_, &SkinButton::clicked, this, &MultiFwUpgrade::saveReport);
    // The title buttons end the upgrade first and keep the main window usable.
    disconnect(closeButton(), nullptr, this, nullptr);
    disconnect(minimiseButton(), nullptr, this, nullptr);
    connect(closeButton(), &SkinButton::clicked, this, &MultiFwUpgrade::closeUpgrade);
    connect(minimiseButton(), &SkinButton::clicked, this, &MultiFwUpgrade::minimise);
}

// Rows and red_ get the same length, at most kMaxUpgradeTargets. The Index column counts from 1,
// while the row numbers in the view's calls count from 0.
void MultiFwUpgrade::fillRows(const std::vector<UpgradeTarget>& targets) {
    const size_t count = std::min(targets.size(), static_cast<size_t>(kMaxUpgradeTargets));
    red_.assign(count, false);
    for (size_t i = 0; i < count; ++i) {
        const UpgradeTarget& t = targets[i];
        const bool red = t.mark == kRedMark;
        red_[i] = red;
        const QString cells[ColumnCount] = {
                QString::number(static_cast<int>(i) + 1),
                fromField(t.productName),
                fromField(t.addressText),
                fromField(t.macText),
                fromField(t.firmwareVersion),
                QString(),
        };
        QList<QStandardItem*> row;
        for (const QString& text : cells) {
            auto* item = new QStandardItem(text);
            item->setTextAlignment(Qt::AlignCenter);
            // Red is held three times: in red_, in this role for the list's delegate, and in the
            // foreground colour. setRowBlack() has to change all of them together.
            item->setData(red, SkinListDelegate::kRedRowRole);
            item->setForeground(red ? QColor(255, 0, 0) : QColor(Qt::black));
            row.append(item);
        }
        model_->appendRow(row);
    }
}

// A row outside the list counts as not red, so callers need no range check of their own.
bool MultiFwUpgrade::isRedRow(int row) const {
    return row >= 0 && static_cast<size_t>(row) < red_.size() && red_[static_cast<size_t>(row)];
}

// "name|pattern|...||" to "name;;name": the names carry their patterns.
QString MultiFwUpgrade::qtFileFilter() {
    const QStringList parts =
            QString::fromLatin1(kFirmwareFileFilter.data(),
                                static_cast<qsizetype>(kFirmwareFileFilter.size()))
                    .split(QLatin1Char('|'), Qt::SkipEmptyParts);
    QStringList filters;
    // The parts come in pairs, and an unpaired last one is left out. "Image|*.bin||" splits into
    // "Image" and "*.bin" and gives "Image (*.bin)"; a name that already has a bracket is taken as
    // it is.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& name = parts[i];
        filters << (name.contains(QLatin1Char('('))
                            ? name
                            : name + QStringLiteral(" (") + parts[i + 1] + QLatin1Char(')'));
    }
    return filters.join(QStringLiteral(";;"));
}

void MultiFwUpgrade::browse() {
    QString chosen;
    if (chooser_) {
        chosen = chooser_(*this);
    } else {
        QFileDialog files(this);
        prepareFileDialog(files);
        files.setWindowModality(Qt::WindowModal); // the main window stays usable
        files.setFileMode(QFileDialog::ExistingFile);
        files.setNameFilter(qtFileFilter());
        files.setDefaultSuffix(QStringLiteral("hex"));
        if (files.exec() == QDialog::Accepted && !files.selectedFiles().isEmpty()) {
            chosen = files.selectedFiles().constFirst();
        }
    }
    // A path that is too long changes neither the remembered path nor the field.
    if (applyBrowsedPath(chosen.toStdU16String(), rememberedPath_, host_.op()) == 0) {
        path_->setText(QString::fromStdString(rememberedPath_));
    }
}

void MultiFwUpgrade::upgrade() {
    setUpgradeControlsEnabled(false);
    // The path's own bytes open the file; only the write request's name is
    // converted to the code page.
    const std::string path = QFile::encodeName(path_->text()).toStdString();
    std::u16string password;
    const SecretTexts secrets{&password};
    password_->copyTo(password);
    if (run_->upgrade(path, password, rememberedPath_) != 0) {
        // The box keeps its one text for every file problem; the status line
        // says which one it is.
        if (!run_->refusalReason().empty()) {
            progress_->setText(QString::fromStdString(run_->refusalReason()));
        }
        setUpgradeControlsEnabled(!run_->workerRunning());
        return;
    }
    sha256_->setText(QString::fromStdString(run_->session().image->sha256));
    saveReport_->setEnabled(false);
}

// Differs from closeUpgrade() only in the dialog's result code; the run is ended in the same way.
void MultiFwUpgrade::cancelUpgrade() {
    endAndClose(QDialog::Rejected);
}

void MultiFwUpgrade::closeUpgrade() {
    endAndClose(QDialog::Accepted);
}

// Runs once however many ways lead here. ended_ is set before anything else, so a close event
// raised during the steps below goes to the base class instead of starting over.
void MultiFwUpgrade::endAndClose(int result) {
    if (ended_) {
        return;
    }
    ended_ = true;
    run_->end();
    if (titleBar_ != nullptr) {
        // Cut off first, so that a late finished signal of the bar cannot call back into a dialog
        // that is closing.
        titleBar_->disconnect(this);
        titleBar_->deleteLater();
        titleBar_ = nullptr;
    }
    done(result);
}

// The stand-in bar is not modal either: the main window stays usable while
// the dialog is minimised.
void MultiFwUpgrade::minimise() {
    if (titleBar_ != nullptr) {
        return;
    }
    titleBar_ = new CMinTitleBar(caption(), parentWidget());
    titleBar_->setSkin(skin());
    // The bar appears where the dialog was, and on restore the dialog moves to where the bar is
    // then.
    titleBar_->move(pos());
    connect(titleBar_, &QDialog::finished, this, [this](int answer) {
        // titleBar_ is cleared before the answer is handled, so closeUpgrade() finds no bar to
        // remove and a later minimise() can make a new one. deleteLater() is needed because the
        // bar is still emitting its signal; it also keeps bar->pos() below valid.
        CMinTitleBar* bar = titleBar_;
        titleBar_ = nullptr;
        bar->deleteLater();
        if (answer == CMinTitleBar::kRestore) {
            move(bar->pos());
            show();
        } else {
            closeUpgrade();
        }
    });
    hide();
    titleBar_->show();
}

// QDialog closes through reject() by default, which would bypass the end of the run.
// cancelUpgrade() does not depend on it, since endAndClose() calls done() directly.
void MultiFwUpgrade::reject() {}

// A close from outside (the window manager) goes the way of the close button.
void MultiFwUpgrade::closeEvent(QCloseEvent* event) {
    if (!ended_) {
        // The event is refused because closeUpgrade() closes the dialog itself, after ending the
        // run.
        event->ignore();
        closeUpgrade();
        return;
    }
    SkinnedDialog::closeEvent(event);
}

// Also ends a running countdown; otherwise its next tick would write over the new text.
void MultiFwUpgrade::setProgressText(std::string_view text) {
    wait_ = UpgradeWait::None;
    waitTicks_->stop();
    progress_->setText(fromAnsi(text));
    // The texts carry the bytes sent and the file size: "...%ld/%ld bytes".
    long sent = 0;
    long size = 0;
    // The C functions below need a terminating zero, which a string_view does not promise.
    const std::string copy(text);
    const char* slash = std::strchr(copy.c_str(), '/');
    // "Sending 1024/4096 bytes" gives sent = 1024 and size = 4096. The pattern needs at least one
    // character that is no digit before the first number. A text without such a pair leaves the
    // bar as it was; only an empty text resets it.
    if (slash != nullptr && std::sscanf(copy.c_str(), "%*[^0-9]%ld/%ld", &sent, &size) == 2 &&
        size > 0) {
        bar_->setRange(0, static_cast<int>(size));
        // QProgressBar ignores a value outside its range, so a count above the size is cut to show
        // a full bar.
        bar_->setValue(static_cast<int>(std::min(sent, size)));
    } else if (text.empty()) {
        bar_->setRange(0, 1);
        bar_->setValue(0);
    }
}

// None clears the field only while a countdown is shown, so it never wipes a transfer's text.
void MultiFwUpgrade::showWait(UpgradeWait wait, int seconds) {
    if (wait == UpgradeWait::None) {
        if (wait_ != UpgradeWait::None) {
            setProgressText({});
        }
        return;
    }
    wait_ = wait;
    waitSeconds_ = std::max(seconds, 0);
    waitClock_.start();
    // The bar counts milliseconds: 5 seconds give a range of 0 to 5000. The least range is 1, as
    // zero seconds would otherwise turn on the busy animation.
    bar_->setRange(0, std::max(waitSeconds_ * 1000, 1));
    // Drawn at once, because the first tick comes only after kWaitTickMs. The clock and the range
    // must be set before, since this call uses both.
    showWaitLeft();
    waitTicks_->start();
}

// The text gives the seconds left, rounded up; the bar the time passed.
void MultiFwUpgrade::showWaitLeft() {
    if (wait_ == UpgradeWait::None) {
        waitTicks_->stop();
        return;
    }
    const qint64 total = static_cast<qint64>(waitSeconds_) * 1000;
    // Capped, so that ticks after the end keep showing 0 seconds and a full bar until another text
    // or wait replaces them.
    const qint64 passed = std::min(waitClock_.elapsed(), total);
    // Of 5000 ms, 200 passed gives (4800 + 999) / 1000 = 5; 4001 passed gives 1998 / 1000 = 1;
    // only 5000 passed gives 0.
    const int left = static_cast<int>((total - passed + 999) / 1000);
    progress_->setText(QString::fromStdString(waitText(wait_, left)));
    bar_->setValue(static_cast<int>(passed));
}

// A failed or skipped row says why in its tooltip: every attempt's reason,
// the server's own words, a file delivered. The record of the run has the
// attempt by the time its row's text arrives here.
void MultiFwUpgrade::setStateCell(int row, std::string_view text) {
    QStandardItem* item = model_->item(row, State);
    if (item == nullptr) {
        return;
    }
    item->setText(fromAnsi(text));
    QString details;
    if (text.rfind("FAIL--", 0) == 0 || text.rfind("Skipped--", 0) == 0) {
        const CampaignRecord record = run_->journal().snapshot();
        if (static_cast<size_t>(row) < record.switches.size()) {
            details = fromAnsi(rowDetails(record.switches[static_cast<size_t>(row)]));
        }
    }
    item->setData(details.isEmpty() ? QVariant()
                                    : QVariant(fromAnsi(text) + QLatin1Char('\n') + details),
                  Qt::ToolTipRole);
}

void MultiFwUpgrade::setVersionCell(int row, std::string_view text) {
    if (QStandardItem* item = model_->item(row, FirmwareVersion)) {
        item->setText(fromAnsi(text));
    }
}

void MultiFwUpgrade::setRowBlack(int row) {
    if (row < 0 || static_cast<size_t>(row) >= red_.size()) {
        return;
    }
    red_[static_cast<size_t>(row)] = false;
    for (int c = 0; c < ColumnCount; ++c) {
        if (QStandardItem* item = model_->item(row, c)) {
            item->setData(false, SkinListDelegate::kRedRowRole);
            item->setForeground(QColor(Qt::black));
        }
    }
}

void MultiFwUpgrade::selectRow(int row) {
    list_->selectRow(row);
}

void MultiFwUpgrade::setUpgradeControlsEnabled(bool enabled) {
    browse_->setEnabled(enabled);
    upgrade_->setEnabled(enabled);
    // Re-enabled by the worker at the end of a run: its record is complete.
    if (enabled && run_ != nullptr && run_->journal().snapshot().outcome == "running") {
        run_->journal().end(plainOutcome(run_->journal().snapshot()), -1);
        saveReport_->setEnabled(true);
    }
}

void MultiFwUpgrade::saveReport() {
    QString chosen;
    if (reportChooser_) {
        chosen = reportChooser_(*this);
    } else {
        QFileDialog files(this);
        prepareFileDialog(files);
        files.setWindowModality(Qt::WindowModal);
        files.setAcceptMode(QFileDialog::AcceptSave);
        files.setDefaultSuffix(QStringLiteral("json"));
        files.setNameFilter(QStringLiteral("JSON report (*.json)"));
        if (files.exec() == QDialog::Accepted && !files.selectedFiles().isEmpty()) {
            chosen = files.selectedFiles().front();
        }
    }
    if (chosen.isEmpty()) {
        return;
    }
    const std::string json = campaignReportJson(run_->journal().snapshot());
    if (replaceFileAtomically(QFile::encodeName(chosen).toStdString(), json, {0644, false}) != 0) {
        host_.op().showMessageBox(std::string("The report cannot be saved.\n") +
                                          std::strerror(errno),
                                  "Error", kStyleError);
    }
}

// The run arms the firmware thread's notifications itself; nothing of it
// lives on this thread.
void MultiFwUpgrade::postRearm() {}

} // namespace corvane
