#pragma once

// The helper's own process, set up before it looks at any request: it takes
// nothing from whoever started it but the socket on kHelperSocketFd. The
// environment is cleared, every other descriptor closed (standard input and
// output point to /dev/null; standard error stays for the one line a broken
// start prints), terminal signals are ignored so that only the closing
// socket ends it, and its capabilities are cut to CAP_NET_RAW and
// CAP_NET_ADMIN, whatever it was started with (root holds all of them).

#include <atomic>
#include <cstdint>

namespace corvane {

// Set by SIGTERM: the helper then removes its entries and ends.
extern std::atomic<bool> helperStopRequested;

// 0, with the capabilities held (kHelperNetRaw | kHelperNetAdmin); -1 when
// the socket is not there or not a socket pair's end.
int setUpHelperProcess(uint8_t& capabilities);

} // namespace corvane
