/*
 * Opens the utility settings dialog over a temporary folder with one settings file and checks what
 * OK, Enter, Cancel and Escape leave behind. init writes the file anew before each test and data
 * row, and open builds the dialog with callbacks that store the poll period and the report setting
 * in members. The tests then compare those members, the bytes of the file and the recorded
 * messages. An empty optional means that its callback has not run since init.
 */
#include "app/settings_file.h"
#include "app/ui/utility_settings_dialog.h"
#include "base/settings.h"
#include "recording_operator.h"
#include "skin/skin_button.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace corvane;

namespace {

// The settings as plain text, one key per line with CRLF between lines and none after the last.
// buildEcfFile turns it into the bytes that init writes to disk.
const char kPlain[] = "protocol_id=4356414e\r\n"
                      "base_port=be46\r\n"
                      "multicast_ip=239.192.100.200\r\n"
                      "multicast_timer_flag=1\r\n"
                      "strlen_multi_timer=3\r\n"
                      "multicast_timer=300\r\n"
                      "display_mode=0\r\n"
                      "allowproducte=1\r\n"
                      "product_filter=1";

} // namespace

class DlgSettingTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    test::RecordingOperator op_;
    std::optional<int> period_;
    std::optional<std::pair<bool, int>> report_;
    QByteArray original_;

    // A file that cannot be opened gives an empty array, so a lost file shows up as a difference
    // from original_.
    QByteArray fileBytes() const {
        QFile f(dir_.filePath(QStringLiteral("define.ecf")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The callbacks capture this, and the dialog is returned to a local of the test, so it is gone
    // before the members they write to. It is shown at once because the tests tell by isVisible
    // whether it has closed.
    std::unique_ptr<CDlgSetting> open(int period = 15, int interval = 300) {
        UtilitySettingsSinks sinks{[this](int s) { period_ = s; },
                                   [this](bool on, int v) {
                                       report_ = {on, v};
                                   }};
        auto d = std::make_unique<CDlgSetting>(dir_.path().toStdString(), op_, period, interval,
                                               sinks, Skin::forDisplayMode(0));
        d->show();
        return d;
    }

private slots:
    void init() {
        QVERIFY(dir_.isValid());
        const std::string file = buildEcfFile(kPlain);
        QFile f(dir_.filePath(QStringLiteral("define.ecf")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file.data(), static_cast<qint64>(file.size()));
        f.close();
        // Read back from disk, so later comparisons are against what the file really held before
        // the dialog opened.
        original_ = fileBytes();
        op_.clear();
        period_.reset();
        report_.reset();
    }

    void opensWithTheCurrentValues_data() {
        QTest::addColumn<int>("period");
        QTest::addColumn<QString>("shown");
        QTest::newRow("15 s") << 15 << QStringLiteral("15s");
        QTest::newRow("5 min") << 300 << QStringLiteral("5m");
        // No entry of the list stands for 20 s, so the combo box has nothing selected and its text
        // is empty. It must not fall back to a neighbouring value.
        QTest::newRow("no entry for 20 s") << 20 << QString();
    }
    void opensWithTheCurrentValues() {
        QFETCH(int, period);
        QFETCH(QString, shown);
        auto d = open(period, 1225);
        QCOMPARE(d->refreshTime()->currentText(), shown);
        QCOMPARE(d->refreshTime()->count(), 5);
        QCOMPARE(d->groupInterval()->text(), QStringLiteral("1225"));
        QCOMPARE(d->groupInterval()->maxLength(), 4);
        QCOMPARE(d->windowTitle(), QStringLiteral("Utility Settings"));
    }

    // The accepted values are 0 and 120 to 1225. The rows take both ends of the range and the
    // first value beyond each, 119 and 1226. Input that is not a number gets a message of its own.
    void okAcceptsOrRefusesTheInterval_data() {
        QTest::addColumn<QString>("interval");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QString>("message");
        QTest::newRow("0 disables") << QStringLiteral("0") << true << QString();
        QTest::newRow("120") << QStringLiteral("120") << true << QString();
        QTest::newRow("1225") << QStringLiteral("1225") << true << QString();
        const QString range = QString::fromLatin1(kGroupIntervalRangeText);
        QTest::newRow("119") << QStringLiteral("119") << false << range;
        QTest::newRow("1226") << QStringLiteral("1226") << false << range;
        QTest::newRow("12a") << QStringLiteral("12a") << false
                             << QString::fromLatin1(kGroupIntervalDigitsText);
    }
    void okAcceptsOrRefusesTheInterval() {
        QFETCH(QString, interval);
        QFETCH(bool, closes);
        QFETCH(QString, message);
        auto d = open();
        d->refreshTime()->setCurrentIndex(4); // "5m"
        d->groupInterval()->setText(interval);
        QTest::mouseClick(d->okButton(), Qt::LeftButton);
        // The poll period holds even when the interval is refused.
        QCOMPARE(period_, std::optional<int>(300));
        QCOMPARE(d->isVisible(), !closes);
        if (closes) {
            QCOMPARE(d->result(), int(QDialog::Accepted));
            const int v = interval.toInt();
            // The flag follows from the number: 0 reports {false, 0} and 120 reports {true, 120}.
            QCOMPARE(report_, std::make_optional(std::make_pair(v != 0, v)));
            Settings s;
            // Reading the folder again through readSettings proves that the values reached the
            // disk, not just the callback. The same recorder is passed, so the check for no
            // messages covers both saving and reading.
            QCOMPARE(readSettings(dir_.path().toStdString(), s, op_), 0);
            QCOMPARE(s.reportFlag, v != 0 ? 1 : 0);
            QCOMPARE(s.reportInterval, v);
            QVERIFY(op_.messages().empty());
        } else {
            QVERIFY(!report_.has_value());
            // A refused interval must not rewrite the file, even though the period callback has
            // already run.
            QCOMPARE(fileBytes(), original_);
            QCOMPARE(op_.texts(), std::vector<std::string>{message.toStdString()});
        }
    }

    // Enter runs the same checks as OK: a refused interval keeps the dialog.
    void enterPressesOk() {
        auto d = open();
        d->groupInterval()->setText(QStringLiteral("12a"));
        // The key goes to the edit field, where the user would press it, and has to take effect on
        // the dialog from there.
        QTest::keyClick(d->groupInterval(), Qt::Key_Return);
        QVERIFY(d->isVisible());
        QCOMPARE(op_.texts(), std::vector<std::string>{kGroupIntervalDigitsText});
        // The same dialog is corrected and accepted, so a refusal leaves it usable. This time the
        // keypad's Key_Enter is sent, which Qt reports separately from Key_Return.
        d->groupInterval()->setText(QStringLiteral("600"));
        QTest::keyClick(d->groupInterval(), Qt::Key_Enter);
        QVERIFY(!d->isVisible());
        QCOMPARE(report_, std::make_optional(std::make_pair(true, 600)));
    }

    void cancelAndEscapeChangeNothing() {
        // Pass 0 uses the Cancel button and pass 1 Escape. Both fields are changed first, so there
        // is something to discard.
        for (int how = 0; how < 2; ++how) {
            auto d = open();
            d->refreshTime()->setCurrentIndex(4);
            d->groupInterval()->setText(QStringLiteral("600"));
            if (how == 0) {
                QTest::mouseClick(d->cancelButton(), Qt::LeftButton);
            } else {
                QTest::keyClick(d->groupInterval(), Qt::Key_Escape);
            }
            QVERIFY(!d->isVisible());
            QCOMPARE(d->result(), int(QDialog::Rejected));
        }
        // Nothing resets the members between the passes, so one check after the loop covers both
        // ways of leaving.
        QVERIFY(!period_.has_value());
        QVERIFY(!report_.has_value());
        QCOMPARE(fileBytes(), original_);
    }
};

QTEST_MAIN(DlgSettingTest)
#include "utility_settings_dialog_test.moc"
