/*
 * Renders a configuration record as text and writes it to a file. dumpRecord walks the record and
 * appends each piece to a DumpText in memory; withCrLf then converts the line ends, and
 * DumpConfiguration opens the file only once the whole text is ready. Field sizes are literals in
 * the calls, not taken from the struct, so a change of layout has to be repeated here by hand.
 */
#include "config/ConfigDump.h"

#include "config/TextEncoding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

// Collects the dump with '\n' line ends; they become CR LF when written, as a text-mode
// stream on the gateway operator's platform writes them.
class DumpText {
 public:
  // For short pieces only, as one call adds at most 127 characters. The attribute counts from 2
  // because the hidden `this` is argument 1; it lets the compiler check the arguments against the
  // format.
  void printf(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char buf[128];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had, so a result of 200 must be cut to
    // the 127 characters really in buf. A negative result is an error and adds nothing.
    if (n > 0) m_text.append(buf, static_cast<std::size_t>(n) < sizeof buf ? n : sizeof buf - 1);
  }

  // Appends without the buffer or a format, so neither the length of the string nor a '%' in it
  // matters.
  void raw(const std::string& s) { m_text += s; }

  // Bytes joined by "," without blanks, each in `format`.
  template <std::size_t N>
  void bytes(const uint8_t (&f)[N], const char* format) {
    for (std::size_t i = 0; i < N; ++i) {
      if (i > 0) m_text += ',';
      printf(format, f[i]);
    }
  }

  template <std::size_t N>
  void text(const char (&f)[N]) {
    // The record's Windows-1252 as UTF-8, as every other output shows it.
    raw(text::toUtf8(getText(f)));
  }

  // Passwords never leave the record in the clear: one '*' per stored character.
  template <std::size_t N>
  void masked(const char (&f)[N]) {
    // Only the length of the field reaches the text: three stored characters give "***". Any
    // further password field has to go through here and not through text().
    m_text.append(textLength(f), '*');
  }

  std::string withCrLf() const {
    std::string out;
    // The extra sixteenth is an estimate of the '\r' to come; a wrong guess costs a reallocation,
    // nothing else.
    out.reserve(m_text.size() + m_text.size() / 16);
    for (char c : m_text) {
      if (c == '\n') out += '\r';
      out += c;
    }
    return out;
  }

 private:
  std::string m_text;
};

// The dump prints an IPv4 field as the 4 stored bytes read as a little-endian number
// (192.168.0.1, stored C0 A8 00 01, prints as 0x0100a8c0).
unsigned storedIp(const uint8_t (&f)[4]) {
  // Each byte is widened to unsigned before its shift: it would otherwise be promoted to int,
  // where a last octet of 128 or more shifted by 24 does not fit.
  return unsigned{f[0]} | (unsigned{f[1]} << 8) | (unsigned{f[2]} << 16) | (unsigned{f[3]} << 24);
}

