#pragma once

// CDlgSetting: the refresh times of its drop-down and the steps of OK. The
// poll period lives in memory only; the group report interval is also
// written back to define.ecf.

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace corvane {

class Operator;

struct PollChoice {
    const char* text;
    int seconds;
};

// "15s", "30s", "1m", "2m", "5m" in the drop-down's order.
std::span<const PollChoice> pollChoices();
// The seconds of a drop-down text, or -1 for any other text (no selection).
int pollPeriodForText(std::string_view text);
// The drop-down index showing a poll period, or -1 when none does.
int pollChoiceIndex(int seconds);

inline constexpr const char* kGroupIntervalDigitsText = "Group Interval only includes 0-9";
inline constexpr const char* kGroupIntervalRangeText =
        "Group interval value must\n be in range 120~1225 \nand 0 is disable.";

// Where OK puts what it takes: the window hands in its own setters.
struct UtilitySettingsSinks {
    std::function<void(int seconds)> setPollPeriod;
    std::function<void(bool enabled, int intervalSeconds)> setGroupReport;
};

// OK, in order: the poll period (at once, so it holds even when a later step
// refuses; an unknown text leaves it alone), the interval's digits and range
// (one message, caption "Error", and -1: the dialog stays open), then
// define.ecf's group report values and the in-memory enable flag and
// interval, set even when define.ecf cannot be rewritten. 0: the dialog closes.
int acceptUtilitySettings(std::string_view refreshText, std::string_view intervalText,
                          const std::string& configFolder, Operator& op,
                          const UtilitySettingsSinks& sinks);

} // namespace corvane
