#include "cli/watch_follow.h"

#include "app/device_table.h"
#include "app/engine/engine.h"
#include "app/monitor_file.h"
#include "platform/file_io.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

namespace corvane {

namespace {

// A monitor-list change holds the change lock for milliseconds; a save
// that finds it held tries again after the next round.
constexpr int kChangeWaitMs = 2000;

bool anyNotAlive(const DeviceTable& table) {
    const int rows = table.rowCount();
    for (int r = 0; r < rows; ++r) {
        if (table.record(r).listState == NotAlive) {
            return true;
        }
    }
    return false;
}

} // namespace

bool WatchFollower::FileStamp::operator==(const FileStamp& o) const {
    return exists == o.exists && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
}

WatchFollower::WatchFollower(Engine& engine, const std::string& folder, Note note)
        : engine_(engine), folder_(folder), path_(defaultMonitorPath(folder)),
          note_(std::move(note)) {}

void WatchFollower::start() {
    follows_.acquire(folder_, FolderLock::Kind::Follows);
    known_ = stampNow();
    QObject::connect(&engine_, &Engine::switchMoved, &engine_,
                     [this](const QString& mac, const QString& from, const QString& to) {
                         moved_ = true;
                         WatchEvent e;
                         e.kind = WatchEvent::Kind::Moved;
                         e.time = std::chrono::system_clock::now();
                         e.mac = mac.toStdString();
                         e.from = from.toStdString();
                         e.ip = to.toStdString();
                         note_(e);
                     });
    QObject::connect(&engine_, &Engine::discoveryRoundEnded, &engine_, [this] { onRoundEnded(); });
}

// One discovery per poll period, only while it can find someone: a switch
// that moved answers the discovery at its new address, and the round's end
// follows it there.
void WatchFollower::onTick() {
    if (anyNotAlive(engine_.table())) {
        engine_.discover();
    }
}

void WatchFollower::onRoundEnded() {
    if (moved_) {
        save();
    }
}

void WatchFollower::save() {
    FolderLock change;
    if (change.acquire(folder_, FolderLock::Kind::Change, kChangeWaitMs) != 0 &&
        change.error() == EAGAIN) {
        return; // moved_ stays: the next round's end tries again
    }
    moved_ = false;
    if (saveMonitorFile(engine_.table(), path_) != 0) {
        // A file this run could not read is never replaced; said once.
        if (!saveFailed_) {
            std::fprintf(stderr, "corvane-cli: %s could not be written: %s\n", path_.c_str(),
                         fileErrorText(errno).c_str());
        }
        saveFailed_ = true;
        return;
    }
    saveFailed_ = false;
    known_ = stampNow(); // our own write is no change to take up
}

void WatchFollower::checkFile() {
    if (!(stampNow() == known_)) {
        reload();
    }
}

void WatchFollower::reload() {
    // Under the change lock, so that a change being written is read whole
    // and after our own save, never half-way.
    FolderLock change;
    change.acquire(folder_, FolderLock::Kind::Change, kChangeWaitMs);
    known_ = stampNow();
    MonitorReload result;
    if (monitorReloadFile(engine_.table(), path_, result) != 0) {
        return; // shown as at start-up; the list stays as it was
    }
    WatchEvent e;
    e.kind = WatchEvent::Kind::Reloaded;
    e.time = std::chrono::system_clock::now();
    e.added = result.added;
    e.removed = result.removed;
    note_(e);
}

WatchFollower::FileStamp WatchFollower::stampNow() const {
    FileStamp stamp;
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0) {
        stamp.exists = true;
        stamp.inode = st.st_ino;
        stamp.size = st.st_size;
        stamp.modified = st.st_mtim;
    }
    return stamp;
}

std::string followLine(const WatchEvent& e) {
    if (e.kind == WatchEvent::Kind::Moved) {
        return "moved " + e.mac + " from " + e.from + " to " + e.ip;
    }
    return "reloaded monitor.cfg: " + std::to_string(e.added) + " added, " +
           std::to_string(e.removed) + " removed";
}

} // namespace corvane
