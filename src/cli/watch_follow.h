#pragma once

// A watch that follows the estate: while a Monitor List switch is not
// alive, one discovery per poll period looks for it, and the address-
// following rule of the discovery rounds moves it to the address its MAC
// answers from; after a round that moved a switch, monitor.cfg is saved
// (atomically, under the folder's change lock, never over a file this run
// could not read), so a restarted watch polls the new address. A watch runs
// unattended for months and has no Monitor Save of its own, so this save is
// its one write of the file.
//
// The other way round, a change of monitor.cfg made beside the running
// watch (corvane-cli monitor-list add or remove, which the Follows lock
// lets through) is taken up: when the file's identity changes, and at
// SIGHUP (a service's reload). What happens goes to the watch's own output
// as events, never to the event log.

#include "app/monitor_watch.h"
#include "platform/folder_lock.h"

#include <sys/types.h>

#include <ctime>
#include <functional>
#include <string>

namespace corvane {

class Engine;

class WatchFollower {
public:
    using Note = std::function<void(const WatchEvent&)>;

    // note: receives the moved and reloaded events for the output.
    WatchFollower(Engine& engine, const std::string& folder, Note note);
    WatchFollower(const WatchFollower&) = delete;
    WatchFollower& operator=(const WatchFollower&) = delete;

    // Takes the Follows lock (a folder where no lock file can be made has
    // no one to let through either) and notes the file as the engine read it.
    void start();
    // After each tick of the poll timer: a discovery while a switch is down.
    void onTick();
    // At every round of the watch: a file changed beside it is taken up.
    void checkFile();
    // Takes the file up now (SIGHUP).
    void reload();

private:
    struct FileStamp {
        bool exists = false;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        bool operator==(const FileStamp& o) const;
    };
    FileStamp stampNow() const;
    void onRoundEnded();
    void save();

    Engine& engine_;
    std::string folder_;
    std::string path_;
    Note note_;
    FolderLock follows_;
    FileStamp known_;
    bool moved_ = false; // a move waits for its save
    bool saveFailed_ = false;
};

// The text line of a moved or reloaded event, without --json:
// "moved MAC from A to B", "reloaded monitor.cfg: N added, M removed".
std::string followLine(const WatchEvent& event);

} // namespace corvane