// Output follows record order. The blanks around "=" and before "\n" differ from line to line and
// are part of the output, so tidying the formats changes the dump.
void dumpRecord(DumpText& d, const Configuration& c) {
  const ProtectedInfo& p = c.protected_info;
  // The sizes printed for the sections add up to this: 32 + 34 + 9 + 9 + 12 + 12 + 36 + 60 + 88 +
  // 4 + 144 + 2 + 24 + 32 + 4 + 4 + 1 + 1 = 508.
  d.printf("# Total Size = %d BYTE\n", 508);
  d.printf("protected_info ( %d BYTE) \n", 32);
  d.printf("{\n");
  // The blank after "\n" lands at the start of the WAN_node_addr line, ahead of its tab.
  d.printf("\tchksum ( %d BYTE) = 0x%x;\n ", 2, getU16(p.chksum));
  d.printf("\tWAN_node_addr[6] (%d BYTE) = {", 6);
  d.bytes(p.WAN_node_addr, "0x%02x");
  d.printf("}\n");
  d.printf("\tLAN_node_addr[6] (%d BYTE) = {", 6);
  d.bytes(p.LAN_node_addr, "0x%02x");
  d.printf("}\n");
  d.printf("\tuser_limit ( %d BYTE) = %d;\n", 2, getU16(p.user_limit));
  d.printf("\treserved[%d] (%d BYTE) = {", 16, 16);
  d.bytes(p.reserved, "%d");
  d.printf("}\n");
  d.printf("}\n");

  d.printf("sys (%d BYTE)\n", 34);
  d.printf("{\n");
  d.printf("\tdevice_alias[20] (%d BYTE)=\"", 20);
  d.text(c.sys.device_alias);
  d.printf("\"; \n");
  d.printf("\tuser_password[6] (%d BYTE)=\"", 6);
  d.masked(c.sys.user_password);
  d.printf("\"; \n");
  d.printf("\tadmin_password[8] (%d BYTE)=\"", 8);
  d.masked(c.sys.admin_password);
  d.printf("\"; \n");
  d.printf("}\n");

  d.printf("lan_port (%d BYTE) \n", 9);
  d.printf("{\n");
  d.printf("\tport_type (%d BYTE)=%d;\n", 1, c.lan_port.port_type);
  d.printf("\tip_addr (%d BYTE) =0x%08x;\n", 4, storedIp(c.lan_port.ip_addr));
  d.printf("\tnet_mask (%d BYTE)=0x%08x;\n", 4, storedIp(c.lan_port.net_mask));
  d.printf("}\n");

  d.printf("wan_port (%d BYTE)\n", 9);
  d.printf("{\n");
  d.printf("\tport_type (%d BYTE)=%d;\n", 1, c.wan_port.port_type);
  d.printf("\tip_addr (%d BYTE) =0x%08x;\n", 4, storedIp(c.wan_port.ip_addr));
  d.printf("\tnet_mask ( %d BYTE)=0x%08x;\n", 4, storedIp(c.wan_port.net_mask));
  d.printf("}\n");

  const DhcpOpt& h = c.dhcp_opt;
  d.printf("dhcp_opt (%d BYTE) \n", 12);
  d.printf("{\n");
  d.printf("\tDHCP_server_enable (%d BYTE) =%d;\n", 2, getU16(h.DHCP_server_enable));
  d.printf("\tDHCP_start_addr (%d BYTE) =0x%08x;\n", 4, storedIp(h.DHCP_start_addr));
  d.printf("\tDHCP_end_addr (%d BYTE) =0x%08x;\n", 4, storedIp(h.DHCP_end_addr));
  d.printf("\tDHCP_client_enable (%d BYTE)=%d;\n", 2, getU16(h.DHCP_client_enable));
  d.printf("}\n");

  d.printf("DefaultGateWay(%d BYTE)=0x%08x;\n", 4, storedIp(c.DefaultGateWay));
  d.printf("DomainNameSrv(%d BYTE)=0x%08x;\n", 4, storedIp(c.DomainNameSrv));
  d.printf("DomainNameSrv2(%d BYTE)=0x%08x;\n", 4, storedIp(c.DomainNameSrv2));
  d.printf("domain_name[36](%d BYTE)=\"", 36);
  d.text(c.domain_name);
  d.printf("\";\n");

  d.printf("filter[%d] (%d BYTE) \n", 6, 60);
  d.printf("{\n");
  // The loop follows kFilterEntries while the heading prints fixed numbers, 6 entries of 1 + 1 + 6
  // + 2 = 10 bytes; both have to change together.
  for (std::size_t k = 0; k < kFilterEntries; ++k) {
    const FilterEntry& e = c.filter[k];
    // %d takes an int, and size_t may be wider, hence the cast.
    d.printf("\t# -- %d --\n", static_cast<int>(k));
    d.printf("\t\tfiltertype (%d BYTE) = %d;\n", 1, e.filtertype);
    d.printf("\t\tfwdOrflt (%d BYTE) = %d;\n", 1, e.fwdOrflt);
    d.printf("\t\tfilterStr[6] (%d BYTE) = {", 6);
    d.bytes(e.filterStr, "0x%02x");
    d.printf("}\n");
    d.printf("\t\tnumbers (%d BYTE) =%d;\n", 2, getU16(e.numbers));
    d.printf("\t,\n");
  }
  d.printf("}\n");

  d.printf("PPPoE_Account (%d BYTE) \n", 88);
  d.printf("{\n");
  d.printf("\tusername[52] (%d BYTE) =\"", 52);
  d.text(c.PPPoE_Account.username);
  d.printf("\";\n");
  d.printf("\tpassword[36] (%d BYTE) =\"", 36);
  d.masked(c.PPPoE_Account.password);
  d.printf("\";\n");
  d.printf("}\n");

  d.printf("PPPoE_idle_time(%d BYTE)=%d\n", 2, getU16(c.PPPoE_idle_time));
  d.printf("mgmt_flag(%d BYTE)=0x%04x\n", 2, getU16(c.mgmt_flag));

  d.printf("VirtualServers[%d] (%d BYTE)\n", 12, 144);
  d.printf("{\n");
  // Each entry is 2 + 2 + 2 + 4 + 2 = 12 bytes, and 12 of them make the 144 in the heading.
  for (std::size_t k = 0; k < kVirtualServerEntries; ++k) {
    const VirtualServerEntry& e = c.VirtualServers[k];
    d.printf("\t# -- %d --\n", static_cast<int>(k));
    d.printf("\t\tport_virtual (%d BYTE)=%d;\n", 2, getU16(e.port_virtual));
    d.printf("\t\tportnum (%d BYTE)=%d;\n", 2, getU16(e.portnum));
    d.printf("\t\tport_server (%d BYTE)=%d;\n", 2, getU16(e.port_server));
    d.printf("\t\tipaddr_server (%d BYTE)=0x%08x;\n", 4, storedIp(e.ipaddr_server));
    d.printf("\t\ttype (%d BYTE)=%d;\n", 2, getU16(e.type));
    d.printf("\t,\n");
  }
  d.printf("}\n");

  d.printf("Telnet_Port (%d BYTE)=%d\n", 2, getU16(c.Telnet_Port));

  d.printf("staticRoute[%d] (%d BYTE)\n", 2, 24);
  d.printf("{\n");
  for (std::size_t k = 0; k < kStaticRouteEntries; ++k) {
    const StaticRouteEntry& e = c.staticRoute[k];
    d.printf("\t# -- %d --\n", static_cast<int>(k));
    d.printf("\t\trouteIP(%d BYTE)=0x%08x;\n", 4, storedIp(e.routeIP));
    d.printf("\t\trouteMask(%d BYTE)=0x%08x;\n", 4, storedIp(e.routeMask));
    d.printf("\t\trouteGetWay(%d BYTE)=0x%08x;\n", 4, storedIp(e.routeGetWay));
    d.printf("\t,\n");
  }
  d.printf("}\n");

  d.printf("ServiceName[32] (%d BYTE) = \"", 32);
  d.text(c.ServiceName);
  d.printf("\";\n");
  d.printf("dmzHost (%d BYTE)\n", 4);
  d.printf("{\n");
  d.printf("\tHostIP (%d BYTE)=0x%08x;\n", 4, storedIp(c.dmzHost.HostIP));
  d.printf("}\n");
  d.printf("WINSserver (%d BYTE) = 0x%08x;\n", 4, storedIp(c.WINSserver));
  d.printf("NBnodeType (%d BYTE) = %d;\n", 1, c.NBnodeType);
  d.printf("filler[%d] (%d BYTE)= {", 1, 1);
  // An array of one element, so bytes() prints it without a comma.
  d.bytes(c.filler, "%d");
  d.printf("}\n");
}

}  // namespace

