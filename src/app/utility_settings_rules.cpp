#include "app/utility_settings_rules.h"

#include "app/settings_file.h"
#include "base/operator.h"

#include <array>
#include <cstdint>

namespace corvane {

namespace {

constexpr std::array<PollChoice, 5> kChoices{{
        {"15s", 15},
        {"30s", 30},
        {"1m", 60},
        {"2m", 120},
        {"5m", 300},
}};

constexpr int kIntervalMin = 120;
constexpr int kIntervalMax = 1225;

} // namespace

std::span<const PollChoice> pollChoices() {
    return kChoices;
}

int pollPeriodForText(std::string_view text) {
    for (const PollChoice& c : kChoices) {
        if (text == c.text) {
            return c.seconds;
        }
    }
    return -1;
}

int pollChoiceIndex(int seconds) {
    for (size_t i = 0; i < kChoices.size(); ++i) {
        if (kChoices[i].seconds == seconds) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int acceptUtilitySettings(std::string_view refreshText, std::string_view intervalText,
                          const std::string& configFolder, Operator& op,
                          const UtilitySettingsSinks& sinks) {
    const int period = pollPeriodForText(refreshText);
    if (period > 0 && sinks.setPollPeriod) {
        sinks.setPollPeriod(period);
    }
    // The field holds at most 4 characters; the value saturates rather than
    // wrapping, so a long digit run from elsewhere is still out of range.
    uint64_t value = 0;
    for (char c : intervalText) {
        if (c < '0' || c > '9') {
            op.showMessageBox(kGroupIntervalDigitsText, "Error", kStyleError);
            return -1;
        }
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > kIntervalMax) {
            value = kIntervalMax + 1;
        }
    }
    if (value != 0 && (value < kIntervalMin || value > kIntervalMax)) {
        op.showMessageBox(kGroupIntervalRangeText, "Error", kStyleError);
        return -1;
    }
    const bool enabled = value != 0;
    // A failed rewrite has shown its own message; memory takes the values anyway.
    writeGroupReport(configFolder, intervalText, enabled ? '1' : '0', op);
    if (sinks.setGroupReport) {
        sinks.setGroupReport(enabled, static_cast<int>(value));
    }
    return 0;
}

} // namespace corvane
