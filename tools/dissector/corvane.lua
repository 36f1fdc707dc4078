-- Wireshark dissector for the Corvane switch management protocol.
--
--   wireshark -X lua_script:tools/dissector/corvane.lua capture.pcap
--   tshark -X lua_script:tools/dissector/corvane.lua -o corvane.base_port:48710 ...
--
-- A datagram is a 40-byte big-endian header followed by TLVs (type u16,
-- length u16 counting the whole TLV, value); a trap (command 9) carries an
-- address and an event text instead of TLVs. The dissector sits on the UDP
-- ports derived from the base port P of define.ecf: P (broadcast replies),
-- P+1 (unicast replies and traps), P+2 (requests) and P+6 (multicast
-- replies). Passwords and the system key are shown by length only.
--
-- The command table names every code of src/protocol/codec.h (the lab test
-- of this dissector compares the two). The TLV table and its fixed lengths
-- follow the utility's switch-field table, src/protocol/switch_fields.cpp:
-- one line here for each field that has a dissector name there, under that
-- name (the unit test SwitchFields.DissectorNamesWhatTheTableSays compares
-- them).

local corvane = Proto("corvane", "Corvane switch management protocol")

local HEADER_SIZE = 40
local TLV_HEAD = 4
local TRAP = 9

local commands = {
    [1] = "discovery",
    [2] = "discovery reply",
    [3] = "set request (broadcast)",
    [4] = "set reply (broadcast)",
    [5] = "poll",
    [6] = "poll reply",
    [7] = "set request (unicast)",
    [8] = "set reply (unicast)",
    [9] = "trap",
    [10] = "firmware trigger",
    [11] = "firmware trigger reply",
    [12] = "discovery reply (red)",
    [14] = "set request (red)",
    [15] = "set reply (red)",
}

local results = {
    [0] = "OK",
    [1] = "protocol version error",
    [2] = "password error",
    [3] = "command error",
    [4] = "parameters error",
    [5] = "ACL error",
    [6] = "DHCP refresh fail",
}
for code = 7, 15 do
    results[code] = "unknown error"
end

-- kind: how the value is shown. "number" values are u8, u16 or u32 by their
-- length; "address" is one IPv4 address; "secret" shows the length only.
local tlv_types = {
    {1, "product name", "product_name", "text"},
    {2, "system name", "system_name", "name"},
    {3, "location", "location", "name"},
    {4, "IP address", "ip_address", "address"},
    {5, "subnet mask", "subnet_mask", "address"},
    {6, "gateway", "gateway", "address"},
    {7, "trap address", "trap_address", "address"},
    {8, "new password", "new_password", "secret"},
    {9, "password", "password", "secret"},
    {10, "DHCP state", "dhcp_state", "number"},
    {11, "firmware version", "firmware_version", "text"},
    {21, "type-21 value", "type21_value", "raw"},
    {22, "group interval", "group_interval", "number"},
    {24, "LLDP state", "lldp_state", "number"},
    {25, "system key", "system_key", "secret"},
    {26, "SNMP state", "snmp_state", "number"},
    {27, "initial-wait override", "initial_wait", "number"},
    {28, "total-wait override", "total_wait", "number"},
    {129, "capability words", "capabilities", "words"},
}

-- Fixed-size types: the utility's decoder steps over them by this size
-- whatever their length field says, so a different length is worth a warning.
local fixed_length = {[4] = 8, [5] = 8, [6] = 8, [7] = 8, [21] = 6, [24] = 6, [26] = 6, [27] = 8,
                      [28] = 8, [129] = 20}

-- Capability word 0, bit 29: the system name and location are UTF-8; other
-- texts are in the workstation's code page (Windows-1252).
local UTF8_NAMES = 0x20000000

local type_names = {}
for _, t in ipairs(tlv_types) do
    type_names[t[1]] = t[2]
end

