/*
 * Reads the event log's size limit from the stored settings, with a default to fall back on.
 */
#include "log/engine/log_limit_setting.h"

#include "log/event_log.h"

#include <QSettings>

namespace corvane {

uint64_t storedLogLimitBytes() {
    const QSettings settings(QStringLiteral("Ostrel Corvane Utility"), QString());
    bool ok = false;
    // Read as signed, so a stored -1 fails the check below instead of becoming a huge limit.
    const qlonglong value = settings.value(QString::fromLatin1(kLogLimitKey)).toLongLong(&ok);
    return ok && value > 0 ? static_cast<uint64_t>(value) : EventLog::kDefaultLimitBytes;
}

} // namespace corvane
