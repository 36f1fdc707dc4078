#pragma once

// The kept generations of the event log: syslog.log, then syslog.log.1 (the
// one before it), syslog.log.2 and so on, the highest number the oldest.
// When syslog.log reaches its size limit each generation moves one number
// up, the oldest kept one is dropped and a new syslog.log begins. Readers
// and Clear Log take every generation present, whatever number the writer
// keeps now, so that none left by a larger setting is hidden or forgotten.

#include "platform/file_lock.h"

#include <memory>
#include <string>
#include <vector>

namespace corvane {

// Files kept, syslog.log included: the default, and the most a setting may ask.
inline constexpr int kDefaultLogGenerations = 4;
inline constexpr int kMaxLogGenerations = 99;

// path for generation 0, path + ".N" for generation N.
std::string logGenerationPath(const std::string& path, int generation);

// Makes room for a new syslog.log at path, keeping `generations` files in
// all (1: syslog.log alone, which then starts empty). 0 when path is free
// for the new file, -1 when it is still there (the caller then goes on
// writing to it rather than lose a line).
int rotateLogGenerations(const std::string& path, int generations);

// Every generation present, oldest first, each opened for reading without
// sharing and only as a regular file; older ones may be missing, syslog.log
// may not. -1 (and no files) when syslog.log is missing, or a generation is
// held by another program or cannot be opened.
int openLogGenerations(const std::string& path, std::vector<std::unique_ptr<FileLock>>& files);

// Deletes every generation, syslog.log included. 0, or -1 when one stays.
int removeLogGenerations(const std::string& path);

} // namespace corvane