local f = {
    version = ProtoField.uint16("corvane.version", "Protocol version"),
    family = ProtoField.uint16("corvane.family", "Product family"),
    switch_mac = ProtoField.ether("corvane.switch_mac", "Switch MAC"),
    interface_version = ProtoField.uint16("corvane.interface_version", "Interface version"),
    command = ProtoField.uint16("corvane.command", "Command", base.DEC, commands),
    result = ProtoField.uint16("corvane.result", "Result word", base.HEX),
    result_code = ProtoField.uint16("corvane.result_code", "Result code", base.DEC, results, 0x000F),
    protocol_id = ProtoField.uint32("corvane.protocol_id", "Protocol identifier", base.HEX),
    sender_mac = ProtoField.ether("corvane.sender_mac", "Sender MAC"),
    sequence = ProtoField.uint16("corvane.sequence", "Set sequence number"),
    reserved = ProtoField.bytes("corvane.reserved", "Reserved"),
    tlv = ProtoField.none("corvane.tlv", "TLV"),
    tlv_type = ProtoField.uint16("corvane.tlv.type", "Type", base.DEC, type_names),
    tlv_length = ProtoField.uint16("corvane.tlv.length", "Length"),
    tlv_value = ProtoField.bytes("corvane.tlv.value", "Value"),
    capability = ProtoField.uint32("corvane.tlv.capability", "Capability word", base.HEX),
    trap_address = ProtoField.ipv4("corvane.trap.address", "Switch address"),
    trap_event = ProtoField.string("corvane.trap.event", "Event"),
}

-- One value field per TLV type: corvane.tlv.<abbrev>, or
-- corvane.tlv.<abbrev>_length for a secret.
local value_fields = {}
local kinds = {}
for _, t in ipairs(tlv_types) do
    local code, name, abbrev, kind = t[1], t[2], t[3], t[4]
    local full = "corvane.tlv." .. abbrev
    local label = name:sub(1, 1):upper() .. name:sub(2)
    local field
    if kind == "text" or kind == "name" then
        field = ProtoField.string(full, label)
    elseif kind == "address" then
        field = ProtoField.ipv4(full, label)
    elseif kind == "secret" then
        field = ProtoField.uint16(full .. "_length", label .. " length")
    elseif kind == "raw" then
        field = ProtoField.bytes(full, label)
    elseif kind == "number" then
        field = ProtoField.uint32(full, label)
    end
    value_fields[code] = field
    kinds[code] = kind
end

