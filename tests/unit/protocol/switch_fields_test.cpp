#include "protocol/switch_fields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace corvane;

namespace {

struct Today {
    Field field;
    FieldColumn mode0;
    FieldColumn mode1;
    const char* key;
};

// The columns and keys every field has had: operators know the titles, and
// scripts read corvane-cli's JSON and CSV by these keys.
const Today kToday[] = {
        {Field::Monitor, {u"Monitor", 50}, {u"Monitor", 50}, "Monitor"},
        {Field::IpAddress, {u"IP Address", 100}, {u"IP Address", 100}, "IP Address"},
        {Field::MacAddress, {u"MAC Address", 100}, {u"MAC Address", 100}, "MAC Address"},
        {Field::ProtocolVersion,
         {u"Protocol Version", 100},
         {u"Protocol Version", 100},
         "Protocol Version"},
        {Field::ProductName, {u"Product Name", 100}, {u"Product Name", 100}, "Product Name"},
        {Field::SystemName, {u"System Name", 100}, {u"System Name", 100}, "System Name"},
        {Field::Dhcp, {u"DHCP", 100}, {u"DHCP", 100}, "DHCP"},
        {Field::Location, {u"Location", 100}, {}, "Location"},
        {Field::TrapIp, {u"Trap IP", 100}, {u"Trap IP", 100}, "Trap IP"},
        {Field::SubnetMask, {u"Subnet Mask", 100}, {u"Subnet Mask", 100}, "Subnet Mask"},
        {Field::Gateway, {u"Gateway", 100}, {u"Gateway", 100}, "Gateway"},
        {Field::GroupInterval,
         {u"Group Interval", 130},
         {u"Group Interval", 130},
         "Group Interval"},
        {Field::FirmwareVersion, {u"Firmware version", 100}, {}, "Firmware version"},
        {Field::Lldp, {u"LLDP", 100}, {u"LLDP", 100}, "LLDP"},
        {Field::Snmp, {u"SNMP", 100}, {u"SNMP", 100}, "SNMP"},
};

std::u16string titleOf(const FieldColumn& c) {
    return c.title ? c.title : u"(none)";
}

std::string readDissector() {
    const char* source = std::getenv("CORVANE_SOURCE_DIR");
    if (!source) {
        return {};
    }
    std::ifstream in(std::string(source) + "/tools/dissector/corvane.lua");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The text of a Lua table constructor "local <name> = {...}", up to the
// brace that closes it.
std::string luaTable(const std::string& lua, const std::string& name) {
    const size_t start = lua.find("local " + name + " = {");
    if (start == std::string::npos) {
        return {};
    }
    int depth = 0;
    for (size_t i = lua.find('{', start); i < lua.size(); ++i) {
        depth += lua[i] == '{' ? 1 : lua[i] == '}' ? -1 : 0;
        if (depth == 0) {
            return lua.substr(start, i + 1 - start);
        }
    }
    return {};
}

} // namespace

TEST(SwitchFields, TodaysFieldsKeepTheirColumnsKeysAndOrder) {
    std::vector<Field> order;
    for (const SwitchField& f : switchFields()) {
        order.push_back(f.field);
    }
    size_t at = 0;
    for (const Today& t : kToday) {
        SCOPED_TRACE(t.key);
        const SwitchField& f = switchField(t.field);
        for (const auto& [mine, expected] :
             {std::pair{f.columns[0], t.mode0}, std::pair{f.columns[1], t.mode1}}) {
            EXPECT_EQ(titleOf(mine), titleOf(expected));
            EXPECT_EQ(mine.width, expected.width);
        }
        EXPECT_STREQ(f.key, t.key);
        // A field added later may stand between them, but none moves.
        const size_t next = std::find(order.begin() + at, order.end(), t.field) - order.begin();
        EXPECT_LT(next, order.size()) << "out of its order";
        at = next;
    }
}

// Checked here rather than at compile time: a sanitizer build does not take
// the address of a function template as a constant.
TEST(SwitchFields, AFieldWithAColumnSaysWhatItsCellShows) {
    for (const SwitchField& f : switchFields()) {
        for (const FieldColumn& c : f.columns) {
            EXPECT_TRUE(c.title == nullptr || f.cell != nullptr) << f.key;
        }
    }
}

TEST(SwitchFields, AFleetKeyIsSentHeldInTheFilesOrBoth) {
    for (const SwitchField& f : switchFields()) {
        const bool used = f.setKind != SetKind::None || f.fleetValue != nullptr;
        EXPECT_EQ(f.fleetKey != nullptr, used) << f.key;
    }
}

TEST(SwitchFields, EveryTlvTypeFindsItsFieldAndNoOther) {
    for (const SwitchField& f : switchFields()) {
        if (f.tlvType != tlv::None) {
            ASSERT_NE(fieldOfTlv(f.tlvType), nullptr) << f.tlvType;
            EXPECT_EQ(fieldOfTlv(f.tlvType)->field, f.field) << f.tlvType;
        }
        EXPECT_EQ(&switchField(f.field), &f);
    }
    for (uint16_t type : {0, 12, 23, 128, 130, 255, 256, 0xFFFF}) {
        EXPECT_EQ(fieldOfTlv(type), nullptr) << type;
    }
    // DHCP is the one type whose size follows the interface version.
    EXPECT_EQ(tlvStepOf(switchField(Field::Dhcp), 1), 5u);
    EXPECT_EQ(tlvStepOf(switchField(Field::Dhcp), 2), 6u);
    EXPECT_EQ(tlvStepOf(switchField(Field::SystemName), 1), 0u);
}

// The dissector names exactly the fields the table says it names, under the
// table's names, and warns about a length field exactly where the decoder
// steps by a fixed size whatever the interface version.
TEST(SwitchFields, DissectorNamesWhatTheTableSays) {
    const std::string lua = readDissector();
    ASSERT_FALSE(lua.empty()) << "tools/dissector/corvane.lua under CORVANE_SOURCE_DIR";

    std::map<int, std::string> named;
    const std::string types = luaTable(lua, "tlv_types");
    const std::regex entry(R"re(\{(\d+), "[^"]*", "(\w+)", "\w+"\})re");
    for (auto it = std::sregex_iterator(types.begin(), types.end(), entry);
         it != std::sregex_iterator(); ++it) {
        named[std::stoi((*it)[1])] = (*it)[2];
    }
    std::map<int, int> fixed;
    const std::string sizes = luaTable(lua, "fixed_length");
    const std::regex size(R"(\[(\d+)\] = (\d+))");
    for (auto it = std::sregex_iterator(sizes.begin(), sizes.end(), size);
         it != std::sregex_iterator(); ++it) {
        fixed[std::stoi((*it)[1])] = std::stoi((*it)[2]);
    }
    ASSERT_FALSE(named.empty());
    ASSERT_FALSE(fixed.empty());

    std::map<int, std::string> expectedNames;
    std::map<int, int> expectedSizes;
    for (const SwitchField& f : switchFields()) {
        if (f.tlvType == tlv::None || !f.dissectorName) {
            continue;
        }
        expectedNames[f.tlvType] = f.dissectorName;
        if (f.step.size != 0 && f.step.size == f.step.sizeInterfaceV1) {
            expectedSizes[f.tlvType] = f.step.size;
        }
    }
    EXPECT_EQ(named, expectedNames);
    EXPECT_EQ(fixed, expectedSizes);
}
