// Password buffers: room made once, locked in memory while in use where the
// system allows it, and wiped in their whole capacity at the end.

#include "platform/secret_memory.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <fstream>
#include <string>

using namespace corvane;

namespace {

// VmLck of /proc/self/status in kB.
long lockedKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = -1;
    while (status >> key) {
        if (key == "VmLck:") {
            status >> value;
            return value;
        }
        status.ignore(256, '\n');
    }
    return value;
}

// AddressSanitizer turns mlock into a no-op of its own.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLockingIsReal = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kLockingIsReal = false;
#else
constexpr bool kLockingIsReal = true;
#endif
#else
constexpr bool kLockingIsReal = true;
#endif

bool mayLock() {
    if (!kLockingIsReal) {
        return false;
    }
    rlimit limit{};
    return getrlimit(RLIMIT_MEMLOCK, &limit) == 0 && limit.rlim_cur >= 4096;
}

} // namespace

TEST(SecretMemory, TextsAreLockedWhileHeldAndWipedAtTheEnd) {
    std::u16string a = u"left over";
    std::u16string b;
    const long before = lockedKb();
    {
        const SecretTexts secrets{&a, &b};
        EXPECT_TRUE(a.empty()) << "what it held before is gone";
        EXPECT_GE(a.capacity(), kSecretCapacity);
        const char16_t* buffer = a.data();
        a.assign(kSecretCapacity, u'x');
        EXPECT_EQ(a.data(), buffer) << "no reallocation up to the capacity";
        b = u"admin";
        if (mayLock()) {
            EXPECT_GT(lockedKb(), before);
        }
    }
    EXPECT_TRUE(a.empty());
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(lockedKb(), before);
}