local fields = {}
for _, v in pairs(f) do
    fields[#fields + 1] = v
end
for _, v in pairs(value_fields) do
    fields[#fields + 1] = v
end
corvane.fields = fields

local e_short = ProtoExpert.new("corvane.short", "Datagram shorter than the 40-byte header", expert.group.MALFORMED,
                                expert.severity.ERROR)
local e_tlv_broken = ProtoExpert.new("corvane.tlv.broken", "TLV length below 4 or beyond the datagram",
                                     expert.group.MALFORMED, expert.severity.ERROR)
local e_tlv_fixed = ProtoExpert.new("corvane.tlv.fixed_length",
                                    "Length field differs from the type's fixed size (the utility steps by the fixed size)",
                                    expert.group.PROTOCOL, expert.severity.WARN)
local e_foreign = ProtoExpert.new("corvane.foreign", "Protocol identifier differs from the configured one",
                                  expert.group.PROTOCOL, expert.severity.NOTE)
corvane.experts = {e_short, e_tlv_broken, e_tlv_fixed, e_foreign}

corvane.prefs.base_port = Pref.uint("Base port", 48710, "Base port P of define.ecf; the dissector uses P, P+1, P+2 and P+6")
corvane.prefs.protocol_id = Pref.uint("Protocol identifier", 0x4356414e, "Protocol identifier of define.ecf")

-- Windows-1252 to UTF-8 by hand: TvbRange:string() cuts a converted text to
-- the byte count of the original, which loses the tail of any text with
-- characters above 0x7F.
local cp1252_high = {
    [0x80] = 0x20AC, [0x82] = 0x201A, [0x83] = 0x0192, [0x84] = 0x201E, [0x85] = 0x2026, [0x86] = 0x2020,
    [0x87] = 0x2021, [0x88] = 0x02C6, [0x89] = 0x2030, [0x8A] = 0x0160, [0x8B] = 0x2039, [0x8C] = 0x0152,
    [0x8E] = 0x017D, [0x91] = 0x2018, [0x92] = 0x2019, [0x93] = 0x201C, [0x94] = 0x201D, [0x95] = 0x2022,
    [0x96] = 0x2013, [0x97] = 0x2014, [0x98] = 0x02DC, [0x99] = 0x2122, [0x9A] = 0x0161, [0x9B] = 0x203A,
    [0x9C] = 0x0153, [0x9E] = 0x017E, [0x9F] = 0x0178,
}

local function utf8_char(cp)
    if cp < 0x80 then
        return string.char(cp)
    elseif cp < 0x800 then
        return string.char(0xC0 + math.floor(cp / 0x40), 0x80 + cp % 0x40)
    end
    return string.char(0xE0 + math.floor(cp / 0x1000), 0x80 + math.floor(cp / 0x40) % 0x40, 0x80 + cp % 0x40)
end

-- The text of a range up to its first zero byte (or its end).
local function code_page_text(range)
    local out = {}
    for i = 0, range:len() - 1 do
        local b = range:range(i, 1):uint()
        if b == 0 then
            break
        end
        -- Unassigned code points become "?", as the utility's conversion does.
        out[#out + 1] = utf8_char(b < 0x80 and b or (b < 0xA0 and (cp1252_high[b] or 0x3F) or b))
    end
    return table.concat(out)
end

local function field_text(code, range, utf8_names)
    if kinds[code] == "name" and utf8_names then
        return range:string(ENC_UTF_8)
    end
    return code_page_text(range)
end

local function add_value(tree, code, value, length, utf8_names)
    local kind = kinds[code]
    local field = value_fields[code]
    if kind == "secret" then
        return tree:add(field, value, length), length .. " bytes"
    elseif kind == "text" or kind == "name" then
        local text = length > 0 and field_text(code, value, utf8_names) or ""
        return tree:add(field, value, text), '"' .. text .. '"'
    elseif kind == "address" and length >= 4 then
        local item = tree:add(field, value:range(0, 4))
        return item, tostring(value:range(0, 4):ipv4())
    elseif kind == "number" and (length == 1 or length == 2 or length == 4) then
        local n = value:uint()
        return tree:add(field, value, n), tostring(n)
    elseif kind == "words" then
        local shown = {}
        for at = 0, length - 4, 4 do
            tree:add(f.capability, value:range(at, 4))
            shown[#shown + 1] = string.format("0x%08x", value:range(at, 4):uint())
        end
        return nil, table.concat(shown, " ")
    elseif kind == "raw" then
        return tree:add(field, value), tostring(value:bytes())
    end
    if length > 0 then
        tree:add(f.tlv_value, value)
        return nil, tostring(value:bytes())
    end
    return nil, "(no value)"
end

-- Capability word 0 decides how names are decoded, and it comes last; look
-- for it before the names are shown.
local function has_utf8_names(tvb)
    local at = HEADER_SIZE
    while at + TLV_HEAD <= tvb:len() do
        local code, length = tvb(at, 2):uint(), tvb(at + 2, 2):uint()
        if length < TLV_HEAD or at + length > tvb:len() then
            return false
        end
        if code == 129 and length >= 8 then
            return bit.band(tvb(at + 4, 4):uint(), UTF8_NAMES) ~= 0
        end
        at = at + length
    end
    return false
end

local function dissect_tlvs(tvb, pinfo, tree)
    local utf8_names = has_utf8_names(tvb)
    local at = HEADER_SIZE
    while at < tvb:len() do
        if at + TLV_HEAD > tvb:len() then
            tree:add_proto_expert_info(e_tlv_broken)
            return
        end
        local code, length = tvb(at, 2):uint(), tvb(at + 2, 2):uint()
        local name = type_names[code] or "unknown"
        if length < TLV_HEAD or at + length > tvb:len() then
            local bad = tree:add(f.tlv, tvb(at))
            bad:set_text(string.format("%s (%d): broken length %d", name, code, length))
            bad:add_proto_expert_info(e_tlv_broken)
            return
        end
        local sub = tree:add(f.tlv, tvb(at, length))
        sub:add(f.tlv_type, tvb(at, 2))
        local len_item = sub:add(f.tlv_length, tvb(at + 2, 2))
        if fixed_length[code] and fixed_length[code] ~= length then
            len_item:add_proto_expert_info(e_tlv_fixed)
        end
        local value_len = length - TLV_HEAD
        local value = value_len > 0 and tvb(at + TLV_HEAD, value_len) or tvb(at + 2, 0)
        local _, shown = add_value(sub, code, value, value_len, utf8_names)
        sub:set_text(string.format("%s (%d): %s", name, code, shown))
        at = at + length
    end
end

local function dissect_trap(tvb, tree)
    if tvb:len() < HEADER_SIZE + 4 then
        tree:add_proto_expert_info(e_short)
        return
    end
    local body = tree:add(corvane, tvb(HEADER_SIZE), "Trap body")
    body:add(f.trap_address, tvb(HEADER_SIZE, 4))
    local rest = tvb:len() - HEADER_SIZE - 4
    if rest > 0 then
        local range = tvb(HEADER_SIZE + 4, rest)
        -- The text ends at its first zero byte or at the end of the datagram.
        body:add(f.trap_event, range, code_page_text(range))
    end
end

local function dissect_header(tvb, tree)
    tree:add(f.version, tvb(0, 2))
    tree:add(f.family, tvb(2, 2))
    tree:add(f.switch_mac, tvb(4, 6))
    tree:add(f.interface_version, tvb(10, 2))
    tree:add(f.command, tvb(12, 2))
    tree:add(f.result, tvb(14, 2))
    tree:add(f.result_code, tvb(14, 2))
    local id = tree:add(f.protocol_id, tvb(16, 4))
    if tvb(16, 4):uint() ~= corvane.prefs.protocol_id then
        id:add_proto_expert_info(e_foreign)
    end
    tree:add(f.sender_mac, tvb(20, 6))
    tree:add(f.sequence, tvb(26, 2))
    tree:add(f.reserved, tvb(28, 12))
end

function corvane.dissector(tvb, pinfo, root)
    pinfo.cols.protocol = "CORVANE"
    local tree = root:add(corvane, tvb())
    if tvb:len() < HEADER_SIZE then
        tree:add_proto_expert_info(e_short)
        pinfo.cols.info = "Short datagram"
        return tvb:len()
    end
    dissect_header(tvb, tree)
    local command = tvb(12, 2):uint()
    local code = bit.band(tvb(14, 2):uint(), 0x0F)
    local info = commands[command] or string.format("command %d", command)
    if code ~= 0 then
        info = info .. ", " .. results[code]
    end
    pinfo.cols.info = string.format("%s, seq %d", info, tvb(26, 2):uint())
    if command == TRAP then
        dissect_trap(tvb, tree)
    else
        dissect_tlvs(tvb, pinfo, tree)
    end
    return tvb:len()
end

local registered = nil

local function register_ports()
    local udp = DissectorTable.get("udp.port")
    if registered then
        for _, port in ipairs(registered) do
            udp:remove(port, corvane)
        end
    end
    local p = corvane.prefs.base_port
    -- The sums wrap at 16 bits, as the utility's do.
    registered = {p % 65536, (p + 1) % 65536, (p + 2) % 65536, (p + 6) % 65536}
    for _, port in ipairs(registered) do
        udp:add(port, corvane)
    end
end

function corvane.prefs_changed()
    register_ports()
end

register_ports()
