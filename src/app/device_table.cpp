#include "app/device_table.h"

#include "base/operator.h"
#include "base/settings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace corvane {

namespace {

constexpr const char* kCaptionError = "Error";
constexpr CurrentList kMonitor = CurrentList::Monitor;
constexpr CurrentList kDiscovery = CurrentList::Discovery;

// The messages carry the list capacity as their %d.
std::string withCapacity(const char* format) {
    char text[96];
    std::snprintf(text, sizeof text, format, DeviceTable::kListCapacity);
    return text;
}

bool macEmpty(const DeviceRecord& r) {
    return r.macText[0] == '\0';
}

std::string_view ipOf(const DeviceRecord& r) {
    return fieldText(r.ipText);
}

std::string_view macOf(const DeviceRecord& r) {
    return fieldText(r.macText);
}

// fieldText(field) == text without measuring the field first: text has no
// zero byte, so equal texts agree on text's bytes and end where it ends.
template <size_t N>
bool textEquals(const char (&field)[N], std::string_view text) {
    return text.size() <= N && std::memcmp(field, text.data(), text.size()) == 0 &&
           (text.size() == N || field[text.size()] == '\0');
}

// Eight bytes at a time, each word mixed in by a multiplication, so a MAC
// text costs two steps; a key matches a slot only when the texts are equal
// as well.
uint64_t keyOf(std::string_view text) {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ text.size();
    for (size_t i = 0; i < text.size(); i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, text.data() + i, std::min<size_t>(8, text.size() - i));
        h = (h ^ word) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    return h;
}

} // namespace

DeviceTable::DeviceTable(const Settings& settings, Operator& op)
        : protocolId_(settings.protocolId), op_(op), slots_(kSlots, zeroRecord()), keys_(kSlots),
          rows_(settings.displayMode) {}

DeviceTable::Access DeviceTable::access() {
    return Access(*this);
}

DeviceRecord DeviceTable::record(int slot) const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (slot < 0 || slot >= kSlots) {
        return zeroRecord();
    }
    return slots_[static_cast<size_t>(slot)];
}

DeviceRecord DeviceTable::monitoredRecordAt(std::string_view ipText) const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return record(findMonitoredByIp(ipText).slot);
}

int DeviceTable::rowCount() const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return rows_.count();
}

bool DeviceTable::validRow(int row) const {
    return row >= 0 && row < rows_.count();
}

void DeviceTable::indexSlotLocked(int k) const {
    if (k < 0 || k >= kSlots || indexStale_) {
        return; // the rebuild covers it
    }
    static const uint64_t kNoMac = keyOf("");
    const DeviceRecord& rec = slots_[static_cast<size_t>(k)];
    SlotKeys& keys = keys_[static_cast<size_t>(k)];
    const SlotKeys now{keyOf(ipOf(rec)), keyOf(macOf(rec)), true};
    if (keys.indexed && keys.ip == now.ip && keys.mac == now.mac) {
        return;
    }
    if (keys.indexed) {
        byIp_.remove(keys.ip, k);
        byMac_.remove(keys.mac, k);
        slotsWithoutMac_ -= keys.mac == kNoMac ? 1 : 0;
    }
    byIp_.add(now.ip, k);
    byMac_.add(now.mac, k);
    slotsWithoutMac_ += now.mac == kNoMac ? 1 : 0;
    keys = now;
}

void DeviceTable::rebuildIndexLocked() const {
    byIp_.clear();
    byMac_.clear();
    slotsWithoutMac_ = 0;
    for (SlotKeys& k : keys_) {
        k.indexed = false;
    }
    indexStale_ = false;
    for (int k = 0; k < rows_.count(); ++k) {
        indexSlotLocked(k);
    }
}

