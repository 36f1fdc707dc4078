#pragma once

// The operator steps of the device lists that are more than a message box:
// the add-by-address dialog and the web browser. The window implements them;
// the defaults decline, which is what a front end without them gets.

#include "protocol/device_record.h"

#include <string_view>

namespace corvane {

class ListOperator {
public:
    virtual ~ListOperator() = default;

    // Runs the add-by-address dialog. On OK the dialog has filled `record`
    // (zeroed, then IP text, IP address, protocol identifier 0x01945AE0,
    // known marker 0, list state Monitored) and this returns true; Cancel
    // returns false. The table lock is not held during the call.
    virtual bool runAddByAddress(DeviceRecord& /*record*/) { return false; }

    // Opens the switch's web interface (http://<ipText>) in the desktop's
    // browser, never through a shell; false when it could not be started.
    virtual bool openWebBrowser(std::string_view /*ipText*/) { return false; }
};

} // namespace corvane
