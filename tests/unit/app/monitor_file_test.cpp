#include "app/monitor_file.h"

#include "app/device_table.h"
#include "app/monitor_file_record.h"
#include "base/settings.h"
#include "platform/atomic_file.h"
#include "recording_operator.h"
#include "unprivileged.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace corvane;
using corvane::test::ShownMessage;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

DeviceRecord switchNumber(int n, ListState state) {
    DeviceRecord r = makeReplyRecord();
    r.ipAddress = 0xAC100000u + static_cast<uint32_t>(n);
    dottedText(r.ipAddress, r.ipText);
    uint8_t mac[6] = {0x02, 0, 0, 0, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    macTextFromBytes(mac, r.macText);
    r.listState = state;
    // Nonzero values from here on make a lost or reset field show up in a byte comparison; with
    // missedPolls at 0, a load that clears it would look like one that keeps it.
    r.knownMarker = 1;
    r.missedPolls = 4;
    r.type21Value = 0x3412;
    r.reserved = 0x7777;
    r.capabilities[3] = 0xDEADBEEF;
    setText(r.password, "pw");
    setText(r.newPassword, "new");
    setText(r.systemKey, "key");
    return r;
}

// Temporary directory deleted with its contents when the object goes. A Folder must not be copied,
// since the first copy destroyed would delete the directory for both. mkdtemp writes the final
// name into the pattern, which therefore has to be modifiable.
struct Folder {
    fs::path path;
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "monitor-file-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~Folder() { fs::remove_all(path); }
    std::string file(const char* name) const { return (path / name).string(); }
};

// Members are initialised in declaration order, so settings and op must stay above table, which is
// constructed from them.
struct Table {
    Settings settings;
    test::RecordingOperator op;
    DeviceTable table{settings, op};

    // Appends r at index rowCount(), the first free slot; refreshRow then makes it count as a row.
    // put itself does not look for a duplicate.
    void put(const DeviceRecord& r) {
        DeviceTable::Access a = table.access();
        int k = a.rowCount();
        a.slot(k) = r;
        a.slot(k).knownMarker = 0;
        a.refreshRow(k);
    }
};

// A file as the utility writes it.
Bytes bytesOf(const std::vector<DeviceRecord>& records) {
    Bytes out;
    for (const DeviceRecord& r : records) {
        appendMonitorFileRecord(toMonitorFileRecord(r), out);
    }
    return out;
}

DeviceRecord savedRecord(const Bytes& file, size_t j) {
    return fromMonitorFileRecord(monitorFileRecordAt(file, j));
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Clears the full arrays and not just the first character, because sameBytes also compares what
// lies behind a text's terminator.
DeviceRecord withoutSecrets(DeviceRecord r) {
    std::memset(r.password, 0, sizeof r.password);
    std::memset(r.newPassword, 0, sizeof r.newPassword);
    std::memset(r.systemKey, 0, sizeof r.systemKey);
    return r;
}

} // namespace

TEST(MonitorFile, SaveAndStartupLoadRoundTripTheMonitorListWithoutSecrets) {
    Folder folder;
    Table before;
    before.put(switchNumber(1, Monitored));
    before.put(switchNumber(2, Discovered));
    before.put(switchNumber(3, NotAlive));
    const std::string path = defaultMonitorPath(folder.path.string());
    ASSERT_EQ(saveMonitorFile(before.table, path), 0);

    Bytes file = readFile(path);
    ASSERT_EQ(file.size(), 680u);
    const DeviceRecord saved[2] = {savedRecord(file, 0), savedRecord(file, 1)};
    EXPECT_EQ(saved[0], withoutSecrets(before.table.record(0)));
    EXPECT_EQ(saved[1], withoutSecrets(before.table.record(2)));

    Table after;
    EXPECT_EQ(loadMonitorFileAtStartup(after.table, path), 2);
    ASSERT_EQ(after.table.rowCount(), 2);
    for (int i = 0; i < 2; ++i) {
        DeviceRecord expected = saved[i];
        expected.knownMarker = 0;
        expected.answered = 1;
        expected.missedPolls = 0;
        EXPECT_EQ(after.table.record(i), expected) << "record " << i;
    }
    EXPECT_EQ(after.table.rows().row(0).icon, Monitored);
    EXPECT_EQ(after.table.rows().row(1).icon, NotAlive);
    EXPECT_TRUE(after.op.messages().empty());
}

// A file written by another workstation: every byte of it, the type-21
// value (in the switch's byte order) and the reserved bytes included, comes
// back from a load and a save as it was.
TEST(MonitorFile, LoadedAndSavedAgainAFileIsByteIdentical) {
    Bytes file(kMonitorRecordSize, 0);
    const auto put = [&file](size_t offset, std::initializer_list<uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<long>(offset));
    };
    put(0, {0x4E, 0x41, 0x56, 0x43});                                     // protocol identifier
    put(4, {'0', '2', '0', '0', '0', '0', '0', 'a', '0', '9', '0', 'a'}); // MAC text
    put(20, {'C', 'S', '-', '2', '2', '0', '8', 'G'});                    // product name
    put(103, {'1', '2', '0'});                                            // group interval text
    put(109, {'1', '0', '.', '9', '.', '0', '.', '1', '0'});              // IP text
    put(252, {'1', '.', '0', '0'});                                       // firmware version
    put(264, {0x0A, 0x00, 0x09, 0x0A});                                   // IP address 10.9.0.10
    put(280, {0x78, 0x00, 0x00, 0x00});                                   // group interval 120
    put(284, {0x12, 0x34});                                               // type-21 value
    put(286, {0x56, 0x78});                                               // reserved
    put(300, {1, 0, 0, 0});                                               // answered
    put(304, {2, 0, 2, 0, 2, 0, 1, 0});       // reply command, versions, family
    put(314, {1, 0, 0, 0, 2, 0});             // DHCP on, LLDP off, SNMP not reported
    put(324, {0xFF, 0x03, 0, 0, 7, 0, 0, 0}); // capability words 0 and 1
    Folder folder;
    const std::string path = defaultMonitorPath(folder.path.string());
    writeFile(path, file);

    Table t;
    ASSERT_EQ(loadMonitorFileAtStartup(t.table, path), 1);
    const DeviceRecord loaded = t.table.record(0);
    const uint8_t type21[2] = {0x12, 0x34};
    EXPECT_EQ(std::memcmp(&loaded.type21Value, type21, 2), 0);
    EXPECT_EQ(loaded.reserved, 0x7856);
    EXPECT_EQ(fieldText(loaded.ipText), "10.9.0.10");
    EXPECT_EQ(loaded.groupInterval, 120);
    ASSERT_EQ(saveMonitorFile(t.table, path), 0);
    const Bytes saved = readFile(path);
    ASSERT_EQ(saved.size(), file.size());
    for (size_t i = 0; i < file.size(); ++i) {
        EXPECT_EQ(saved[i], file[i]) << "offset " << i;
    }
}