// The first slot in row order whose text equals the key: the index gives
// the slots whose text may match, in ascending order; the texts decide.
SlotSearch DeviceTable::findLocked(std::string_view key, SearchKey by, CurrentList list) const {
    const bool byMac = by == SearchKey::Mac;
    const bool monitored = list == kMonitor;
    if (indexStale_) {
        rebuildIndexLocked();
    }
    const int n = rows_.count();
    const std::vector<int>* candidates = (byMac ? byMac_ : byIp_).find(keyOf(key));
    if (candidates == nullptr) {
        return {n, false};
    }
    for (int i : *candidates) {
        if (i >= n) {
            break;
        }
        const DeviceRecord& rec = slots_[static_cast<size_t>(i)];
        bool discovered = rec.listState == Discovered;
        if (discovered == monitored) {
            continue;
        }
        // A Monitor List record added by address has no MAC text yet and
        // must not match an empty key.
        if (byMac && monitored && macEmpty(rec)) {
            continue;
        }
        if (byMac ? textEquals(rec.macText, key) : textEquals(rec.ipText, key)) {
            return {i, true};
        }
    }
    return {n, false};
}

DeviceTable::MacSlots DeviceTable::findByMacLocked(std::string_view macText) const {
    if (indexStale_) {
        rebuildIndexLocked();
    }
    const int n = rows_.count();
    MacSlots m{{n, false}, {n, false}};
    const std::vector<int>* candidates = byMac_.find(keyOf(macText));
    if (candidates == nullptr) {
        return m;
    }
    for (int i : *candidates) {
        if (i >= n || (m.monitored.found && m.discovered.found)) {
            break;
        }
        const DeviceRecord& rec = slots_[static_cast<size_t>(i)];
        const bool discovered = rec.listState == Discovered;
        SlotSearch& first = discovered ? m.discovered : m.monitored;
        // As in findLocked: an empty key finds no Monitor List record.
        if (!first.found && textEquals(rec.macText, macText) && (discovered || !macEmpty(rec))) {
            first = {i, true};
        }
    }
    return m;
}

// Capacities count the rows by their icon.
int DeviceTable::countLocked(CurrentList list) const {
    return list == kDiscovery ? rows_.discoveredCount() : rows_.count() - rows_.discoveredCount();
}

SlotSearch DeviceTable::findMonitoredByIp(std::string_view ipText) const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return findLocked(ipText, SearchKey::Ip, kMonitor);
}

SlotSearch DeviceTable::findMonitoredByMac(std::string_view macText) const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return findLocked(macText, SearchKey::Mac, kMonitor);
}

SlotSearch DeviceTable::findDiscoveredByIp(std::string_view ipText) const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return findLocked(ipText, SearchKey::Ip, kDiscovery);
}

SlotSearch DeviceTable::findDiscoveredByMac(std::string_view macText) const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return findLocked(macText, SearchKey::Mac, kDiscovery);
}

int DeviceTable::countDiscovered() const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return countLocked(kDiscovery);
}

int DeviceTable::countMonitored() const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return countLocked(kMonitor);
}

void DeviceTable::complete(DeviceRecord& r, ListState state, int known) const {
    r.protocolId = protocolId_;
    r.listState = state;
    r.knownMarker = known;
    r.answered = 1;
    r.missedPolls = 0;
}

// Slot i is row i, so slot k is shown in row k: replaced when the row exists,
// appended when k is the row count. The row is not looked up by its MAC or IP
// text, because two rows may show the same texts (an address conflict on the
// LAN, a Monitor List record overwritten by a command-12 reply) and replacing
// the first of them would show slot k's record in another slot's row.
void DeviceTable::refreshRowLocked(int k) {
    if (k < 0 || k >= kSlots) {
        return;
    }
    DeviceRecord& rec = slots_[static_cast<size_t>(k)];
    // The record keeps the text the view shows of its group interval.
    if (rec.groupInterval == -1) {
        setText(rec.groupIntervalText, "");
    } else {
        setText(rec.groupIntervalText, std::to_string(rec.groupInterval));
    }
    const int n = rows_.count();
    if (k < n) {
        rows_.replaceRow(k, rec);
    } else if (k == n) {
        rows_.insertRow(k, rec);
    }
    indexSlotLocked(k);
}

