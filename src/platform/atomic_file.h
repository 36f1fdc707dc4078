#pragma once

// Replacing a file so that a reader sees the old bytes or the new ones and
// never a part, and nothing of the file changes but its contents:
//  - the bytes go to a temporary ".NAME.tmp.PID.RANDOM" (RANDOM: 16
//    lowercase hex digits) in the file's own folder, are written and synced,
//    the temporary is renamed over the file, and the folder is synced so the
//    rename itself is on disk;
//  - the replaced file's owner, group and mode are kept (owner and group as
//    far as the process may set them: as root always); a new file gets the
//    mode its caller names;
//  - a symbolic link is followed and its final target replaced, so the link,
//    and every other name of that target, sees the new bytes;
//  - an existing object that is not a regular file is never replaced.
// A process killed mid-way leaves its temporary behind; the start-up sweep
// removes those in the configuration folder, and every replace removes the
// stale temporaries of its own file first, wherever that file is.

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace corvane {

struct NewFileMode {
    mode_t bits = 0666;
    // true: exactly bits; false: bits less the umask, as open(2) makes them.
    bool exact = false;
};

// 0, or -1 with errno set; on failure the old file is as it was and no
// temporary is left.
int replaceFileAtomically(const std::string& path, std::string_view bytes, NewFileMode newFile);

// The temporary's name in the folder for a file name, process and random value.
std::string temporaryName(std::string_view fileName, long pid, uint64_t random);

// A temporary older than this is stale even when its process id is alive:
// ids are reused, and no save takes minutes.
inline constexpr std::time_t kStaleTemporarySeconds = 600;

// Removes from folder the regular files named as temporaries whose process
// is not alive on this host, or that are older than kStaleTemporarySeconds;
// with a fileName, only the temporaries of that file. Returns how many were
// removed, or -1 when the folder cannot be read.
int sweepStaleTemporaries(const std::string& folder, std::time_t now = std::time(nullptr),
                          std::string_view fileName = {});

} // namespace corvane
