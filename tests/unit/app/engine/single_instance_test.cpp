// One instance per user: a second claim under the same name is refused and
// the first is asked to show itself; the leftovers of a crashed instance do
// not block the next start.

#include "app/engine/single_instance.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>

#include <unistd.h>

#include "qt_test_loop.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace corvane;
using test::ensureApp;
using test::runUntil;

namespace {

class Instance : public ::testing::Test {
protected:
    QString name;
    void SetUp() override {
        ensureApp();
        std::random_device rd;
        name = QStringLiteral("corvane-test-%1-%2").arg(getpid()).arg(rd());
    }
};

TEST_F(Instance, SecondClaimIsRefusedAndTheFirstIsAskedToShowItself) {
    SingleInstance first(name);
    ASSERT_TRUE(first.claim());
    int raised = 0;
    QObject::connect(&first, &SingleInstance::raiseRequested, &first, [&] { ++raised; });

    // The second one waits for the connection, which the first accepts in
    // its event loop: run the loop meanwhile, as two processes would.
    bool secondClaimed = true;
    QMetaObject::invokeMethod(
            &first,
            [&] {
                SingleInstance second(name);
                secondClaimed = second.claim();
            },
            Qt::QueuedConnection);
    ASSERT_TRUE(runUntil([&] { return raised == 1; }));
    EXPECT_FALSE(secondClaimed);
    EXPECT_TRUE(first.isClaimed());
}

TEST_F(Instance, OtherTextsDoNotRaiseTheWindow) {
    SingleInstance first(name);
    ASSERT_TRUE(first.claim());
    int raised = 0;
    QObject::connect(&first, &SingleInstance::raiseRequested, &first, [&] { ++raised; });
    QLocalSocket peer;
    peer.connectToServer(name);
    ASSERT_TRUE(runUntil([&] { return peer.state() == QLocalSocket::ConnectedState; }));
    peer.write("WatchVoltageFocuz");
    peer.flush();
    ASSERT_TRUE(runUntil([&] { return peer.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(raised, 0);
}

TEST_F(Instance, ReleasedOrStaleInstanceDoesNotBlockTheNextOne) {
    {
        SingleInstance first(name);
        ASSERT_TRUE(first.claim());
    }
    // A crashed instance leaves its server socket file behind.
    QFile stale(QDir::tempPath() + QLatin1Char('/') + name);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    SingleInstance next(name);
    EXPECT_TRUE(next.claim());
}

} // namespace