void DeviceTable::storeLocked(int k, const DeviceRecord& r, Store store) {
    DeviceRecord& slot = slots_[static_cast<size_t>(k)];
    DeviceRecord next = slot;
    store(next, r);
    // The text of the group interval follows the number, which is compared.
    std::memcpy(next.groupIntervalText, slot.groupIntervalText, sizeof next.groupIntervalText);
    if (k < rows_.count() && std::memcmp(&next, &slot, sizeof next) == 0) {
        return;
    }
    slot = next;
    refreshRowLocked(k);
}

namespace {

void copyWhole(DeviceRecord& entry, const DeviceRecord& r) {
    entry = r;
}

// A DHCP-refresh failure keeps the password the entry was configured with.
void copyKeepingPassword(DeviceRecord& entry, const DeviceRecord& r) {
    DeviceRecord copy = r;
    std::memcpy(copy.password, entry.password, sizeof copy.password);
    entry = copy;
}

} // namespace

// Addresses no switch on the LAN can answer from: unspecified, this
// network, loopback, multicast, reserved and limited broadcast, and the
// computer's own addresses and its subnets' broadcast addresses.
bool DeviceTable::usableAddress(const DeviceRecord& r, const ReplyOrigin& origin) {
    const uint32_t top = r.ipAddress >> 24;
    return top != 0 && top != 127 && top < 224 && !origin.ownAddress;
}

// TLV 4 may name any address; only the datagram's sender is where the switch
// actually is.
bool DeviceTable::backedBySender(const DeviceRecord& r, const ReplyOrigin& origin) const {
    return r.ipAddress == origin.source;
}

DeviceTable::Follow DeviceTable::followLocked(const DeviceRecord& entry, const DeviceRecord& r,
                                              const ReplyOrigin& origin) const {
    if (!backedBySender(r, origin)) {
        return Follow::Elsewhere;
    }
    // Where the entry already is: whatever that address is, the operator or
    // a file put it there.
    if (r.ipAddress == entry.ipAddress) {
        return Follow::Same;
    }
    if (!usableAddress(r, origin)) {
        return Follow::Elsewhere;
    }
    if (origin.acknowledgement) {
        return Follow::Now;
    }
    return roundOpen_ ? Follow::Later : Follow::Never;
}

void DeviceTable::noteHeardLocked(const DeviceRecord& r, const ReplyOrigin& origin) {
    if (!roundOpen_ || macEmpty(r)) {
        return;
    }
    HeardAs as = HeardAs::Elsewhere;
    if (origin.ownAddress) {
        as = HeardAs::OwnAddress;
    } else if (backedBySender(r, origin) && usableAddress(r, origin)) {
        as = HeardAs::Ordinary;
    }
    round_.note({std::string(macOf(r)), std::string(ipOf(r)), as});
}

bool DeviceTable::enterMonitoredLocked(int k, DeviceRecord& r, const ReplyOrigin& origin,
                                       Store store) {
    switch (followLocked(slots_[static_cast<size_t>(k)], r, origin)) {
    case Follow::Elsewhere:
        return false;
    case Follow::Never:
        return true;
    case Follow::Later:
        complete(r, Monitored, 1);
        held_[std::string(macOf(r))] = HeldReply{r, store};
        return true;
    case Follow::Same:
    case Follow::Now:
        break;
    }
    complete(r, Monitored, 1);
    storeLocked(k, r, store);
    return true;
}

