#include "log/ui/log_viewer_dialog.h"

#include "base/operator.h"
#include "log/event_log.h"
#include "platform/code_page.h"
#include "platform/file_lock.h"
#include "platform/program_folder.h"
#include "skin/dialog_buttons.h"
#include "skin/skin_button.h"
#include "skin/skin_list_delegate.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTableView>
#include <QTimer>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace corvane {

namespace {

// Wide enough that the Status column, which takes the free width, shows a
// trap's text whole in most cases; a cut one carries its tooltip.
constexpr QSize kSize(600, 400);
constexpr const char* kMissingText = "Syslog.log does not exist.";
// Rows made known to the view per turn of the event loop: about a
// millisecond of the header's work.
constexpr int kRowsPerStep = 131072;

} // namespace

// The rows of one View Log. The table arrives whole, and its rows are made
// known to the view in steps (see DlgLog::revealRows): telling a view of a
// million rows at once costs its header one long stall.
class LogTableModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The new table, none of its rows shown yet.
    void setTable(LogTable table) {
        beginResetModel();
        table_ = std::move(table);
        shown_ = 0;
        endResetModel();
    }

    // Up to n more rows; false once every row is shown.
    bool showMore(int n) {
        const int all = static_cast<int>(std::min<size_t>(table_.rowCount(), INT_MAX));
        const int last = std::min(all, shown_ + n);
        if (last > shown_) {
            beginInsertRows({}, shown_, last - 1);
            shown_ = last;
            endInsertRows();
        }
        return shown_ < all;
    }

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : shown_; }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : kLogColumnCount;
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) {
            return {};
        }
        if (role == Qt::TextAlignmentRole) {
            return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        }
        if (role != Qt::DisplayRole) {
            return {};
        }
        // Split from the row's line now: the view asks only for what it shows.
        const std::string cell = table_.cell(static_cast<size_t>(index.row()),
                                             static_cast<LogColumn>(index.column()));
        return QString::fromStdU16String(ansiToUtf16(cell));
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        static const char* const names[] = {"Date", "Time", "IP", "Status"};
        if (orientation != Qt::Horizontal || section < 0 || section >= kLogColumnCount) {
            return {};
        }
        if (role == Qt::DisplayRole) {
            return QString::fromLatin1(names[section]);
        }
        if (role == Qt::TextAlignmentRole) {
            return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        }
        return {};
    }

private:
    LogTable table_;
    int shown_ = 0;
};

// One View Log in flight: the file the GUI thread opened, the rows the
// worker reads from it, and the flag that tells the worker to give up.
struct DlgLog::LoadJob {
    std::vector<std::unique_ptr<FileLock>> files;
    LogTable table;
    std::atomic<bool> stop{false};
    std::thread worker;
};

DlgLog::DlgLog(std::string configFolder, Operator& op, const Skin& skin, QWidget* parent)
        : SkinnedDialog(QStringLiteral("Log"), kSize, parent),
          path_(pathInFolder(configFolder, "syslog.log")), op_(op), model_(new LogTableModel(this)),
          view_(new QTableView(this)) {
    setSkin(skin);
    view_->setModel(model_);
    applyListSkin(*view_, skin);
    view_->setGeometry(10, Skin::kTitleHeight + 10, kSize.width() - 20, kSize.height() - 86);
    fitColumnsToTitles(*view_, kLogColumnWidths);
    view_->horizontalHeader()->setStretchLastSection(true);
    const int y = kSize.height() - 36;
    viewLogButton_ = addButton(QStringLiteral("View Log"), QRect(10, y, 84, 24));
    clearLogButton_ = addButton(QStringLiteral("Clear Log"), QRect(102, y, 84, 24));
    ok_ = addButton(QStringLiteral("OK"), QRect(kSize.width() - 94, y, 84, 24));
    viewLogButton_->setObjectName(QStringLiteral("VIEWLOG"));
    clearLogButton_->setObjectName(QStringLiteral("CLREARLOG"));
    minimiseButton()->setObjectName(QStringLiteral("MINI"));
    connect(viewLogButton_, &SkinButton::clicked, this, &DlgLog::viewLog);
    connect(clearLogButton_, &SkinButton::clicked, this, &DlgLog::clearLog);
    connect(ok_, &SkinButton::clicked, this, &DlgLog::accept);
    growWith(view_); // Status, the last column, takes the room the operator gives it
}

DlgLog::~DlgLog() {
    stopLoading();
}

// Only the open happens here, for the message; the reading and the walk run
// beside the event loop, so the window answers while a long log loads. The
// rows come back through a queued call, which Qt drops if the dialog is gone
// by then.
void DlgLog::viewLog() {
    std::vector<std::unique_ptr<FileLock>> files;
    if (openLog(files) != 0) {
        op_.showMessageBox(kMissingText, "Error", kStyleError);
        return;
    }
    stopLoading();
    model_->setTable({});
    job_ = std::make_unique<LoadJob>();
    job_->files = std::move(files);
    const unsigned generation = ++generation_;
    LoadJob* job = job_.get();
    job->worker = std::thread([this, job, generation] {
        loadLog(job->files, job->table, &job->stop);
        job->files.clear();
        QMetaObject::invokeMethod(
                this, [this, generation] { finishLoading(generation); }, Qt::QueuedConnection);
    });
}

// Every generation, opened without sharing, oldest first: the older ones
// may be missing, syslog.log may not, and none may be held by another program.
int DlgLog::openLog(std::vector<std::unique_ptr<FileLock>>& files) const {
    return openLogGenerations(path_, files);
}

// The viewer's one reading of the log, on the worker.
void DlgLog::loadLog(const std::vector<std::unique_ptr<FileLock>>& files, LogTable& table,
                     const std::atomic<bool>* stop) {
    std::vector<int> fds;
    for (const auto& file : files) {
        fds.push_back(file->fd());
    }
    if (readLog(fds, table, stop) != 0) {
        table.clear(); // a failed read shows an empty table, as an empty file would
    }
}

void DlgLog::finishLoading(unsigned generation) {
    // A load that was stopped and replaced may still have a call queued.
    if (!job_ || generation != generation_) {
        return;
    }
    job_->worker.join();
    LogTable table = std::move(job_->table);
    job_.reset();
    // The table is drawn once, when every row is in.
    view_->setUpdatesEnabled(false);
    model_->setTable(std::move(table));
    revealing_ = true;
    revealRows(generation);
}

// One step per turn of the event loop, so the window keeps answering.
void DlgLog::revealRows(unsigned generation) {
    if (!revealing_ || generation != generation_) {
        return;
    }
    if (model_->showMore(kRowsPerStep)) {
        QTimer::singleShot(0, this, [this, generation] { revealRows(generation); });
        return;
    }
    revealing_ = false;
    view_->setUpdatesEnabled(true);
    emit logLoaded();
}

void DlgLog::stopLoading() {
    if (revealing_) {
        revealing_ = false;
        view_->setUpdatesEnabled(true);
    }
    if (!job_) {
        return;
    }
    job_->stop = true;
    job_->worker.join();
    job_.reset();
}

void DlgLog::clearLog() {
    stopLoading();
    model_->setTable({});
    // Failures stay silent: the table is empty in any case.
    clearEventLog(path_);
}

void DlgLog::keyPressEvent(QKeyEvent* event) {
    if (acceptOnEnter(*this, *event)) {
        return;
    }
    SkinnedDialog::keyPressEvent(event);
}

} // namespace corvane
