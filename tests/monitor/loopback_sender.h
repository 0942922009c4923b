// A sender of the test's own on the loopback: a socket on a port the system
// picks, so that each is a source of its own to the monitor.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "common/bytes.h"
#include "net/udp_endpoint.h"

namespace varnok::monitor::testing {

class LoopbackSender {
 public:
  LoopbackSender() { EXPECT_TRUE(endpoint_.Open(0)); }
  void To(std::uint16_t port, const Bytes& datagram) {
    EXPECT_EQ(endpoint_.SendTo(datagram, kLoopbackAddress, port), 0);
  }

 private:
  static constexpr Ipv4 kLoopbackAddress = 0x7F000001;
  UdpEndpoint endpoint_;
};

}  // namespace varnok::monitor::testing
