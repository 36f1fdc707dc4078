// Arbitrary bytes as the content of define.ecf: the checksum, the CR LF
// removal, the descrambling and the value walk must stay inside the input and
// inside the fixed-width settings, whatever the "=" signs and widths say.
#include "app/settings_file.h"
#include "base/operator.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

class SilentOperator : public corvane::Operator {
public:
    int showMessageBox(const std::string&, const std::string&, int) override {
        return corvane::kResultOk;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    SilentOperator op;
    corvane::Settings settings;
    corvane::readSettingsFromBytes(bytes, settings, op);
    // The group text is always terminated within its field.
    if (std::memchr(settings.groupText, '\0', sizeof settings.groupText) == nullptr) {
        __builtin_trap();
    }
    // Any input also goes through the same file with a valid trailer, so the
    // value walk sees every shape and not only the 1 in 256 with a good sum.
    if (size <= corvane::kEcfMaxFileSize - 2) {
        std::string fixed = bytes + corvane::ecfTrailer(bytes);
        // An intact file of acceptable size is read unless its management
        // group is no multicast address; then nothing of it is taken.
        const corvane::Settings before = settings;
        const int rc = corvane::readSettingsFromBytes(fixed, settings, op);
        if (rc != 0 && corvane::ecfIntact(fixed) &&
            (settings.protocolId != before.protocolId || settings.basePort != before.basePort ||
             settings.groupAddress != before.groupAddress)) {
            __builtin_trap();
        }
        if (rc == 0 && (settings.groupAddress >> 28) != 0xE) {
            __builtin_trap(); // never a group report to a host
        }
        std::string plain = corvane::decodeEcfText(bytes);
        corvane::rewriteGroupReportText(plain, "1225", '1');
        corvane::checkSettingsText(plain);
    }
    return 0;
}