// The Monitor List record found by IP in the first steps of the apply
// operations is taken over only by a reply its sender backs.
SlotSearch DeviceTable::monitoredByIpLocked(const DeviceRecord& r, const ReplyOrigin& origin,
                                            bool withMac) const {
    // Most tables hold no record without a MAC text: then only the MAC
    // look-up is left for an ordinary reply.
    if (!withMac) {
        if (indexStale_) {
            rebuildIndexLocked();
        }
        if (slotsWithoutMac_ == 0) {
            return {rows_.count(), false};
        }
    }
    SlotSearch s = findLocked(ipOf(r), SearchKey::Ip, kMonitor);
    if (s.found &&
        (macEmpty(slots_[static_cast<size_t>(s.slot)]) == withMac || !backedBySender(r, origin))) {
        s.found = false;
    }
    return s;
}

void DeviceTable::applyDiscoveryReply(DeviceRecord r, const ReplyOrigin& origin) {
    std::unique_lock<std::recursive_mutex> g(lock_);
    noteHeardLocked(r, origin);
    r.mark = kRedMark;
    SlotSearch s = monitoredByIpLocked(r, origin, true);
    if (s.found) {
        complete(r, Monitored, 1);
        storeLocked(s.slot, r, copyWhole);
        return;
    }
    const MacSlots byMac = findByMacLocked(macOf(r));
    if (byMac.monitored.found && enterMonitoredLocked(byMac.monitored.slot, r, origin, copyWhole)) {
        return;
    }
    s = byMac.discovered;
    // A full Discovery List refreshes none of its records either, but a
    // switch it holds was not left out: only a new one counts as not added.
    // A table filled to its 512 slots (a large monitor file at start-up) has
    // no slot for a new record.
    if (countLocked(kDiscovery) >= kListCapacity || (!s.found && s.slot >= kSlots)) {
        if (s.found) {
            return;
        }
        ++repliesDropped_;
        g.unlock();
        noteDropped();
        return;
    }
    complete(r, Discovered, s.found ? 1 : 0);
    storeLocked(s.slot, r, copyWhole);
}

int DeviceTable::applyReply(DeviceRecord r, const ReplyOrigin& origin) {
    Pending message;
    int result = 0;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        noteHeardLocked(r, origin);
        // Found by IP only for a record added by address that answers for
        // the first time; otherwise by MAC.
        SlotSearch s = monitoredByIpLocked(r, origin, false);
        if (s.found) {
            complete(r, Monitored, 1);
            storeLocked(s.slot, r, mergeReply);
            return 0;
        }
        const MacSlots byMac = findByMacLocked(macOf(r));
        if (byMac.monitored.found &&
            enterMonitoredLocked(byMac.monitored.slot, r, origin, mergeReply)) {
            return 0;
        }
        s = byMac.discovered;
        // A switch the full list already holds is refreshed, not refused:
        // the multicast copy of a discovery reply arrives after its
        // broadcast copy, and refusing it reported a failure where nothing
        // had failed.
        if (!s.found && (countLocked(kDiscovery) >= kListCapacity || s.slot >= kSlots)) {
            message = Message{withCapacity("Cannot add device.\nMaximum of %d devices reached."),
                              kCaptionError, kStyleError};
            ++repliesDropped_;
            result = -1;
        } else {
            complete(r, Discovered, s.found ? 1 : 0);
            // A new record has nothing to keep: merging into the free slot
            // would turn an unreported DHCP state into "Disabled", and a
            // reply carrying a new-password text would leave a row over a
            // slot with nothing but capability words in it.
            storeLocked(s.slot, r, s.found ? mergeReply : copyWhole);
        }
    }
    if (result == -1) {
        noteDropped();
    }
    show(message);
    return result;
}

void DeviceTable::noteDropped() {
    if (dropListener_) {
        dropListener_();
    }
}

long DeviceTable::repliesDropped() const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return repliesDropped_;
}

