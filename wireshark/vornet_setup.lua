-- Wireshark dissector for the Vornet setup protocol (UDP port 777, magic 7E FF E1 88).
--
--   wireshark -X lua_script:vornet_setup.lua capture.pcap
--   tshark -X lua_script:vornet_setup.lua -2 -r capture.pcap -Y vornet
--
-- (-2: tshark's second pass shows on each request the replies that follow it.)
-- or copy this file into a Wireshark plugin folder (Help > About > Folders). The wire format is
-- docs/protocol.md; the 508-byte record is docs/config.md. TFTP needs nothing from us:
-- Wireshark's own dissector follows the firmware transfer.

local vornet = Proto("vornet", "Vornet setup protocol")

local MAGIC = "\126\255\225\136" -- 7E FF E1 88
local HEADER_LEN = 12

-- Record layout: one line per field of the 508-byte Configuration, in record order, as
-- config/ConfigFields.cpp lists it (name, offset, size, kind). tests/wireshark fails when the
-- two differ and prints the lines to paste here.
-- BEGIN RECORD LAYOUT
local RECORD = {
    { "protected_info.chksum", 0, 2, "u16" },
    { "protected_info.WAN_node_addr", 2, 6, "mac" },
    { "protected_info.LAN_node_addr", 8, 6, "mac" },
    { "protected_info.user_limit", 14, 2, "u16" },
    { "protected_info.reserved", 16, 16, "bytes" },
    { "sys.device_alias", 32, 20, "text" },
    { "sys.user_password", 52, 6, "password" },
    { "sys.admin_password", 58, 8, "password" },
    { "lan_port.port_type", 66, 1, "u8" },
    { "lan_port.ip_addr", 67, 4, "ipv4" },
    { "lan_port.net_mask", 71, 4, "ipv4" },
    { "wan_port.port_type", 75, 1, "u8" },
    { "wan_port.ip_addr", 76, 4, "ipv4" },
    { "wan_port.net_mask", 80, 4, "ipv4" },
    { "dhcp_opt.DHCP_server_enable", 84, 2, "u16" },
    { "dhcp_opt.DHCP_start_addr", 86, 4, "ipv4" },
    { "dhcp_opt.DHCP_end_addr", 90, 4, "ipv4" },
    { "dhcp_opt.DHCP_client_enable", 94, 2, "u16" },
    { "DefaultGateWay", 96, 4, "ipv4" },
    { "DomainNameSrv", 100, 4, "ipv4" },
    { "DomainNameSrv2", 104, 4, "ipv4" },
    { "domain_name", 108, 36, "text" },
    { "filter[0].filtertype", 144, 1, "u8" },
    { "filter[0].fwdOrflt", 145, 1, "u8" },
    { "filter[0].filterStr", 146, 6, "bytes" },
    { "filter[0].numbers", 152, 2, "u16" },
    { "filter[1].filtertype", 154, 1, "u8" },
    { "filter[1].fwdOrflt", 155, 1, "u8" },
    { "filter[1].filterStr", 156, 6, "bytes" },
    { "filter[1].numbers", 162, 2, "u16" },
    { "filter[2].filtertype", 164, 1, "u8" },
    { "filter[2].fwdOrflt", 165, 1, "u8" },
    { "filter[2].filterStr", 166, 6, "bytes" },
    { "filter[2].numbers", 172, 2, "u16" },
    { "filter[3].filtertype", 174, 1, "u8" },
    { "filter[3].fwdOrflt", 175, 1, "u8" },
    { "filter[3].filterStr", 176, 6, "bytes" },
    { "filter[3].numbers", 182, 2, "u16" },
    { "filter[4].filtertype", 184, 1, "u8" },
    { "filter[4].fwdOrflt", 185, 1, "u8" },
    { "filter[4].filterStr", 186, 6, "bytes" },
    { "filter[4].numbers", 192, 2, "u16" },
    { "filter[5].filtertype", 194, 1, "u8" },
    { "filter[5].fwdOrflt", 195, 1, "u8" },
    { "filter[5].filterStr", 196, 6, "bytes" },
    { "filter[5].numbers", 202, 2, "u16" },
    { "PPPoE_Account.username", 204, 52, "text" },
    { "PPPoE_Account.password", 256, 36, "password" },
    { "PPPoE_idle_time", 292, 2, "u16" },
    { "mgmt_flag", 294, 2, "u16" },
    { "VirtualServers[0].port_virtual", 296, 2, "u16" },
    { "VirtualServers[0].portnum", 298, 2, "u16" },
    { "VirtualServers[0].port_server", 300, 2, "u16" },
    { "VirtualServers[0].ipaddr_server", 302, 4, "ipv4" },
    { "VirtualServers[0].type", 306, 2, "u16" },
    { "VirtualServers[1].port_virtual", 308, 2, "u16" },
    { "VirtualServers[1].portnum", 310, 2, "u16" },
    { "VirtualServers[1].port_server", 312, 2, "u16" },
    { "VirtualServers[1].ipaddr_server", 314, 4, "ipv4" },
    { "VirtualServers[1].type", 318, 2, "u16" },
    { "VirtualServers[2].port_virtual", 320, 2, "u16" },
    { "VirtualServers[2].portnum", 322, 2, "u16" },
    { "VirtualServers[2].port_server", 324, 2, "u16" },
    { "VirtualServers[2].ipaddr_server", 326, 4, "ipv4" },
    { "VirtualServers[2].type", 330, 2, "u16" },
    { "VirtualServers[3].port_virtual", 332, 2, "u16" },
    { "VirtualServers[3].portnum", 334, 2, "u16" },
    { "VirtualServers[3].port_server", 336, 2, "u16" },
    { "VirtualServers[3].ipaddr_server", 338, 4, "ipv4" },
    { "VirtualServers[3].type", 342, 2, "u16" },
    { "VirtualServers[4].port_virtual", 344, 2, "u16" },
    { "VirtualServers[4].portnum", 346, 2, "u16" },
    { "VirtualServers[4].port_server", 348, 2, "u16" },
    { "VirtualServers[4].ipaddr_server", 350, 4, "ipv4" },
    { "VirtualServers[4].type", 354, 2, "u16" },
    { "VirtualServers[5].port_virtual", 356, 2, "u16" },
    { "VirtualServers[5].portnum", 358, 2, "u16" },
    { "VirtualServers[5].port_server", 360, 2, "u16" },
    { "VirtualServers[5].ipaddr_server", 362, 4, "ipv4" },
    { "VirtualServers[5].type", 366, 2, "u16" },
    { "VirtualServers[6].port_virtual", 368, 2, "u16" },
    { "VirtualServers[6].portnum", 370, 2, "u16" },
    { "VirtualServers[6].port_server", 372, 2, "u16" },
    { "VirtualServers[6].ipaddr_server", 374, 4, "ipv4" },
    { "VirtualServers[6].type", 378, 2, "u16" },
    { "VirtualServers[7].port_virtual", 380, 2, "u16" },
    { "VirtualServers[7].portnum", 382, 2, "u16" },
    { "VirtualServers[7].port_server", 384, 2, "u16" },
    { "VirtualServers[7].ipaddr_server", 386, 4, "ipv4" },
    { "VirtualServers[7].type", 390, 2, "u16" },
    { "VirtualServers[8].port_virtual", 392, 2, "u16" },
    { "VirtualServers[8].portnum", 394, 2, "u16" },
    { "VirtualServers[8].port_server", 396, 2, "u16" },
    { "VirtualServers[8].ipaddr_server", 398, 4, "ipv4" },
    { "VirtualServers[8].type", 402, 2, "u16" },
    { "VirtualServers[9].port_virtual", 404, 2, "u16" },
    { "VirtualServers[9].portnum", 406, 2, "u16" },
    { "VirtualServers[9].port_server", 408, 2, "u16" },
    { "VirtualServers[9].ipaddr_server", 410, 4, "ipv4" },
    { "VirtualServers[9].type", 414, 2, "u16" },
    { "VirtualServers[10].port_virtual", 416, 2, "u16" },
    { "VirtualServers[10].portnum", 418, 2, "u16" },
    { "VirtualServers[10].port_server", 420, 2, "u16" },
    { "VirtualServers[10].ipaddr_server", 422, 4, "ipv4" },
    { "VirtualServers[10].type", 426, 2, "u16" },
    { "VirtualServers[11].port_virtual", 428, 2, "u16" },
    { "VirtualServers[11].portnum", 430, 2, "u16" },
    { "VirtualServers[11].port_server", 432, 2, "u16" },
    { "VirtualServers[11].ipaddr_server", 434, 4, "ipv4" },
    { "VirtualServers[11].type", 438, 2, "u16" },
    { "Telnet_Port", 440, 2, "u16" },
    { "staticRoute[0].routeIP", 442, 4, "ipv4" },
    { "staticRoute[0].routeMask", 446, 4, "ipv4" },
    { "staticRoute[0].routeGetWay", 450, 4, "ipv4" },
    { "staticRoute[1].routeIP", 454, 4, "ipv4" },
    { "staticRoute[1].routeMask", 458, 4, "ipv4" },
    { "staticRoute[1].routeGetWay", 462, 4, "ipv4" },
    { "ServiceName", 466, 32, "text" },
    { "dmzHost.HostIP", 498, 4, "ipv4" },
    { "WINSserver", 502, 4, "ipv4" },
    { "NBnodeType", 506, 1, "u8" },
    { "filler", 507, 1, "bytes" },
}
-- END RECORD LAYOUT

local COMMANDS = {
    [1] = { name = "CMD_DISCOVER", label = "Discover", request = 12, reply = 98 },
    [2] = { name = "CMD_GET_CONFIG", label = "Get config", request = 12, reply = 520 },
    [3] = { name = "CMD_SET_CONFIG", label = "Set config", request = 520, reply = 12 },
    [6] = { name = "CMD_USER_LIST", label = "User list", request = 16, reply = 16 },
    -- Code 8 has no sender and no name; the PC counts its reply all the same.
    [8] = { name = "code 8", label = "Code 8", request = 12, reply = 12 },
    [9] = { name = "CMD_FACTORY_RESET", label = "Factory reset", request = 12, reply = 12 },
    [10] = { name = "CMD_FW_UPGRADE", label = "FW upgrade", request = 18, reply = 12 },
    [11] = { name = "CMD_FW_STATUS", label = "FW status", request = 12, reply = 14 },
    [12] = { name = "CMD_SESSION_LIST", label = "Session list", request = 16, reply = 20 },
}

local command_names = {}
for code, c in pairs(COMMANDS) do command_names[code] = c.name end

-- The status word of CMD_FW_STATUS: TFTP error codes 1 to 8 and the gateway's own codes.
local FW_STATUS = {
    [0] = "No status yet",
    [1] = "File not found",
    [2] = "Access violation",
    [3] = "Disk full or allocation exceeded",
    [4] = "Illegal TFTP operation",
    [5] = "Unknown transfer ID",
    [6] = "File already exists",
    [7] = "No such user",
    [8] = "Invalid option",
    [129] = "Upgrading already",
    [130] = "Memory not enough",
    [131] = "File transfer timeout",
    [132] = "Can NOT open TFTP port",
    [133] = "Can NOT issue rcv tftp pkt",
    [134] = "Can NOT snd tftp ack pkt",
    [135] = "Bad firmware file format",
    [136] = "UDP fatal error",
    [137] = "UDP error: rcv tftp pkt",
    [138] = "TFTP error: Illegal TFTP operation",
    [139] = "TFTP error pkt",
    [144] = "File transfer completed",
    [145] = "Please wait 1 minute for saving new firmware",
    [146] = "Programming... Done",
    [147] = "Programming is processing",
    [148] = "Bad Image Format",
    [149] = "Missing NDX structure of Unzipper",
    [150] = "Bad Product ID",
    [151] = "Error Checksum",
}
local FW_DONE = 146

local USER_RECORD_LEN = 90
local USER_MAX_COUNT = 16
local SESSION_ENTRY_LEN = 17
local SESSION_MAX_COUNT = 80

vornet.prefs.show_passwords =
    Pref.bool("Show passwords", false, "Show the record's passwords in the clear instead of one '*' per character")

-- Header ----------------------------------------------------------------------------------

local f = {}
-- The magic as the bytes on the wire (7E FF E1 88 reads 0x7effe188), as the bytes pane shows
-- it; the PC reads the same bytes as the little-endian number 0x88E1FF7E.
f.magic = ProtoField.uint32("vornet.magic", "Magic", base.HEX, nil, nil,
    "7E FF E1 88, in the order of the wire")
f.target = ProtoField.ether("vornet.target", "Target")
f.cmd = ProtoField.uint8("vornet.cmd", "Command", base.DEC, command_names, 0x7F)
f.reply = ProtoField.bool("vornet.reply", "Reply", 8, nil, 0x80)
f.reserved = ProtoField.uint8("vornet.reserved", "Reserved", base.HEX)

-- Discovery reply: device_info --------------------------------------------------------------

f.device_name = ProtoField.string("vornet.device.name", "Device name")
f.device_mac = ProtoField.ether("vornet.device.mac", "LAN MAC")
f.device_ip = ProtoField.ipv4("vornet.device.ip", "IP address")
f.device_fw = ProtoField.string("vornet.device.fw", "Firmware")
f.device_fw_major = ProtoField.uint8("vornet.device.fw_major", "Firmware major")
f.device_fw_minor = ProtoField.uint8("vornet.device.fw_minor", "Firmware minor")

-- User list ---------------------------------------------------------------------------------

f.user_index = ProtoField.uint16("vornet.user.index", "First index")
f.user_count = ProtoField.int16("vornet.user.count", "Count")
f.user_clock = ProtoField.uint32("vornet.user.lease_clock", "Lease clock (s)")
f.user_flags = ProtoField.uint16("vornet.user.flags", "Lease state", base.HEX)
f.user_flag_static = ProtoField.bool("vornet.user.flags.static", "Static", 16, nil, 0x0001)
f.user_flag_leased = ProtoField.bool("vornet.user.flags.leased", "Leased", 16, nil, 0x0004)
f.user_flag_released = ProtoField.bool("vornet.user.flags.released", "Released", 16, nil, 0x0008)
f.user_flag_renewing = ProtoField.bool("vornet.user.flags.renewing", "Renewing", 16, nil, 0x2000)
f.user_flag_requesting = ProtoField.bool("vornet.user.flags.requesting", "Requesting", 16, nil, 0x4000)
f.user_ip = ProtoField.ipv4("vornet.user.ip", "IP address")
f.user_lease_end = ProtoField.uint32("vornet.user.lease_end", "Lease end (s)")
f.user_name_len = ProtoField.int16("vornet.user.name_len", "Host-name length")
f.user_name = ProtoField.string("vornet.user.name", "Host name")
f.user_valid = ProtoField.uint8("vornet.user.valid", "Valid")
f.user_mac = ProtoField.ether("vornet.user.mac", "MAC address")

-- Session list ------------------------------------------------------------------------------

local session_kinds = { [0] = "UDP", [1] = "TCP" }
f.session_kind = ProtoField.uint8("vornet.session.kind", "Kind", base.DEC, session_kinds)
f.session_l = ProtoField.uint8("vornet.session.l", "L")
f.session_total = ProtoField.uint16("vornet.session.total", "Total sessions")
f.session_count = ProtoField.uint16("vornet.session.count", "Entries")
f.session_client_ip = ProtoField.ipv4("vornet.session.client_ip", "Client IP")
f.session_client_port = ProtoField.uint16("vornet.session.client_port", "Client port")
f.session_fake_port = ProtoField.uint16("vornet.session.fake_port", "Substituted port")
f.session_remote_ip = ProtoField.ipv4("vornet.session.remote_ip", "Remote IP")
f.session_remote_port = ProtoField.uint16("vornet.session.remote_port", "Remote port")
f.session_idle = ProtoField.uint16("vornet.session.idle", "Idle time")

-- Firmware ----------------------------------------------------------------------------------

f.upgrade_pc_ip = ProtoField.ipv4("vornet.upgrade.pc_ip", "TFTP server (PC)")
f.upgrade_path_len = ProtoField.uint16("vornet.upgrade.path_len", "Path length")
f.upgrade_file = ProtoField.string("vornet.upgrade.file", "File")
f.fw_status = ProtoField.uint16("vornet.fw.status", "Status", base.DEC, FW_STATUS)

f.trailer = ProtoField.bytes("vornet.trailer", "Extra bytes")

-- Requests and their replies -----------------------------------------------------------------

f.response_in = ProtoField.framenum("vornet.response_in", "Response in", base.NONE,
    frametype.RESPONSE, nil, "A reply to this request is in this frame")
f.request_in = ProtoField.framenum("vornet.request_in", "Request in", base.NONE, frametype.REQUEST,
    nil, "This is a reply to the request in this frame")
f.time = ProtoField.relative_time("vornet.time", "Time", "Time between the request and this reply")

-- The record: one field per distinct name, table entries sharing theirs ----------------------
-- Filter names are lower case, as Wireshark's are; the display name and the description keep
-- the record's own names, as `vornet config fields` prints them, so a search finds either.

local cfg_fields = {} -- by generic name ("filter.numbers")
local cfg_bits = {
    ["mgmt_flag"] = {
        { "auto_reconnect", "PPPoE auto reconnect", 0x0008 },
        { "static_wan", "Static WAN address", 0x0800 },
        { "dmz", "DMZ host in force", 0x2000 },
        { "static_dns", "Static DNS servers", 0x4000 },
        { "remote_mgmt", "Management from the Internet", 0x8000 },
    },
    ["wan_port.port_type"] = {
        { "pppoe", "PPPoE", 0x80 },
    },
}
local cfg_bit_fields = {}

local function generic_name(name) return (name:gsub("%[%d+%]", "")) end

-- "Record field dhcp_opt.DHCP_end_addr (bytes 90 to 93)", or for a table's entries
-- "Record fields filter[0].numbers to filter[5].numbers (2 bytes each)".
local cfg_entries = {}
for _, e in ipairs(RECORD) do
    local name = generic_name(e[1])
    cfg_entries[name] = cfg_entries[name] or {}
    table.insert(cfg_entries[name], e)
end
local function cfg_description(name)
    local list = cfg_entries[name]
    local first, last = list[1], list[#list]
    if #list == 1 then
        return string.format("Record field %s (bytes %d to %d)", first[1], first[2],
            first[2] + first[3] - 1)
    end
    return string.format("Record fields %s to %s (%d bytes each)", first[1], last[1], first[3])
end

for _, e in ipairs(RECORD) do
    local name, kind = generic_name(e[1]), e[4]
    if not cfg_fields[name] then
        local abbr = "vornet.cfg." .. name:lower()
        local desc = cfg_description(name)
        local field
        if kind == "u8" then
            field = ProtoField.uint8(abbr, name, base.DEC, nil, nil, desc)
        elseif kind == "u16" then
            field = ProtoField.uint16(abbr, name, cfg_bits[name] and base.HEX or base.DEC, nil, nil, desc)
        elseif kind == "ipv4" then
            field = ProtoField.ipv4(abbr, name, desc)
        elseif kind == "mac" then
            field = ProtoField.ether(abbr, name, desc)
        elseif kind == "text" or kind == "password" then
            field = ProtoField.new(name, abbr, ftypes.STRING, nil, base.NONE, nil, desc)
        else
            field = ProtoField.bytes(abbr, name, base.NONE, desc)
        end
        cfg_fields[name] = field
        f["cfg " .. name] = field
        for _, b in ipairs(cfg_bits[name] or {}) do
            local bf = ProtoField.bool(abbr .. "." .. b[1], b[2], e[3] * 8, nil, b[3])
            cfg_bit_fields[#cfg_bit_fields + 1] = { name, bf }
            f["cfg " .. name .. "." .. b[1]] = bf
        end
    end
end

vornet.fields = f

-- Expert infos ------------------------------------------------------------------------------

local ex = {
    short_header = ProtoExpert.new("vornet.short_header", "Shorter than the 12-byte header",
        expert.group.MALFORMED, expert.severity.ERROR),
    short_reply = ProtoExpert.new("vornet.short_reply", "Reply shorter than its fixed part",
        expert.group.MALFORMED, expert.severity.ERROR),
    short_request = ProtoExpert.new("vornet.short_request", "Request shorter than its fixed part",
        expert.group.MALFORMED, expert.severity.WARN),
    past_end = ProtoExpert.new("vornet.past_end", "Records past the datagram's end",
        expert.group.MALFORMED, expert.severity.ERROR),
    bad_count = ProtoExpert.new("vornet.bad_count", "Count out of range", expert.group.MALFORMED,
        expert.severity.ERROR),
    bad_path = ProtoExpert.new("vornet.bad_path", "Upgrade path that gateways ignore",
        expert.group.MALFORMED, expert.severity.WARN),
    unknown_cmd = ProtoExpert.new("vornet.unknown_cmd", "Unknown command code",
        expert.group.PROTOCOL, expert.severity.WARN),
    no_name = ProtoExpert.new("vornet.no_name", "Host-name length outside 0 to 16",
        expert.group.PROTOCOL, expert.severity.NOTE),
    trailer = ProtoExpert.new("vornet.trailer.expert", "Extra bytes after the payload",
        expert.group.PROTOCOL, expert.severity.NOTE),
    fw_failed = ProtoExpert.new("vornet.fw_failed", "Firmware upgrade failed",
        expert.group.RESPONSE_CODE, expert.severity.WARN),
    no_reply = ProtoExpert.new("vornet.no_reply", "No reply before the PC sent the request again",
        expert.group.SEQUENCE, expert.severity.WARN),
}
vornet.experts = { ex.short_header, ex.short_reply, ex.short_request, ex.past_end, ex.bad_count,
    ex.bad_path, ex.unknown_cmd, ex.no_name, ex.trailer, ex.fw_failed, ex.no_reply }

-- Helpers -----------------------------------------------------------------------------------

-- A NUL-padded text field: the characters up to the first NUL, never more than the field.
local function text_of(range)
    local s = range:raw()
    local z = s:find("\0", 1, true)
    if z then s = s:sub(1, z - 1) end
    return s
end

local function masked(range)
    local s = text_of(range)
    if vornet.prefs.show_passwords then return s end
    return string.rep("*", #s)
end

-- The groups a field sits in, outermost first: "filter[2].numbers" -> "filter", "filter[2]".
local function groups_of(name)
    local out = {}
    for part in name:gmatch("([^%.]+)%.") do
        local table_name = part:match("^([^%[]+)%[")
        if table_name then out[#out + 1] = table_name end
        out[#out + 1] = part
    end
    return out
end

-- Subtrees of the record ("lan_port", "filter", "filter[2]") span the fields they hold.
local groups = {}
for _, e in ipairs(RECORD) do
    for _, g in ipairs(groups_of(e[1])) do
        local span = groups[g]
        if not span then
            groups[g] = { first = e[2], last = e[2] + e[3] }
        else
            span.last = e[2] + e[3]
        end
    end
end

-- Adds the record's fields that lie inside the first `avail` bytes from `base`.
local function add_record(tree, tvb, base, avail)
    local subtrees = {}
    for _, e in ipairs(RECORD) do
        local name, off, size, kind = e[1], e[2], e[3], e[4]
        if off + size > avail then break end
        local parent = tree
        for _, g in ipairs(groups_of(name)) do
            if not subtrees[g] then
                local span = groups[g]
                local last = math.min(span.last, avail)
                subtrees[g] = parent:add(vornet, tvb(base + span.first, last - span.first), g)
            end
            parent = subtrees[g]
        end
        local generic = generic_name(name)
        local field, range = cfg_fields[generic], tvb(base + off, size)
        local item
        if kind == "u16" then
            item = parent:add_le(field, range)
        elseif kind == "text" then
            item = parent:add(field, range, text_of(range))
        elseif kind == "password" then
            item = parent:add(field, range, masked(range))
        else
            item = parent:add(field, range)
        end
        for _, b in ipairs(cfg_bit_fields) do
            if b[1] == generic then
                if kind == "u16" then item:add_le(b[2], range) else item:add(b[2], range) end
            end
        end
    end
end

local function record_name(tvb, base)
    return text_of(tvb(base + 32, 20)) .. " " .. tostring(tvb(base + 67, 4):ipv4())
end

-- MAC addresses in the Info column as bytes, whatever name resolution makes of the vendor.
local function mac_text(range)
    local b = range:bytes()
    local parts = {}
    for i = 0, b:len() - 1 do parts[#parts + 1] = string.format("%02x", b:get_index(i)) end
    return table.concat(parts, ":")
end

local function is_broadcast(range) return range:bytes():tohex() == "FFFFFFFFFFFF" end

-- Payloads, by command ----------------------------------------------------------------------
-- Each returns the column text after "<label> request|reply" and the bytes it used.

local payload = {}

payload[1] = function(tvb, tree, is_reply)
    if not is_reply then return "", HEADER_LEN end
    local t = tree:add(vornet, tvb(12, 86), "Device info")
    t:add(f.device_name, tvb(44, 20), text_of(tvb(44, 20)))
    t:add(f.device_mac, tvb(20, 6))
    t:add(f.device_ip, tvb(79, 4))
    local major, minor = tvb(96, 1):uint(), tvb(97, 1):uint()
    local fw = string.format("%d.%02d", major, minor)
    t:add(f.device_fw, tvb(96, 2), fw)
    t:add(f.device_fw_major, tvb(96, 1))
    t:add(f.device_fw_minor, tvb(97, 1))
    add_record(t:add(vornet, tvb(12, 84), "Record head (84 bytes)"), tvb, 12, 84)
    return " " .. record_name(tvb, 12) .. " fw " .. fw, 98
end

local function config_payload(tvb, tree, with_record)
    if not with_record then return "", HEADER_LEN end
    add_record(tree:add(vornet, tvb(12, 508), "Configuration (508 bytes)"), tvb, 12, 508)
    return " " .. record_name(tvb, 12), 520
end
payload[2] = function(tvb, tree, is_reply) return config_payload(tvb, tree, is_reply) end
payload[3] = function(tvb, tree, is_reply) return config_payload(tvb, tree, not is_reply) end

payload[6] = function(tvb, tree, is_reply)
    local index = tvb(12, 2):le_uint()
    tree:add_le(f.user_index, tvb(12, 2))
    if not is_reply then return " index " .. index, 16 end
    local count_item = tree:add_le(f.user_count, tvb(14, 2))
    local count = tvb(14, 2):le_int()
    local text = " index " .. index .. " count " .. count
    if count < 0 or count > USER_MAX_COUNT then
        count_item:add_proto_expert_info(ex.bad_count,
            "Count " .. count .. " outside 0 to 16: the PC drops this page")
        return text, tvb:len()
    end
    local need = 16 + USER_RECORD_LEN * count
    if need > tvb:len() then
        count_item:add_proto_expert_info(ex.past_end, string.format(
            "%d records need %d bytes, the datagram has %d: the PC drops this page",
            count, need, tvb:len()))
        return text .. " [records past the end]", tvb:len()
    end
    for k = 0, count - 1 do
        local r = 16 + USER_RECORD_LEN * k
        local name_len = tvb(r + 44, 2):le_int()
        local name = (name_len > 0 and name_len <= 16) and text_of(tvb(r + 46, name_len)) or ""
        local ut = tree:add(vornet, tvb(r, USER_RECORD_LEN),
            string.format("User %d: %s %s", index + k, name, tostring(tvb(r + 2, 4):le_ipv4())))
        local ft = ut:add_le(f.user_flags, tvb(r, 2))
        for _, bf in ipairs({ f.user_flag_static, f.user_flag_leased, f.user_flag_released,
            f.user_flag_renewing, f.user_flag_requesting }) do
            ft:add_le(bf, tvb(r, 2))
        end
        ut:add_le(f.user_ip, tvb(r + 2, 4))
        ut:add_le(f.user_lease_end, tvb(r + 6, 4))
        local nl = ut:add_le(f.user_name_len, tvb(r + 44, 2))
        if name_len < 0 or name_len > 16 then
            nl:add_proto_expert_info(ex.no_name,
                "Host-name length " .. name_len .. " outside 0 to 16: the PC shows no name")
        end
        ut:add(f.user_name, tvb(r + 46, 16), name)
        ut:add(f.user_valid, tvb(r + 63, 1))
        ut:add(f.user_mac, tvb(r + 84, 6))
    end
    if tvb:len() >= need + 4 then
        tree:add_le(f.user_clock, tvb(need, 4))
        text = text .. " clock " .. tvb(need, 4):le_uint()
        need = need + 4
    end
    return text, need
end

payload[10] = function(tvb, tree, is_reply)
    if is_reply then return "", HEADER_LEN end
    tree:add(f.upgrade_pc_ip, tvb(12, 4))
    local n = tvb(16, 2):le_uint()
    local len_item = tree:add_le(f.upgrade_path_len, tvb(16, 2))
    local text = " " .. tostring(tvb(12, 4):ipv4())
    if n == 0 then
        len_item:add_proto_expert_info(ex.bad_path, "Empty path: gateways ignore this request")
        return text, 18
    end
    if 18 + n > tvb:len() then
        len_item:add_proto_expert_info(ex.bad_path, string.format(
            "Path of %d bytes past the datagram's end (%d bytes): gateways ignore this request",
            n, tvb:len()))
        return text, tvb:len()
    end
    local path = tvb(18, n):raw()
    local item = tree:add(f.upgrade_file, tvb(18, n), text_of(tvb(18, n)))
    if path:find("\0", 1, true) then
        item:add_proto_expert_info(ex.bad_path, "Path holds a NUL byte: gateways ignore this request")
    end
    return text .. " " .. text_of(tvb(18, n)), 18 + n
end

payload[11] = function(tvb, tree, is_reply)
    if not is_reply then return "", HEADER_LEN end
    local status = tvb(12, 2):le_uint()
    local item = tree:add_le(f.fw_status, tvb(12, 2))
    local text = " " .. status
    if status ~= 0 then text = text .. " " .. (FW_STATUS[status] or "unknown code") end
    if status ~= 0 and status ~= FW_DONE then
        item:add_proto_expert_info(ex.fw_failed,
            "Firmware upgrade failed: " .. (FW_STATUS[status] or ("code " .. status)))
    end
    return text, math.min(tvb:len(), 16)
end

payload[12] = function(tvb, tree, is_reply)
    local kind = tvb(12, 1):uint()
    local kind_text = kind ~= 0 and "TCP" or "UDP" -- any non-zero kind counts as TCP
    tree:add(f.session_kind, tvb(12, 1))
    if not is_reply then return " " .. kind_text, 16 end
    tree:add(f.session_l, tvb(13, 1))
    local total, n = tvb(16, 2):le_uint(), tvb(18, 2):le_uint()
    tree:add_le(f.session_total, tvb(16, 2))
    local n_item = tree:add_le(f.session_count, tvb(18, 2))
    local text = string.format(" %s total %d entries %d", kind_text, total, n)
    if n > SESSION_MAX_COUNT then
        n_item:add_proto_expert_info(ex.bad_count, "More than 80 entries in one datagram")
    end
    local need = 20 + SESSION_ENTRY_LEN * n
    if need > tvb:len() then
        n_item:add_proto_expert_info(ex.past_end, string.format(
            "%d entries need %d bytes, the datagram has %d: the PC drops this table",
            n, need, tvb:len()))
        return text .. " [entries past the end]", tvb:len()
    end
    for k = 0, n - 1 do
        local e = 20 + SESSION_ENTRY_LEN * k
        local st = tree:add(vornet, tvb(e, SESSION_ENTRY_LEN), string.format("Session %d: %s %s:%d -> %s:%d",
            k, kind_text, tostring(tvb(e, 4):ipv4()), tvb(e + 4, 2):le_uint(),
            tostring(tvb(e + 8, 4):ipv4()), tvb(e + 12, 2):le_uint()))
        st:add(f.session_client_ip, tvb(e, 4))
        st:add_le(f.session_client_port, tvb(e + 4, 2))
        st:add_le(f.session_fake_port, tvb(e + 6, 2))
        st:add(f.session_remote_ip, tvb(e + 8, 4))
        st:add_le(f.session_remote_port, tvb(e + 12, 2))
        st:add_le(f.session_idle, tvb(e + 15, 2))
    end
    return text, need
end

-- Requests and replies ----------------------------------------------------------------------
-- Replies are broadcasts and carry no request number, so a reply answers the latest request
-- before it with its command, addressed to its gateway or to every gateway, and for the user
-- list asking for its page; a reply sent to one PC socket (not a broadcast) prefers that
-- socket's request. A request of which the same PC socket sent the same kind again before a
-- reply came is flagged: the PC's re-send for want of a reply. Built on the first, in-order pass
-- (pinfo.visited false); every later pass shows the links both ways.

local BROADCAST_MAC = "FFFFFFFFFFFF"
local conv

local function reset_conversations()
    conv = {
        requests = {}, -- by frame: { time, key, sock, label, replies = { frames }, again }
        replies = {}, -- by frame: { request = frame, delta = seconds }
        by_match = {}, -- "code|target|page" -> request frames in capture order
        last = {}, -- "socket|code|target|page" -> the socket's latest request of that kind
    }
end
reset_conversations()
function vornet.init() reset_conversations() end

local function page_of(tvb, code) return code == 6 and tostring(tvb(12, 2):le_uint()) or "" end

local function note_request(tvb, pinfo, code, label)
    local target = tvb(4, 6):bytes():tohex()
    local match = code .. "|" .. target .. "|" .. page_of(tvb, code)
    local sock = tostring(pinfo.src) .. ":" .. pinfo.src_port
    local n = pinfo.number
    -- Seconds since the first frame: a small double keeps nanoseconds where abs_ts does not.
    conv.requests[n] = { time = pinfo.rel_ts, sock = sock, label = label, replies = {} }
    local list = conv.by_match[match] or {}
    list[#list + 1] = n
    conv.by_match[match] = list
    local kind = sock .. "|" .. match
    local previous = conv.last[kind]
    if previous and #conv.requests[previous].replies == 0 then conv.requests[previous].again = n end
    conv.last[kind] = n
end

local function note_reply(tvb, pinfo, code)
    local page = page_of(tvb, code)
    local dst = tostring(pinfo.dst)
    local to_sock = dst ~= "255.255.255.255" and (dst .. ":" .. pinfo.dst_port) or nil
    local best, best_for_sock = nil, nil
    for _, target in ipairs({ tvb(4, 6):bytes():tohex(), BROADCAST_MAC }) do
        local list = conv.by_match[code .. "|" .. target .. "|" .. page]
        if list then
            if not best or list[#list] > best then best = list[#list] end
            if to_sock then
                for i = #list, 1, -1 do
                    if conv.requests[list[i]].sock == to_sock then
                        if not best_for_sock or list[i] > best_for_sock then best_for_sock = list[i] end
                        break
                    end
                end
            end
        end
    end
    local req = best_for_sock or best
    if not req then return end
    local r = conv.requests[req]
    r.replies[#r.replies + 1] = pinfo.number
    conv.replies[pinfo.number] = { request = req, delta = pinfo.rel_ts - r.time }
end

local function add_links(root, pinfo)
    local r = conv.requests[pinfo.number]
    if r then
        for _, n in ipairs(r.replies) do root:add(f.response_in, n):set_generated() end
        if #r.replies == 0 and r.again then
            root:add_proto_expert_info(ex.no_reply, string.format(
                "No reply before the next %s request (frame %d)", r.label, r.again))
        end
        return
    end
    local a = conv.replies[pinfo.number]
    if a then
        root:add(f.request_in, a.request):set_generated()
        local secs = math.floor(a.delta)
        local nsecs = math.floor((a.delta - secs) * 1e9 + 0.5)
        root:add(f.time, NSTime.new(secs, nsecs)):set_generated()
    end
end

-- The dissector -----------------------------------------------------------------------------

function vornet.dissector(tvb, pinfo, tree)
    local len = tvb:len()
    -- Without the magic it is not ours, even on port 777 (the PC and the gateways ignore it):
    -- 0 lets Wireshark try the other port's dissector, the heuristics and then data.
    if len < 4 or tvb(0, 4):raw() ~= MAGIC then return 0 end
    pinfo.cols.protocol = "VORNET"
    local root = tree:add(vornet, tvb(), "Vornet setup protocol")
    root:add(f.magic, tvb(0, 4))
    if len < HEADER_LEN then
        root:add_proto_expert_info(ex.short_header, string.format(
            "Datagram of %d bytes, shorter than the 12-byte header: the PC and the gateways ignore it", len))
        pinfo.cols.info = "Short datagram (" .. len .. " bytes)"
        return len
    end
    local code = bit32.band(tvb(10, 1):uint(), 0x7F)
    local is_reply = bit32.band(tvb(10, 1):uint(), 0x80) ~= 0
    root:add(f.target, tvb(4, 6))
    root:add(f.cmd, tvb(10, 1))
    root:add(f.reply, tvb(10, 1))
    root:add(f.reserved, tvb(11, 1))

    local c = COMMANDS[code]
    local direction = is_reply and "reply" or "request"
    if not c then
        root:add_proto_expert_info(ex.unknown_cmd,
            "Unknown command code " .. code .. ": gateways do not answer it")
        pinfo.cols.info = "Unknown command " .. code .. " " .. direction
        return len
    end
    root:append_text(", " .. c.name .. " " .. direction)
    local info = c.label .. " " .. direction
    if not is_reply and not is_broadcast(tvb(4, 6)) then
        info = info .. " to " .. mac_text(tvb(4, 6))
    end

    local fixed = is_reply and c.reply or c.request
    if len < fixed then
        if is_reply then
            root:add_proto_expert_info(ex.short_reply, string.format(
                "%s reply of %d bytes, shorter than %d: the PC drops it", c.label, len, fixed))
        else
            root:add_proto_expert_info(ex.short_request, string.format(
                "%s request of %d bytes, shorter than %d: gateways ignore it", c.label, len, fixed))
        end
        pinfo.cols.info = info .. string.format(" [short: %d of %d bytes]", len, fixed)
        return len
    end

    if not pinfo.visited then
        if is_reply then note_reply(tvb, pinfo, code) else note_request(tvb, pinfo, code, c.label) end
    end
    add_links(root, pinfo)

    local used = HEADER_LEN
    if payload[code] then
        local text
        text, used = payload[code](tvb, root, is_reply)
        info = info .. text
    end
    if used < len then
        local item = root:add(f.trailer, tvb(used, len - used))
        item:add_proto_expert_info(ex.trailer, string.format("%d extra bytes after the payload", len - used))
    end
    pinfo.cols.info = info
    return len
end

-- Port 777 on either side, and any port where a datagram starts with the magic.
DissectorTable.get("udp.port"):add(777, vornet)

local function heuristic(tvb, pinfo, tree)
    if tvb:len() < 4 or tvb(0, 4):raw() ~= MAGIC then return false end
    vornet.dissector(tvb, pinfo, tree)
    return true
end
vornet:register_heuristic("udp", heuristic)
