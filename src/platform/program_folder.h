#pragma once

// Where the utility finds its files: the folder "cfg" beside the program
// file. The program never creates that folder; it is installed with it.

#include <string>

namespace corvane {

// The folder that holds the running program file (from /proc/self/exe), or ""
// when the link cannot be read.
std::string programFolder();

// programFolder() + "/cfg", or "" when the program folder is unknown.
std::string configFolder();

// folder + "/" + name, with no doubled separator when folder ends in one.
std::string pathInFolder(const std::string& folder, const std::string& name);

} // namespace corvane
