/*
 * Checks IsPrivateHost with two lists, one of hosts it must report as private and one of hosts it
 * must not. Many entries sit next to a range boundary or use an unusual spelling of an address,
 * and the failing host is printed in quotes so that blanks stay visible.
 */
#include "clients/agent/desktop/internal/tools/platform/private_host.h"

#include <gtest/gtest.h>

namespace desktop::tools {
namespace {

TEST(IsPrivateHostTest, RefusedHosts) {
  for (std::string_view host : {"",
                                "  ",
                                "localhost",
                                "LOCALHOST",
                                " localhost ",
                                "api.localhost",
                                "printer.local",
                                "Printer.LOCAL",
                                "127.0.0.1",
                                "127.8.9.10",
                                "10.1.2.3",
                                "172.16.0.1",
                                "172.31.255.255",
                                "192.168.1.1",
                                "169.254.169.254",
                                "224.0.0.251",
                                "0.0.0.0",
                                "::1",
                                "[::1]",
                                "::",
                                "[::]",
                                "fc00::1",
                                "fd12:3456::1",
                                "fe80::1",
                                "[fe80::1%eth0]",
                                "fe80::1%25eth0",
                                "ff02::1",
                                "::ffff:127.0.0.1",
                                "[::ffff:10.0.0.1]",
                                "127.1",
                                "2130706433",
                                "0x7f.0.0.1",
                                "0177.0.0.1",
                                "012.1.2.3",
                                "0x7f000001",
                                "127.0.1",
                                "10.0x10000"}) {
    EXPECT_TRUE(IsPrivateHost(host)) << '"' << host << '"';
  }
}

TEST(IsPrivateHostTest, AcceptedHosts) {
  // 172.15 and 172.32 lie just outside 172.16/12. "deadbeef" and "1e100" use only characters
  // allowed in numeric forms but do not parse as decimal. "08" is no octal number, and 0x1000000
  // is one more than three bytes can hold.
  for (std::string_view host : {"example.com",
                                "cdn.example.org",
                                "8.8.8.8",
                                "172.32.0.1",
                                "172.15.255.255",
                                "192.169.0.1",
                                "224.0.1.1",
                                "1.0.0.0",
                                "2001:4860:4860::8888",
                                "[2606:4700::1111]",
                                "ff05::1",
                                "::ffff:8.8.8.8",
                                "localhost.example.com",
                                "local",
                                "mylocal",
                                "deadbeef",
                                "1e100",
                                "256.0.0.1",
                                "127.0.0.1.5",
                                "08.0.0.1",
                                "127.0x1000000"}) {
    EXPECT_FALSE(IsPrivateHost(host)) << '"' << host << '"';
  }
}

}  // namespace
}  // namespace desktop::tools
