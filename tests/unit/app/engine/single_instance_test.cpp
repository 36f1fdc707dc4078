// One instance per user: a second claim in the same folder is refused, and
// only a claim that asks for it (a second window, never corvane-cli) makes
// the first show itself; the leftovers of a crashed instance do not block
// the next start; a folder others could write is never used.

#include "app/engine/single_instance.h"

#include "platform/local_socket.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qt_test_loop.h"

#include <gtest/gtest.h>

using namespace corvane;
using test::ensureApp;
using test::runUntil;

namespace {

class Instance : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString folder;
    void SetUp() override {
        ensureApp();
        ASSERT_TRUE(tmp.isValid());
        folder = tmp.path() + QStringLiteral("/instance");
    }
};

TEST_F(Instance, OnlyASecondWindowAsksTheFirstToShowItself) {
    SingleInstance first(folder);
    ASSERT_EQ(first.claim(true), SingleInstance::Claim::Claimed);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    int raised = 0;
    QObject::connect(&first, &SingleInstance::raiseRequested, &first, [&] { ++raised; });

    // corvane-cli: refused, and the first is left alone.
    SingleInstance cli(folder);
    EXPECT_EQ(cli.claim(false), SingleInstance::Claim::Running);

    // The second window waits for the connection, which the first accepts
    // in its event loop: run the loop meanwhile, as two processes would.
    SingleInstance::Claim second = SingleInstance::Claim::Claimed;
    QMetaObject::invokeMethod(
            &first,
            [&] {
                SingleInstance window(folder);
                second = window.claim(true);
            },
            Qt::QueuedConnection);
    ASSERT_TRUE(runUntil([&] { return raised == 1; }));
    EXPECT_EQ(second, SingleInstance::Claim::Running);
    EXPECT_TRUE(first.isClaimed());
    QCoreApplication::processEvents();
    EXPECT_EQ(raised, 1) << "the refused corvane-cli sent nothing";
}

TEST_F(Instance, OtherTextsDoNotRaiseTheWindow) {
    SingleInstance first(folder);
    ASSERT_EQ(first.claim(true), SingleInstance::Claim::Claimed);
    int raised = 0;
    QObject::connect(&first, &SingleInstance::raiseRequested, &first, [&] { ++raised; });
    const int peer = connectLocal(QFile::encodeName(first.serverPath()).toStdString(), 1000);
    ASSERT_GE(peer, 0);
    const char text[] = "WatchVoltageFocuz";
    ASSERT_TRUE(writeAllLocal(peer, text, sizeof text - 1, 1000));
    // The first instance ends the connection after a second at most.
    ASSERT_TRUE(runUntil([&] {
        char c;
        return ::recv(peer, &c, 1, MSG_DONTWAIT) == 0;
    }));
    ::close(peer);
    EXPECT_EQ(raised, 0);
}

TEST_F(Instance, ReleasedOrStaleInstanceDoesNotBlockTheNextOne) {
    {
        SingleInstance first(folder);
        ASSERT_EQ(first.claim(true), SingleInstance::Claim::Claimed);
    }
    // A crashed instance leaves its server socket and its lock file behind.
    SingleInstance probe(folder);
    QFile stale(probe.serverPath());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    SingleInstance next(folder);
    EXPECT_EQ(next.claim(true), SingleInstance::Claim::Claimed);
}

TEST_F(Instance, AFolderOthersCanUseIsRefused) {
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    SingleInstance open(folder);
    EXPECT_EQ(open.claim(true), SingleInstance::Claim::Failed);
    EXPECT_TRUE(open.failure().contains(QStringLiteral("mode 0777")))
            << open.failure().toStdString();

    const QString link = tmp.path() + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(tmp.path(), link));
    SingleInstance linked(link);
    EXPECT_EQ(linked.claim(true), SingleInstance::Claim::Failed);
}

} // namespace

// The second start's launcher tokens travel after the raise text; a token
// that is not plain printable ASCII of bounded length is dropped.
TEST_F(Instance, TheSecondStartHandsOverItsLaunchersTokens) {
    SingleInstance first(folder);
    ASSERT_EQ(first.claim(true), SingleInstance::Claim::Claimed);
    std::optional<RaiseTokens> got;
    QObject::connect(&first, &SingleInstance::raiseRequested, &first,
                     [&](const RaiseTokens& tokens) { got = tokens; });
    qputenv("DESKTOP_STARTUP_ID", "launcher-42_TIME1234");
    qputenv("XDG_ACTIVATION_TOKEN", "token-xyz");
    QMetaObject::invokeMethod(
            &first, [&] { SingleInstance(folder).claim(true); }, Qt::QueuedConnection);
    ASSERT_TRUE(runUntil([&] { return got.has_value(); }));
    qunsetenv("DESKTOP_STARTUP_ID");
    qunsetenv("XDG_ACTIVATION_TOKEN");
    EXPECT_EQ(got->startupId, QStringLiteral("launcher-42_TIME1234"));
    EXPECT_EQ(got->activationToken, QStringLiteral("token-xyz"));

    const struct {
        const char* message;
        bool raises;
        const char* startupId;
    } cases[] = {
            {"WatchVoltageFocus", true, ""},
            {"WatchVoltageFocus\nDESKTOP_STARTUP_ID=a b", true, ""},
            {"WatchVoltageFocus\nDESKTOP_STARTUP_ID=\x01x", true, ""},
            {"WatchVoltageFocus\nDESKTOP_STARTUP_ID=ok\nOTHER=1", true, "ok"},
            {"WatchVoltageFocuz\nDESKTOP_STARTUP_ID=ok", false, ""},
    };
    for (const auto& c : cases) {
        const std::optional<RaiseTokens> parsed = parseRaiseMessage(QByteArray(c.message));
        ASSERT_EQ(parsed.has_value(), c.raises) << c.message;
        if (parsed) {
            EXPECT_EQ(parsed->startupId, QString::fromLatin1(c.startupId)) << c.message;
        }
    }
    EXPECT_FALSE(parseRaiseMessage("WatchVoltageFocus\nXDG_ACTIVATION_TOKEN=" +
                                   QByteArray(RaiseTokens::kTokenMax + 1, 'a'))
                         ->activationToken.size());
}
