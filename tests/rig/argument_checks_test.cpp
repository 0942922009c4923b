/*
 * Feeds typed settings to the checks that turn them into values or refuse them, mostly from tables
 * of good and bad texts. Every check also takes a pointer to an error string. The two address
 * tests use a fresh string for each row and compare it with the outcome, while the range, output
 * and name tests share one string across their calls and look at results only. The first address
 * test judges a text by itself, and the second weighs an address already read against its netmask.
 */
#include "rig/zoridu/argument_checks.h"

#include <gtest/gtest.h>

namespace varnok::rig {
namespace {

struct AddressCase {
  Setting setting;
  const char* text;
  std::optional<Ipv4> expected;  // nothing: refused
};

TEST(ArgumentChecks, AddressTextsAreAddressesOrRefused) {
  const AddressCase cases[] = {
      {Setting::kAddress, "192.168.0.10", 0xC0A8000A},
      {Setting::kAddress, "255.255.255.255", std::nullopt},  // would reach every node
      {Setting::kAddress, "0.0.0.0", std::nullopt},
      {Setting::kAddress, "239.1.2.3", std::nullopt},  // multicast
      {Setting::kAddress, "", std::nullopt},
      // Read one way only: no octal, hexadecimal or short forms.
      {Setting::kAddress, "127.000.000.010", std::nullopt},
      {Setting::kAddress, "127.1", std::nullopt},
      {Setting::kAddress, "2130706436", std::nullopt},
      {Setting::kAddress, "0177.0.0.02", std::nullopt},
      {Setting::kNetmask, "255.255.255.255", 0xFFFFFFFF},  // typed on purpose
      {Setting::kNetmask, "255.255.0.0", 0xFFFF0000},
      {Setting::kNetmask, "junk", std::nullopt},  // never sent as 255.255.255.255
      {Setting::kNetmask, "", std::nullopt},
      {Setting::kNetmask, "0.0.0.0", std::nullopt},
      {Setting::kNetmask, "255.0.255.0", std::nullopt},  // not ones, then zeros
      {Setting::kNetmask, "255.255.255.1", std::nullopt},
      {Setting::kBroadcast, "255.255.255.255", 0xFFFFFFFF},
      {Setting::kBroadcast, "10.0.0.256", std::nullopt},
      {Setting::kServer, "0.0.0.0", 0},
      {Setting::kServer, "255.255.255.255", std::nullopt},
      {Setting::kGateway, "10.0.0.1.1", std::nullopt},
      {Setting::kGateway, "10.0.0.1", 0x0A000001},
  };
  for (const AddressCase& c : cases) {
    std::string error;
    const auto address = CheckAddressSetting(c.setting, c.text, &error);
    EXPECT_EQ(address, c.expected) << SettingName(c.setting) << " \"" << c.text << "\"";
    EXPECT_EQ(error.empty(), c.expected.has_value()) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

TEST(ArgumentChecks, ANodesAddressIsAHostOfItsSubnet) {
  struct Case {
    Ipv4 address, netmask;
    const char* reason;  // nullptr: accepted
  };
  const Case cases[] = {
      {0x0A000132u, 0xFFFFFF00u, nullptr},
      {0x0A000100u, 0xFFFFFF00u, "ip: 10.0.1.0 is the network address of 10.0.1.0/24"},
      {0x0A0001FFu, 0xFFFFFF00u, "ip: 10.0.1.255 is the broadcast address of 10.0.1.0/24"},
      {0x7FFFFFFFu, 0xFF000000u, "ip: 127.255.255.255 is the broadcast address of 127.0.0.0/8"},
      {0x0A000101u, 0xFFFFFFFEu, nullptr},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(CheckAddressInSubnet(c.address, c.netmask, &error), c.reason == nullptr);
    EXPECT_EQ(error, c.reason ? c.reason : "");
  }
}

TEST(ArgumentChecks, NumbersHaveTheirRanges) {
  std::string error;
  EXPECT_EQ(CheckArtNetPort("6454", &error), 6454);
  EXPECT_EQ(CheckArtNetPort("65535", &error), 65535);
  for (const char* bad : {"0", "65536", "-1", "64x", "", " 6454", "70000"}) {
    EXPECT_FALSE(CheckArtNetPort(bad, &error)) << bad;
  }
  EXPECT_EQ(CheckUniverse("0", &error), 0);
  EXPECT_EQ(CheckUniverse("32767", &error), 32767);
  EXPECT_FALSE(CheckUniverse("32768", &error));  // would lose bit 15 on the wire
  // This is 2 to the power 32, which wraps to 0 in 32 bits and would then pass as universe 0.
  EXPECT_FALSE(CheckUniverse("4294967296", &error));
}

// Output n sets bit n - 1 in any order: 4 and 2 give 0x08 + 0x02 = 0x0A. The word none is a valid
// choice of no outputs, while an empty text or a comma without a number on both sides is refused.
TEST(ArgumentChecks, OutputListsGiveTheirBits) {
  std::string error;
  EXPECT_EQ(CheckOutputs("1,3", &error), 0x05);
  EXPECT_EQ(CheckOutputs("4 2", &error), 0x0A);
  EXPECT_EQ(CheckOutputs("1,2,3,4", &error), 0x0F);
  EXPECT_EQ(CheckOutputs("none", &error), 0x00);
  EXPECT_EQ(CheckOutputs("1, 3", &error), 0x05);
  for (const char* bad : {"0", "5", "1;2", "one", "1,x", "", "1,,2", ",1", "1,", " ", ","}) {
    EXPECT_FALSE(CheckOutputs(bad, &error)) << bad;
  }
}

// The form of the text decides which field is filled, mac or address. Hex digits of a MAC may be
// in either case, here c2 and 1A together.
TEST(ArgumentChecks, NodeNamesAreAnAddressOrAMac) {
  std::string error;
  const auto byMac = CheckNodeName("00:50:c2:00:00:1A", &error);
  ASSERT_TRUE(byMac);
  EXPECT_EQ(byMac->mac, (Mac{0x00, 0x50, 0xC2, 0x00, 0x00, 0x1A}));
  const auto byAddress = CheckNodeName("10.0.0.7", &error);
  ASSERT_TRUE(byAddress);
  EXPECT_EQ(byAddress->address, 0x0A000007u);
  for (const char* bad :
       {"255.255.255.255", "0.0.0.0", "00:50:C2:00:00", "00:50:C2:00:00:1G",
        "00:50:C2:00:00:10:", "node1", "", "0177.0.0.02", "127.1", "2130706436", "010.0.0.7"}) {
    EXPECT_FALSE(CheckNodeName(bad, &error)) << bad;
  }
}

}  // namespace
}  // namespace varnok::rig
