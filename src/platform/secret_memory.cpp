#include "platform/secret_memory.h"

#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>

namespace corvane {

int holdSecrets() {
    return prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 ? 0 : -1;
}

int lockSecret(const void* data, size_t size) {
    return size > 0 && ::mlock(data, size) == 0 ? 0 : -1;
}

void unlockSecret(const void* data, size_t size) {
    if (size > 0) {
        ::munlock(data, size);
    }
}

void wipeSecret(std::string& text) {
    explicit_bzero(text.data(), text.capacity());
    text.clear();
}

void wipeSecret(std::u16string& text) {
    explicit_bzero(text.data(), text.capacity() * sizeof(char16_t));
    text.clear();
}

SecretTexts::SecretTexts(std::initializer_list<std::u16string*> texts) : texts_(texts) {
    for (std::u16string* text : texts_) {
        wipeSecret(*text);
        text->reserve(kSecretCapacity);
        lockSecret(text->data(), text->capacity() * sizeof(char16_t));
    }
}

SecretTexts::~SecretTexts() {
    for (std::u16string* text : texts_) {
        const size_t bytes = text->capacity() * sizeof(char16_t);
        wipeSecret(*text);
        unlockSecret(text->data(), bytes);
    }
}

} // namespace corvane