void DeviceTable::mergeReply(DeviceRecord& existing, const DeviceRecord& reply) {
    if (reply.newPassword[0] != '\0') {
        std::memcpy(existing.capabilities, reply.capabilities, sizeof existing.capabilities);
        return;
    }
    const uint16_t dhcp = existing.dhcpState;
    existing = reply;
    if (reply.dhcpState == kStateNotReported && reply.interfaceVersion >= 2) {
        existing.dhcpState = dhcp;
    }
}

int DeviceTable::applyDhcpFailReply(DeviceRecord r, const ReplyOrigin& origin) {
    Pending message;
    int result = 0;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        noteHeardLocked(r, origin);
        SlotSearch s = monitoredByIpLocked(r, origin, false);
        if (s.found) {
            complete(r, Monitored, 1);
            storeLocked(s.slot, r, copyWhole);
            return 0;
        }
        const MacSlots byMac = findByMacLocked(macOf(r));
        if (byMac.monitored.found &&
            enterMonitoredLocked(byMac.monitored.slot, r, origin, copyKeepingPassword)) {
            return 0;
        }
        s = byMac.discovered;
        // As in applyReply: a switch the full list holds is refreshed, and
        // its second copy (broadcast and multicast) is no failure.
        if (!s.found && (countLocked(kDiscovery) >= kListCapacity || s.slot >= kSlots)) {
            message = Message{withCapacity("Add fail, out of %d devices"), kCaptionError,
                              kStyleError};
            result = -1;
        } else {
            complete(r, Discovered, s.found ? 1 : 0);
            storeLocked(s.slot, r, copyWhole);
        }
    }
    show(message);
    return result;
}

void DeviceTable::beginDiscoveryRound() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    round_.clear();
    held_.clear();
    roundOpen_ = true;
}

std::vector<AddressMove> DeviceTable::endDiscoveryRound() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    std::vector<AddressMove> moves;
    if (!roundOpen_) {
        return moves;
    }
    roundOpen_ = false;
    conflicts_ = combineConflicts(conflicts_, round_, true);
    for (auto& [mac, held] : held_) {
        const SlotSearch s = findLocked(mac, SearchKey::Mac, kMonitor);
        if (!s.found || macConflictLocked(mac)) {
            continue;
        }
        DeviceRecord& entry = slots_[static_cast<size_t>(s.slot)];
        const std::vector<std::string> heard = round_.addressesOf(mac);
        if (std::find(heard.begin(), heard.end(), ipOf(entry)) != heard.end()) {
            continue; // it still answers where it was
        }
        moves.push_back({mac, std::string(ipOf(entry)), std::string(ipOf(held.reply))});
        held.store(entry, held.reply);
        refreshRowLocked(s.slot);
    }
    lastRound_ = round_;
    round_.clear();
    held_.clear();
    return moves;
}

bool DeviceTable::heardInRound(std::string_view macText) const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return (roundOpen_ ? round_ : lastRound_).heard(macText);
}

std::vector<std::string> DeviceTable::addressesHeard(std::string_view macText) const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return (roundOpen_ ? round_ : lastRound_).addressesOf(macText);
}

std::vector<AddressConflict> DeviceTable::conflictsLocked() const {
    return roundOpen_ ? combineConflicts(conflicts_, round_, false) : conflicts_;
}

std::optional<AddressConflict> DeviceTable::macConflictLocked(std::string_view macText) const {
    for (AddressConflict& c : conflictsLocked()) {
        if (c.kind == ConflictKind::MacAtTwoAddresses && c.macs.front() == macText) {
            return std::move(c);
        }
    }
    return std::nullopt;
}

std::vector<AddressConflict> DeviceTable::conflicts() const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return conflictsLocked();
}

std::vector<AddressConflict> DeviceTable::conflictsOf(std::string_view macText,
                                                      std::string_view ipText) const {
    std::vector<AddressConflict> out = conflicts();
    std::erase_if(out, [&](const AddressConflict& c) { return !concerns(c, macText, ipText); });
    return out;
}

std::optional<AddressConflict> DeviceTable::conflictOf(std::string_view macText) const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return macConflictLocked(macText);
}

