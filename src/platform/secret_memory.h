#pragma once

// Memory that holds a password, in the window and in corvane-cli alike:
//  - the process becomes not dumpable for the rest of its life once it holds
//    one (no core file, no ptrace or /proc/PID/mem by the same user);
//  - the buffers are locked in memory where the system allows it (mlock;
//    RLIMIT_MEMLOCK may forbid, and then they are only wiped), so no copy
//    goes to swap;
//  - they are overwritten before they are given back, in their whole
//    capacity: a text cut short may have held more before.
// Locks do not nest: unlocking a page unlocks it for every buffer on it.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

namespace corvane {

// The room a password buffer is given at once, so that it never grows (a
// reallocation would leave a copy behind in freed memory). Every password
// field takes far less.
inline constexpr size_t kSecretCapacity = 255;

// PR_SET_DUMPABLE 0; 0, or -1.
int holdSecrets();

// 0 when [data, data + size) is locked now, -1 when not allowed.
int lockSecret(const void* data, size_t size);
void unlockSecret(const void* data, size_t size);

// Overwrites the whole capacity, then empties.
void wipeSecret(std::string& text);
void wipeSecret(std::u16string& text);

// For the lifetime of the object: each text given room for kSecretCapacity
// characters and locked; at its end each is wiped and unlocked. The texts
// must outlive it, and get their value after it was made.
class SecretTexts {
public:
    explicit SecretTexts(std::initializer_list<std::u16string*> texts);
    ~SecretTexts();
    SecretTexts(const SecretTexts&) = delete;
    SecretTexts& operator=(const SecretTexts&) = delete;

private:
    std::vector<std::u16string*> texts_;
};

} // namespace corvane
