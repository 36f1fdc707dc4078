#pragma once

// What corvane-cli checks before a command works on a configuration folder,
// so that a broken setup ends the command with exit code 1 instead of a run
// that does nothing and reports success: the folder itself first (one line
// naming it and the reason, before anything else is tried), then, for the
// commands that run the engine, define.ecf and the default monitor file.

#include <string>

namespace corvane {

class Operator;
struct Settings;

// The folder exists and is a folder, and when the command writes there, may
// be written. Otherwise "corvane-cli: configuration folder X: REASON" on
// standard error and kExitFailure; else kExitOk.
int checkConfigFolder(const std::string& folder, bool writes);

// define.ecf read into settings, with the start-up messages when it cannot
// be ("Define.ecf checksum error." and "It will cause the application
// \nfail\n "); and monitor.cfg either missing or readable (otherwise its
// reason, as the start-up load shows it: the Monitor List would be empty
// and a watch would watch nothing). kExitOk or kExitFailure.
int readSetupFiles(const std::string& folder, Settings& settings, Operator& op);

} // namespace corvane