bool DeviceTable::markAliveByTrap(std::string_view ipText) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    SlotSearch s = findLocked(ipText, SearchKey::Ip, kMonitor);
    if (!s.found) {
        return false;
    }
    DeviceRecord& rec = slots_[static_cast<size_t>(s.slot)];
    rec.listState = Monitored;
    rec.knownMarker = 1;
    rec.answered = 1;
    rec.missedPolls = 0;
    refreshRowLocked(s.slot);
    return true;
}

// The switch of the row's MAC text, looked up in the Discovery List, has an
// address that more than one row shows.
bool DeviceTable::duplicateAddressLocked(int row) const {
    SlotSearch d = findLocked(rows_.cellText(row, Field::MacAddress), SearchKey::Mac, kDiscovery);
    if (!d.found) {
        return false;
    }
    const std::u16string ip = cellTextOf(slots_[static_cast<size_t>(d.slot)], Field::IpAddress);
    int shown = 0;
    for (int r = 0; r < rows_.count(); ++r) {
        shown += rows_.cell(r, Field::IpAddress) == ip ? 1 : 0;
    }
    return shown >= 2;
}

// The record keeps its slot and every field but the list state.
MaybeMessage DeviceTable::moveToList(int slot, MoveRule rule) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (!validRow(slot)) {
        return {};
    }
    DeviceRecord& rec = slots_[static_cast<size_t>(slot)];
    const bool discovered = rec.listState == Discovered;
    if (rule == MoveRule::IntoMonitorList && !discovered) {
        return {};
    }
    if (discovered && duplicateAddressLocked(slot)) {
        return Message{"Duplicate IP address.", "Add fail", kStyleError};
    }
    if (discovered) {
        if (countLocked(kMonitor) < kListCapacity) {
            rec.listState = Monitored;
        } else if (rule == MoveRule::Toggle) {
            return {};
        }
    } else {
        if (countLocked(kDiscovery) >= kListCapacity) {
            return {};
        }
        rec.listState = Discovered;
    }
    rows_.setIcon(slot, rec.listState);
    return {};
}

TableMessage monitorListFull() {
    return {withCapacity("Maximum of %d monitor\ndevices reached."), kCaptionError, kStyleError};
}

MaybeMessage DeviceTable::checkRoomToAdd() const {
    if (countMonitored() >= kListCapacity) {
        return monitorListFull();
    }
    return {};
}

MaybeMessage DeviceTable::addByAddress(const DeviceRecord& added) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    const int n = rows_.count();
    if (countLocked(kMonitor) >= kListCapacity || n >= kSlots) {
        return monitorListFull();
    }
    if (findLocked(ipOf(added), SearchKey::Ip, kMonitor).found ||
        findLocked(ipOf(added), SearchKey::Ip, kDiscovery).found) {
        return Message{"Duplicate IP address in Monitor \n List or Discovery List.", kCaptionError,
                       kStyleError};
    }
    slots_[static_cast<size_t>(n)] = added;
    refreshRowLocked(n);
    return {};
}

// Zeroes the doomed slots, moves the others up in their order and deletes
// the same rows, so that slot i stays row i.
void DeviceTable::removeSlotsLocked(const std::vector<bool>& doomed) {
    const size_t n = static_cast<size_t>(rows_.count());
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!doomed[i]) {
            slots_[kept++] = slots_[i];
        }
    }
    for (size_t i = kept; i < n; ++i) {
        slots_[i] = zeroRecord();
    }
    rows_.removeRows(doomed);
    indexStale_ = true;
}

