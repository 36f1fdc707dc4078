#include "unprivileged.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane::test {

namespace {

// The overflow ids of the kernel, "nobody" and "nogroup" on Debian.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
constexpr int kCouldNotDrop = 255;

} // namespace

uid_t unprivilegedUid() {
    return ::geteuid() == 0 ? kNobody : ::geteuid();
}

gid_t unprivilegedGid() {
    return ::geteuid() == 0 ? kNogroup : ::getegid();
}

int inUnprivilegedChild(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(kNogroup, kNogroup, kNogroup) != 0 ||
             ::setresuid(kNobody, kNobody, kNobody) != 0)) {
            ::_exit(kCouldNotDrop);
        }
        ::_exit(body() & 0xFF);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) == kCouldNotDrop) {
        return -1;
    }
    return WEXITSTATUS(status);
}

} // namespace corvane::test
