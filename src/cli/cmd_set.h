#pragma once

// corvane-cli set TARGET KEY=VALUE...: the Device Settings command and its
// dialog without the window. Fields not given keep what the dialog shows
// when it opens.

#include "cli/switch_request.h"

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace corvane {

struct SetOptions {
    SwitchRequestOptions request;
    std::vector<std::string> assignments;
};

CLI::App* addSetCommand(CLI::App& app, SetOptions& options);
int runSet(const std::string& cfgFolder, const SetOptions& options);

} // namespace corvane
