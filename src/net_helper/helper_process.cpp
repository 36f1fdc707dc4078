#include "net_helper/helper_process.h"

#include "platform/capabilities.h"
#include "platform/net_helper_protocol.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace corvane {

std::atomic<bool> helperStopRequested{false};

namespace {

void onTerminate(int) {
    helperStopRequested = true;
}

void setUpSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (int s : {SIGINT, SIGQUIT, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE}) {
        sigaction(s, &ignore, nullptr);
    }
    // No SA_RESTART: the signal interrupts the wait for the next request.
    struct sigaction stop {};
    stop.sa_handler = onTerminate;
    sigaction(SIGTERM, &stop, nullptr);
}

bool isSocketPairEnd(int fd) {
    int domain = 0, type = 0;
    socklen_t length = sizeof domain;
    if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0) {
        return false;
    }
    length = sizeof type;
    return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && domain == AF_UNIX &&
           type == SOCK_SEQPACKET;
}

void closeOtherDescriptors() {
    if (::close_range(kHelperSocketFd + 1, ~0U, 0) != 0) {
        for (int fd = kHelperSocketFd + 1; fd < 1024; ++fd) {
            ::close(fd);
        }
    }
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        if (null > STDERR_FILENO && null != kHelperSocketFd) {
            ::close(null);
        }
    }
}

uint8_t heldCapabilities() {
    std::optional<CapabilitySets> now = readCapabilities();
    if (!now) {
        return 0;
    }
    uint8_t held = 0;
    if ((now->effective & capabilityBit(CAP_NET_RAW)) != 0) {
        held |= kHelperNetRaw;
    }
    if ((now->effective & capabilityBit(CAP_NET_ADMIN)) != 0) {
        held |= kHelperNetAdmin;
    }
    return held;
}

} // namespace

int setUpHelperProcess(uint8_t& capabilities) {
    ::umask(022);
    setUpSignals();
    ::clearenv();
    if (!isSocketPairEnd(kHelperSocketFd)) {
        return -1;
    }
    ::fcntl(kHelperSocketFd, F_SETFD, FD_CLOEXEC);
    closeOtherDescriptors();
    keepOnlyCapabilities(networkCapabilities());
    // It starts nothing, and nobody may attach to it.
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    capabilities = heldCapabilities();
    return 0;
}

} // namespace corvane
