#pragma once

// Whether other helpers run in this network namespace, where the neighbour
// entries live: every helper holds a lock on one file of /run/lock named for
// the namespace, exclusively while it starts and shared while it runs. The
// one that gets it exclusively runs alone, so the tagged entries it finds
// were left by a helper that was killed, and it removes them; the lock goes
// with its holder, so a killed helper holds none.

namespace corvane {

class HelperLock {
public:
    enum class Claim { Alone, Shared, None };

    HelperLock() = default;
    ~HelperLock();
    HelperLock(const HelperLock&) = delete;
    HelperLock& operator=(const HelperLock&) = delete;

    // Alone: the exclusive lock is held (share() it after the clean-up);
    // Shared: another helper runs; None: no lock file could be used, so
    // nothing is known and nothing may be cleaned up.
    Claim claim();
    void share();

private:
    int fd_ = -1;
};

// Removes every neighbour entry that carries the helper's tag. Only for the
// helper that runs alone.
void removeStaleEntries();

} // namespace corvane