TEST(MonitorFile, FileSizesDecideWhetherAFileLoads) {
    struct Case {
        size_t size;
        int records; // -1: invalid
    };
    const ShownMessage invalid{"Invalid configuration file.", "Error", 80};
    // A valid size is a whole multiple of 340: 680 gives two records and 0 gives none. 339 and 341
    // are one byte off a single record and are refused as a whole, although 341 bytes contain one
    // intact record.
    for (Case c : {Case{0, 0}, Case{341, -1}, Case{680, 2}, Case{339, -1}}) {
        Folder folder;
        Bytes bytes = bytesOf({switchNumber(1, Monitored), switchNumber(2, Monitored)});
        bytes.resize(c.size, 0xAB);
        writeFile(folder.file("x.cfg"), bytes);

        Table startup;
        EXPECT_EQ(loadMonitorFileAtStartup(startup.table, folder.file("x.cfg")), c.records);
        EXPECT_EQ(startup.table.rowCount(), c.records < 0 ? 0 : c.records) << c.size;

        Table loaded;
        // The row already present shows that a refused file leaves the table as it was, and that
        // accepted records are added to it: 1 + 2 rows for 680 bytes.
        loaded.put(switchNumber(9, Discovered));
        EXPECT_EQ(monitorLoadFile(loaded.table, folder.file("x.cfg")), c.records);
        EXPECT_EQ(loaded.table.rowCount(), 1 + (c.records < 0 ? 0 : c.records)) << c.size;

        auto expected =
                c.records < 0 ? std::vector<ShownMessage>{invalid} : std::vector<ShownMessage>{};
        EXPECT_EQ(startup.op.messages(), expected) << c.size;
        EXPECT_EQ(loaded.op.messages(), expected) << c.size;
    }
    Table missing;
    EXPECT_EQ(loadMonitorFileAtStartup(missing.table, "/nonexistent/monitor.cfg"), 0);
    EXPECT_TRUE(missing.op.messages().empty());
}

