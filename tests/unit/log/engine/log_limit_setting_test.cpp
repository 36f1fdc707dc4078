#include "log/engine/log_limit_setting.h"

#include "log/event_log.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace corvane;

TEST(LogLimitSetting, StoredValueBesideTheSidebarWidthElseSixteenMebibytes) {
    // QSettings takes its folder from the environment at its first use.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", home.path().toLocal8Bit().constData(), 1), 0);
    EXPECT_EQ(storedLogLimitBytes(), 16u << 20);
    struct Case {
        QVariant stored;
        uint64_t limit;
    };
    // 8000000000 is above 4294967295, so it passes only if the value is kept in 64 bits all the
    // way.
    const Case cases[] = {
            {QVariant(4096), 4096},
            {QVariant(QStringLiteral("8000000000")), 8000000000u},
            {QVariant(0), EventLog::kDefaultLimitBytes},
            {QVariant(-5), EventLog::kDefaultLimitBytes},
            {QVariant(QStringLiteral("lots")), EventLog::kDefaultLimitBytes},
    };
    for (const Case& c : cases) {
        {
            // The settings object ends with this block, which writes the value out before
            // storedLogLimitBytes reads it.
            QSettings settings(QStringLiteral("Ostrel Corvane Utility"), QString());
            settings.setValue(QString::fromLatin1(kLogLimitKey), c.stored);
        }
        EXPECT_EQ(storedLogLimitBytes(), c.limit) << c.stored.toString().toStdString();
    }
}

TEST(LogLimitSetting, StoredGenerationsFromOneToNinetyNineElseFour) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", home.path().toLocal8Bit().constData(), 1), 0);
    EXPECT_EQ(storedLogGenerations(), 4);
    struct Case {
        QVariant stored;
        int generations;
    };
    const Case cases[] = {
            {QVariant(1), 1},
            {QVariant(QStringLiteral("12")), 12},
            {QVariant(99), 99},
            {QVariant(100), 4},
            {QVariant(0), 4},
            {QVariant(-2), 4},
            {QVariant(QStringLiteral("many")), 4},
    };
    for (const Case& c : cases) {
        {
            QSettings settings(QStringLiteral("Ostrel Corvane Utility"), QString());
            settings.setValue(QString::fromLatin1(kLogGenerationsKey), c.stored);
        }
        EXPECT_EQ(storedLogGenerations(), c.generations) << c.stored.toString().toStdString();
    }
}
