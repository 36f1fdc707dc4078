// corvane-net-helper: the utility's privileged steps, and nothing else with
// CAP_NET_RAW and CAP_NET_ADMIN. The window and corvane-cli start it once
// with its end of a socket pair on descriptor 3 and send it fixed-size
// requests (platform/net_helper_protocol.h): an IGMP group report, a static
// neighbour entry and its removal, a larger receive buffer for a socket they
// pass. It checks every request itself, answers each, and when the socket
// closes removes the entries it made and ends. It takes no options and reads
// nothing but that socket.
//
// Exit codes: 0 after the socket closed, 2 when started another way.

#include "net_helper/helper_lock.h"
#include "net_helper/helper_process.h"
#include "net_helper/helper_server.h"
#include "platform/net_helper_protocol.h"

#include <sys/socket.h>

#include <cstdio>

using namespace corvane;

int main(int argc, char**) {
    uint8_t capabilities = 0;
    if (argc != 1 || setUpHelperProcess(capabilities) != 0) {
        std::fputs("corvane-net-helper: started by the Corvane Utility programs only\n", stderr);
        return 2;
    }
    HelperLock lock;
    if (lock.claim() == HelperLock::Claim::Alone) {
        if ((capabilities & kHelperNetAdmin) != 0) {
            removeStaleEntries();
        }
        lock.share();
    }
    HelperAnswer hello;
    hello.capabilities = capabilities;
    const HelperAnswerBytes bytes = encodeHelperAnswer(hello);
    if (::send(kHelperSocketFd, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) {
        return 0;
    }
    HelperServer server(capabilities);
    server.serve(kHelperSocketFd, helperStopRequested);
    server.removeAll();
    return 0;
}