TEST(MonitorFile, LoadingTheSameFileTwiceReplacesEveryRecordInPlace) {
    // This record has an address but no MAC text, so the second load has to find its earlier row
    // by address.
    DeviceRecord byAddress = zeroRecord();
    byAddress.ipAddress = 0xC0A80001;
    dottedText(byAddress.ipAddress, byAddress.ipText);
    Bytes file = bytesOf({switchNumber(1, Monitored), byAddress, switchNumber(3, NotAlive)});

    Table t;
    t.put(switchNumber(7, Discovered));
    // Switch 7 holds row 0, so the file's records take rows 1 to 3. The second load returns 3
    // again because a replaced record counts as loaded, yet the table stays at 4 rows instead of
    // growing to 7.
    EXPECT_EQ(monitorLoadBytes(t.table, file), 3);
    EXPECT_EQ(monitorLoadBytes(t.table, file), 3);
    ASSERT_EQ(t.table.rowCount(), 4);
    EXPECT_EQ(t.table.countMonitored(), 3);
    EXPECT_EQ(t.table.record(2).knownMarker, 1);
    EXPECT_EQ(t.table.record(2).macText[0], '\0');
    EXPECT_EQ(t.table.record(3).listState, NotAlive);
    EXPECT_TRUE(t.op.messages().empty());
}

// The third record meets switch 3 in the Discovery List and the load ends there. The two records
// before it are kept, giving 1 + 2 rows, and switch 4 is not reached although nothing conflicts
// with it.
TEST(MonitorFile, RecordOfADiscoveryListSwitchStopsTheLoad) {
    Table t;
    t.put(switchNumber(3, Discovered));
    Bytes file = bytesOf({switchNumber(1, Monitored), switchNumber(2, Monitored),
                          switchNumber(3, Monitored), switchNumber(4, Monitored)});
    EXPECT_EQ(monitorLoadBytes(t.table, file), 2);
    EXPECT_EQ(t.table.rowCount(), 3);
    EXPECT_EQ(t.op.messages(),
              (std::vector<ShownMessage>{
                      {"Duplicate MAC address in \n Discovery State.", "Warning", 16}}));
}

// The list holds 256. The loop puts switches 0 to 254, record 1000 takes the last place and 1001
// finds none. Switch 5 is already listed and would need no new place, but the load has ended by
// then, so the result is 1.
TEST(MonitorFile, FullMonitorListStopsTheLoadSilently) {
    Table t;
    for (int n = 0; n < DeviceTable::kListCapacity - 1; ++n) {
        t.put(switchNumber(n, Monitored));
    }
    Bytes file = bytesOf({switchNumber(1000, Monitored), switchNumber(1001, Monitored),
                          switchNumber(5, Monitored)});
    EXPECT_EQ(monitorLoadBytes(t.table, file), 1);
    EXPECT_EQ(t.table.countMonitored(), 256);
    EXPECT_TRUE(t.op.messages().empty());
}

// Both load paths keep Monitored but turn Discovered and the value 7 into NotAlive, so a file
// cannot put a row into the Discovery List.
TEST(MonitorFile, LoadedRecordsAlwaysJoinTheMonitorList) {
    Bytes file = bytesOf({switchNumber(1, Discovered), switchNumber(2, static_cast<ListState>(7)),
                          switchNumber(3, Monitored)});
    Table startup;
    loadStartupBytes(startup.table, file);
    Table loaded;
    monitorLoadBytes(loaded.table, file);
    for (DeviceTable* t : {&startup.table, &loaded.table}) {
        ASSERT_EQ(t->rowCount(), 3);
        EXPECT_EQ(t->rows().row(0).icon, NotAlive);
        EXPECT_EQ(t->rows().row(1).icon, NotAlive);
        EXPECT_EQ(t->rows().row(2).icon, Monitored);
        EXPECT_EQ(t->countDiscovered(), 0);
    }
}

TEST(MonitorFile, SaveIntoAMissingFolderWritesNothing) {
    Folder folder;
    Table t;
    t.put(switchNumber(1, Monitored));
    EXPECT_EQ(saveMonitorFile(t.table, folder.file("missing/monitor.cfg")), -1);
    EXPECT_TRUE(fs::is_empty(folder.path));
    EXPECT_TRUE(t.op.messages().empty());

    // An empty Monitor List gives an empty file.
    Table empty;
    ASSERT_EQ(saveMonitorFile(empty.table, folder.file("empty.cfg")), 0);
    EXPECT_TRUE(readFile(folder.file("empty.cfg")).empty());
}

