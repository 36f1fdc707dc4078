#pragma once

// DlgLog: the log viewer: syslog.log as a table of Date, Time, IP and Status. View
// Log opens the file on the GUI thread (for its message) and reads and indexes
// it on a worker thread, so the window keeps answering while a long log
// loads; the rows reach the table in one model reset. Clear Log empties the table and the file,
// silently. Enter and Escape close the dialog.

#include "log/log_parser.h"
#include "skin/skinned_dialog.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class QTableView;

namespace corvane {

class FileLock;
class Operator;
class LogTableModel;

// The Date, Time, IP and Status columns, in dialog pixels.
inline constexpr int kLogColumnWidths[] = {96, 96, 96, 97};

class DlgLog : public SkinnedDialog {
    Q_OBJECT
public:
    DlgLog(std::string configFolder, Operator& op, const Skin& skin, QWidget* parent = nullptr);
    ~DlgLog() override;

    QTableView* table() const { return view_; }
    SkinButton* viewLogButton() const { return viewLogButton_; }
    SkinButton* clearLogButton() const { return clearLogButton_; }
    SkinButton* okButton() const { return ok_; }

    // "Syslog.log does not exist." when the file cannot be opened (missing or
    // held by another program); the table then stays as it was.
    void viewLog();
    void clearLog();
    bool isLoading() const { return job_ != nullptr || revealing_; }

signals:
    // The rows of the last View Log are in the table.
    void logLoaded();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct LoadJob;
    void stopLoading();
    int openLog(std::vector<std::unique_ptr<FileLock>>& files) const;
    static void loadLog(const std::vector<std::unique_ptr<FileLock>>& files, LogTable& table,
                        const std::atomic<bool>* stop);
    void finishLoading(unsigned generation);
    void revealRows(unsigned generation);

    std::string path_;
    Operator& op_;
    LogTableModel* model_;
    QTableView* view_;
    SkinButton* viewLogButton_;
    SkinButton* clearLogButton_;
    SkinButton* ok_;
    std::unique_ptr<LoadJob> job_;
    unsigned generation_ = 0;
    bool revealing_ = false; // the rows are being made known to the view
};

} // namespace corvane
