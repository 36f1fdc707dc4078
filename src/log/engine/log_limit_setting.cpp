#include "log/engine/log_limit_setting.h"

#include "log/event_log.h"

#include <QSettings>

#include <limits>

namespace corvane {

namespace {

// The stored value when it is a whole number from least to most, else 0.
qlonglong storedNumber(const char* key, qlonglong least, qlonglong most) {
    const QSettings settings(QStringLiteral("Ostrel Corvane Utility"), QString());
    bool ok = false;
    const qlonglong value = settings.value(QString::fromLatin1(key)).toLongLong(&ok);
    return ok && value >= least && value <= most ? value : 0;
}

} // namespace

uint64_t storedLogLimitBytes() {
    const qlonglong value = storedNumber(kLogLimitKey, 1, std::numeric_limits<qlonglong>::max());
    return value > 0 ? static_cast<uint64_t>(value) : EventLog::kDefaultLimitBytes;
}

int storedLogGenerations() {
    const qlonglong value = storedNumber(kLogGenerationsKey, 1, kMaxLogGenerations);
    return value > 0 ? static_cast<int>(value) : kDefaultLogGenerations;
}

} // namespace corvane