namespace {

// A full Monitor List, each record carrying `tag` so two saves differ.
void fillMonitorList(Table& t, int tag) {
    for (int n = 0; n < DeviceTable::kListCapacity; ++n) {
        DeviceRecord r = switchNumber(n, Monitored);
        setText(r.systemName, "save " + std::to_string(tag));
        t.put(r);
    }
}

} // namespace

TEST(MonitorFile, SaveThatCannotCompleteKeepsThePreviousFile) {
    Folder folder;
    const std::string path = folder.file("monitor.cfg");
    Table old;
    old.put(switchNumber(1, Monitored));
    ASSERT_EQ(saveMonitorFile(old.table, path), 0);
    const Bytes previous = readFile(path);

    Table big;
    fillMonitorList(big, 1);
    // The size limit and the ignored signal apply to a whole process, so a child takes them on and
    // the test process keeps its own settings.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A disk that fills up after 4 KiB.
        std::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, writing past the limit fails with EFBIG instead of ending the
        // child. The 256 records need 87040 bytes, so the save fails partway and has to report -1
        // itself.
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(saveMonitorFile(big.table, path) == -1 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readFile(path), previous);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 1);
}

TEST(MonitorFile, SaveKilledAtARandomMomentLeavesACompleteFile) {
    Folder folder;
    const std::string path = folder.file("monitor.cfg");
    Table first;
    fillMonitorList(first, 1);
    Table second;
    fillMonitorList(second, 2);
    ASSERT_EQ(saveMonitorFile(first.table, path), 0);
    const Bytes a = readFile(path);
    // Computed without saving, so the file still holds a when the rounds start. The child saves
    // the second list first, which lets either content turn up after a kill.
    const Bytes b = monitorListBytes(second.table);

    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> pause(0, 3000);
    for (int round = 0; round < 8; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i) {
                saveMonitorFile(i % 2 == 0 ? second.table : first.table, path);
            }
        }
        usleep(static_cast<useconds_t>(pause(random)));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        Bytes now = readFile(path);
        EXPECT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
    }
    // What the next start finds: every leftover is a temporary of an ended
    // process, and the sweep removes them all.
    auto entries = [&] {
        return std::distance(fs::directory_iterator(folder.path), fs::directory_iterator());
    };
    EXPECT_EQ(sweepStaleTemporaries(folder.path.string()), entries() - 1);
    EXPECT_EQ(entries(), 1);
}

TEST(MonitorFile, SaveThroughASymlinkReplacesItsTarget) {
    Folder folder;
    fs::create_directory(folder.path / "shared");
    // The target is relative to the link's own folder and does not exist yet, so the first save
    // meets a dangling link.
    fs::create_symlink("shared/team.cfg", folder.path / "monitor.cfg");
    Table t;
    t.put(switchNumber(1, Monitored));
    // The first save creates the target, the second replaces it.
    for (int n = 0; n < 2; ++n) {
        ASSERT_EQ(saveMonitorFile(t.table, folder.file("monitor.cfg")), 0);
        EXPECT_TRUE(fs::is_symlink(folder.path / "monitor.cfg"));
        EXPECT_EQ(readFile(folder.file("shared/team.cfg")), monitorListBytes(t.table));
        t.put(switchNumber(2, Monitored));
    }
    EXPECT_EQ(
            std::distance(fs::directory_iterator(folder.path / "shared"), fs::directory_iterator()),
            1);
}

namespace {

ShownMessage unreadMessage(const char* reason) {
    return {std::string("monitor.cfg could not be read:\n") + reason +
                    "\nThe file is kept as it is.",
            "Error", 80};
}

} // namespace

TEST(MonitorFile, FileThatIsThereButCannotBeReadIsReportedAndNotReplaced) {
    struct Case {
        const char* what;
        void (*make)(const std::string& path);
        const char* reason;
    };
    const Case cases[] = {
            // Opened for reading, a FIFO would block until some writer came.
            {"fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
             "not a regular file"},
            {"folder", [](const std::string& p) { fs::create_directory(p); }, "not a regular file"},
            // A regular file whose first read fails.
            {"read error", [](const std::string& p) { fs::create_symlink("/proc/self/mem", p); },
             "Input/output error"},
    };
    for (const Case& c : cases) {
        Folder folder;
        const std::string path = folder.file("monitor.cfg");
        c.make(path);
        const auto type = fs::symlink_status(path).type();
        Table t;
        EXPECT_EQ(loadMonitorFileAtStartup(t.table, path), -1) << c.what;
        EXPECT_EQ(monitorLoadFile(t.table, path), -1) << c.what;
        EXPECT_EQ(t.op.messages(), std::vector<ShownMessage>(2, unreadMessage(c.reason))) << c.what;
        t.put(switchNumber(1, Monitored));
        EXPECT_EQ(saveMonitorFile(t.table, path), -1) << c.what;
        EXPECT_EQ(fs::symlink_status(path).type(), type) << c.what;
    }
}