int DumpConfiguration(Configuration record, const char* path) {
  if (path == nullptr) return -2;
  DumpText d;
  dumpRecord(d, record);
  const std::string out = d.withCrLf();

  // The dump holds the gateway's settings, so it gets the care of the raw copy: never written
  // through a link planted under its name, readable by its owner only, and nothing but a
  // regular file is taken (non-blocking, so that a FIFO cannot hold the open; truncated only
  // once it is known to be a file).
  int fd = ::open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  // Refusals that open itself makes end here, with its errno kept: a link fails with ELOOP, a
  // directory with EISDIR, a FIFO nobody reads with ENXIO.
  if (fd < 0) return -2;
  struct stat st {};
  // The type test comes before fchmod and ftruncate, so neither touches anything but a regular
  // file. fchmod is needed because the mode given to open applies only to a file it creates; an
  // existing one keeps its old mode.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fchmod(fd, 0600) != 0 ||
      ::ftruncate(fd, 0) != 0) {
    // S_ISREG sets no errno, so a refused type is reported as EINVAL. The value is saved because
    // close may overwrite it.
    const int err = S_ISREG(st.st_mode) ? errno : EINVAL;
    ::close(fd);
    errno = err;
    return -2;
  }
  bool writeFailed = false;
  std::size_t done = 0;
  // write may take only part of the data: if 4096 of 5000 bytes go out, the next round sends the
  // 904 from offset 4096. An interrupted call is repeated from the same place, and a result of 0
  // counts as failure, so the loop cannot spin.
  while (done < out.size()) {
    ssize_t n = ::write(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      writeFailed = true;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  const int err = errno;
  // close stands first in the condition so that it runs after a failed write too. The caller then
  // sees the errno of the write if that failed, otherwise that of close.
  if (::close(fd) != 0 || writeFailed) {
    if (writeFailed) errno = err;
    return -3;
  }
  return 1;
}