// Exactly the given slots go. Looking the records up again by their texts
// would, with two rows of the same address, zero another record.
void DeviceTable::removeSlots(const std::vector<int>& slots) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    std::vector<bool> doomed(static_cast<size_t>(rows_.count()), false);
    bool any = false;
    for (int k : slots) {
        if (validRow(k)) {
            doomed[static_cast<size_t>(k)] = true;
            any = true;
        }
    }
    if (!any) {
        return;
    }
    removeSlotsLocked(doomed);
    for (int r = 0; r < rows_.count(); ++r) {
        rows_.setRed(r, slots_[static_cast<size_t>(r)].mark == kRedMark);
    }
}

void DeviceTable::clearDiscovered() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    std::vector<bool> doomed(static_cast<size_t>(rows_.count()), false);
    for (size_t i = 0; i < doomed.size(); ++i) {
        doomed[i] = slots_[i].listState == Discovered;
    }
    removeSlotsLocked(doomed);
    repliesDropped_ = 0;
}

std::optional<int> DeviceTable::slotOfLocked(const SwitchId& id) const {
    const bool monitored = id.list == CurrentList::Monitor;
    SlotSearch s{};
    if (!id.mac.empty()) {
        s = findLocked(id.mac, SearchKey::Mac, monitored ? kMonitor : kDiscovery);
    } else if (monitored) {
        s = findLocked(id.ip, SearchKey::Ip, kMonitor);
        // Only a switch still without MAC text is named by its address.
        if (s.found && !macEmpty(slots_[static_cast<size_t>(s.slot)])) {
            s.found = false;
        }
    }
    return s.found ? std::optional<int>(s.slot) : std::nullopt;
}

std::optional<int> DeviceTable::slotOf(const SwitchId& id) const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return slotOfLocked(id);
}

std::optional<DeviceRecord> DeviceTable::recordOf(const SwitchId& id) const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    const std::optional<int> k = slotOfLocked(id);
    return k ? std::optional<DeviceRecord>(slots_[static_cast<size_t>(*k)]) : std::nullopt;
}

SwitchId DeviceTable::idOf(int slot) const {
    const DeviceRecord rec = record(slot);
    return SwitchId{std::string(macOf(rec)), std::string(ipOf(rec)),
                    rec.listState == Discovered ? CurrentList::Discovery : CurrentList::Monitor};
}

std::optional<SwitchId> DeviceTable::findTarget(std::string_view key, bool isIp) const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    std::optional<int> found;
    for (int r = 0; r < rows_.count(); ++r) {
        const DeviceRecord& rec = slots_[static_cast<size_t>(r)];
        if ((isIp ? ipOf(rec) : macOf(rec)) != key) {
            continue;
        }
        if (rec.listState != Discovered) {
            found = r;
            break;
        }
        if (!found) {
            found = r;
        }
    }
    return found ? std::optional<SwitchId>(idOf(*found)) : std::nullopt;
}

void DeviceTable::show(const Pending& message) const {
    if (message) {
        op_.showMessageBox(message->text, message->caption, message->style);
    }
}

// The caller may change any record in place.
DeviceTable::Access::Access(DeviceTable& table) : t_(table), guard_(table.lock_) {
    t_.indexStale_ = true;
}

DeviceRecord& DeviceTable::Access::slot(int i) {
    return t_.slots_.at(static_cast<size_t>(i));
}

int DeviceTable::Access::rowCount() const {
    return t_.rows_.count();
}

SlotSearch DeviceTable::Access::findMonitoredByIp(std::string_view ipText) const {
    return t_.findLocked(ipText, SearchKey::Ip, kMonitor);
}

SlotSearch DeviceTable::Access::findMonitoredByMac(std::string_view macText) const {
    return t_.findLocked(macText, SearchKey::Mac, kMonitor);
}

SlotSearch DeviceTable::Access::findDiscoveredByMac(std::string_view macText) const {
    return t_.findLocked(macText, SearchKey::Mac, kDiscovery);
}

int DeviceTable::Access::countMonitored() const {
    return t_.countLocked(kMonitor);
}

void DeviceTable::Access::refreshRow(int k) {
    t_.refreshRowLocked(k);
}

} // namespace corvane