// The file of three switches that the operator can no longer read: start-up
// says why and loads nothing, and no save puts the empty list in its place
// until a read of it has succeeded again, unless the operator said so.
TEST(MonitorFile, UnreadableFileKeepsItsSwitchesUntilItIsReadAgain) {
    Folder folder;
    ASSERT_EQ(chown(folder.path.c_str(), test::unprivilegedUid(), test::unprivilegedGid()), 0);
    const std::string path = folder.file("monitor.cfg");
    Table three;
    for (int n = 1; n <= 3; ++n) {
        three.put(switchNumber(n, Monitored));
    }
    const Bytes saved = monitorListBytes(three.table);
    const int rc = test::inUnprivilegedChild([&] {
        writeFile(path, saved);
        chmod(path.c_str(), 0);
        Table t;
        if (loadMonitorFileAtStartup(t.table, path) != -1 || t.table.rowCount() != 0 ||
            t.op.messages() != std::vector<ShownMessage>{unreadMessage("Permission denied")}) {
            return 1;
        }
        t.put(switchNumber(4, Monitored));
        if (saveMonitorFile(t.table, path) != -1 || errno != EPERM) {
            return 2;
        }
        // Readable again, but not read yet: still kept.
        chmod(path.c_str(), 0600);
        if (saveMonitorFile(t.table, path) != -1 || readFile(path) != saved) {
            return 3;
        }
        // Monitor Load reads it: the merged list may be saved.
        if (monitorLoadFile(t.table, path) != 3 || saveMonitorFile(t.table, path) != 0 ||
            readFile(path).size() != 4 * sizeof(DeviceRecord)) {
            return 4;
        }
        // The operator's yes replaces a file that could not be read.
        chmod(path.c_str(), 0);
        Table empty;
        if (loadMonitorFileAtStartup(empty.table, path) != -1 ||
            saveMonitorFile(empty.table, path, true) != 0) {
            return 5;
        }
        return 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(readFile(path).empty());
}

// A watch takes up a change made beside it: what the file added joins, what
// it dropped goes, and the switches in both keep the state of this run (a
// switch followed to a new address stays, found by its MAC).
TEST(MonitorFile, ReloadBringsTheMonitorListInLineWithTheFile) {
    Table t;
    DeviceRecord followed = switchNumber(1, NotAlive);
    t.put(followed);
    t.put(switchNumber(2, Monitored)); // removed from the file
    t.put(switchNumber(7, Discovered));
    DeviceRecord atOldAddress = switchNumber(1, Monitored);
    atOldAddress.ipAddress += 100;
    dottedText(atOldAddress.ipAddress, atOldAddress.ipText);
    DeviceRecord byAddress = zeroRecord();
    byAddress.ipAddress = 0xC0A80001;
    dottedText(byAddress.ipAddress, byAddress.ipText);
    MonitorReload result;
    ASSERT_EQ(monitorReloadBytes(t.table, bytesOf({atOldAddress, byAddress}), result), 0);
    EXPECT_EQ(result.added, 1);
    EXPECT_EQ(result.removed, 1);
    ASSERT_EQ(t.table.rowCount(), 3);
    EXPECT_EQ(t.table.countMonitored(), 2);
    EXPECT_STREQ(t.table.record(0).ipText, followed.ipText);
    EXPECT_EQ(t.table.record(0).listState, NotAlive); // its state of this run
    EXPECT_EQ(t.table.record(0).missedPolls, 4);
    EXPECT_STREQ(t.table.record(2).ipText, "192.168.0.1");

    // The same file again changes nothing; an invalid one changes nothing.
    ASSERT_EQ(monitorReloadBytes(t.table, bytesOf({atOldAddress, byAddress}), result), 0);
    EXPECT_EQ(result.added + result.removed, 0);
    EXPECT_EQ(monitorReloadBytes(t.table, Bytes(339), result), -1);
    EXPECT_EQ(t.table.rowCount(), 3);
}
