#pragma once

// The folder for what belongs to this user's running utility alone (the
// one-instance lock and the local server that raises the window):
// $XDG_RUNTIME_DIR/corvane-utility, else ~/.cache/corvane-utility. Never a
// name in a shared temporary folder, where another user could take the name
// first.

#include <string>

namespace corvane {

inline constexpr const char* kUserFolderName = "corvane-utility";

// Finds or creates the folder (mode 0700) and checks it. 0 with its path,
// or -1 with the reason.
int userRuntimeFolder(std::string& path, std::string& reason);

// path must be a folder (not a symlink) owned by this user that nobody else
// can enter or write; created with mode 0700 when missing. 0, or -1 with the
// reason.
int ensurePrivateFolder(const std::string& path, std::string& reason);

} // namespace corvane
