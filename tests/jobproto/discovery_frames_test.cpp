/*
 * Pins the byte layout of the frames used to find nodes, assign their addresses and read their
 * settings. Builder results are compared with literal bytes, then fed back through the matching
 * parser, so a change made to both sides alike still shows up in the literal comparison. Each
 * frame opens with a two-byte big-endian Length, which leaves out its own two bytes, followed by
 * the job code and the fields. Parsers answer with an empty optional when the code differs or the
 * bytes run short. The settings reply is the variable one: its tests fix at which size the
 * trailing addresses begin to be read.
 */
#include "jobproto/discovery_frames.h"

#include <gtest/gtest.h>

#include <vector>

#include "jobproto/job_frame.h"

namespace varnok {
namespace {

// Six different bytes, so a MAC written or read in the wrong order can't compare equal.
const Mac kMac = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
constexpr Ipv4 k192_168_0_10 = 0xC0A8000Au;

TEST(DiscoveryFramesTest, RequestsWithoutPayload) {
  // Length is 1 because it counts the job code but not its own two bytes.
  EXPECT_EQ(BuildDiscoverRequest(), (Bytes{0x00, 0x01, 0xBE}));
  EXPECT_EQ(BuildSettingsRequest(), (Bytes{0x00, 0x01, 0xCC}));
}

TEST(DiscoveryFramesTest, SetIpAddressNamesTheNodeByMac) {
  EXPECT_EQ(BuildSetIpAddress(kMac, k192_168_0_10),
            (Bytes{0x00, 0x0B, 0xC0,                    // Length 11, SetIpAddress
                   0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E,  // MAC
                   0xC0, 0xA8, 0x00, 0x0A}));           // 192.168.0.10
}

TEST(DiscoveryFramesTest, SetNetmaskAllOnes) {
  // Same layout as the IP command; the job code C2 instead of C0 is what makes it a netmask.
  EXPECT_EQ(BuildSetNetmask(kMac, 0xFFFFFFFFu),
            (Bytes{0x00, 0x0B, 0xC2, 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(DiscoveryFramesTest, AddressCommands) {
  // No MAC in these commands, so Length is 5: one code byte and four address bytes.
  EXPECT_EQ(BuildSetBroadcast(0xC0A800FFu), (Bytes{0x00, 0x05, 0xC6, 0xC0, 0xA8, 0x00, 0xFF}));
  // A zero address is still written out as four bytes, not dropped.
  EXPECT_EQ(BuildSetServerAddress(0), (Bytes{0x00, 0x05, 0xCE, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(BuildSetGatewayAddress(0x0A000001u), (Bytes{0x00, 0x05, 0xD0, 0x0A, 0x00, 0x00, 0x01}));
}

TEST(DiscoveryFramesTest, AddressedByMacRoundTrip) {
  const auto ip = ParseSetIpAddress(BuildSetIpAddress(kMac, k192_168_0_10));
  ASSERT_TRUE(ip.has_value());
  EXPECT_EQ(ip->mac, kMac);
  EXPECT_EQ(ip->address, k192_168_0_10);

  const auto mask = ParseSetNetmask(BuildSetNetmask(kMac, 0xFFFFFF00u));
  ASSERT_TRUE(mask.has_value());
  EXPECT_EQ(mask->mac, kMac);
  EXPECT_EQ(mask->address, 0xFFFFFF00u);
}

TEST(DiscoveryFramesTest, AddressedByMacRejectsShortOrOtherCode) {
  const Bytes frame = BuildSetIpAddress(kMac, k192_168_0_10);
  // The whole frame is 13 bytes, so 12 cuts off just the last address byte.
  EXPECT_FALSE(ParseSetIpAddress(ByteView(frame).first(12)).has_value());
  // The two frames have the same size and layout, so the job code alone has to tell them apart.
  EXPECT_FALSE(ParseSetNetmask(frame).has_value());
  EXPECT_FALSE(ParseSetIpAddress(Bytes{}).has_value());
}

TEST(DiscoveryFramesTest, AddressCommandRoundTripAndRejects) {
  // The caller names the code it expects, since these commands share one layout. Comparing the
  // optional with a plain number also fails when the parse gave nothing.
  EXPECT_EQ(ParseAddressCommand(BuildSetBroadcast(0x7FFFFFFFu), job::kSetBroadcast), 0x7FFFFFFFu);
  EXPECT_EQ(ParseAddressCommand(BuildSetServerAddress(0x01020304u), job::kSetServerAddress),
            0x01020304u);
  EXPECT_EQ(ParseAddressCommand(BuildSetGatewayAddress(0x05060708u), job::kSetGatewayAddress),
            0x05060708u);
  const Bytes gateway = BuildSetGatewayAddress(0x05060708u);
  EXPECT_FALSE(ParseAddressCommand(gateway, job::kSetServerAddress).has_value());
  // Six of seven bytes: the code matches, but the address lacks its last byte.
  EXPECT_FALSE(ParseAddressCommand(ByteView(gateway).first(6), job::kSetGatewayAddress));
}

TEST(DiscoveryFramesTest, DiscoverReplyBytesAndEntryText) {
  const Bytes reply = BuildDiscoverReply({kMac, k192_168_0_10});
  EXPECT_EQ(reply,
            (Bytes{0x00, 0x0B, 0xBF, 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0xC0, 0xA8, 0x00, 0x0A}));
  const auto parsed = ParseDiscoverReply(reply);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->mac, kMac);
  EXPECT_EQ(parsed->address, k192_168_0_10);
  EXPECT_EQ(DeviceEntryText(*parsed), "00:1A:2B:3C:4D:5E  IP:192.168.0.10");
}

TEST(DiscoveryFramesTest, EntryTextUsesUppercaseAndFullRange) {
  // 0x01 and 0x0F need a leading zero in the text, and the all-ones address needs three digits in
  // each octet.
  const DiscoverReply reply{{0xAB, 0xCD, 0xEF, 0x01, 0xFF, 0x0F}, 0xFFFFFFFFu};
  EXPECT_EQ(DeviceEntryText(reply), "AB:CD:EF:01:FF:0F  IP:255.255.255.255");
}

TEST(DiscoveryFramesTest, ShortDiscoverReplyRejected) {
  const Bytes reply = BuildDiscoverReply({kMac, k192_168_0_10});
  // Runs over sizes 0 to 12, so a parser that reads before checking the size is caught at each
  // boundary.
  for (std::size_t size = 0; size < reply.size(); ++size) {
    EXPECT_FALSE(ParseDiscoverReply(ByteView(reply).first(size)).has_value()) << size;
  }
}

// A settings reply as a node sends it (0x5A FlashFlags, port 6454 as 36 19),
// cut or padded to `size` bytes with its Length field fitting.
Bytes SettingsReplyBytes(std::size_t size) {
  // The template is 43 bytes long. AnPort lies at bytes 25 and 26, the server at 35 to 38 and the
  // gateway at 39 to 42; the size limits in the tests below follow from these offsets.
  Bytes bytes = {0x00, 41,   0xCD,                                // Length, SettingsReply
                 0x5A, 0xEE, 0xEE, 0xEE,                          // FlashFlags, not read
                 0x00, 0x50, 0xC2, 0x00, 0x00, 0x10,              // MAC
                 0xEE, 0xEE, 0xEE, 0xEE,                          // not read
                 255,  255,  255,  0,                             // netmask
                 192,  168,  0,    255,                           // broadcast
                 0x36, 0x19,                                      // AnPort, low byte first
                 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,  // not read
                 10,   0,    0,    1,                             // server
                 10,   0,    0,    254};                          // gateway
  bytes.resize(size, 0xEE);
  // Must follow the resize, as it describes the final size: 43 bytes give 41. The guard keeps
  // index 1 inside the buffer, and writing one byte is enough for sizes up to 257.
  if (size >= 2) bytes[1] = static_cast<std::uint8_t>(size - 2);
  return bytes;
}

TEST(SettingsReplyTest, ReadsEveryField) {
  const auto reply = ParseSettingsReply(SettingsReplyBytes(43));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->flashFlags, 0x5A);
  EXPECT_EQ(reply->mac, (Mac{0x00, 0x50, 0xC2, 0x00, 0x00, 0x10}));
  EXPECT_EQ(reply->netmask, 0xFFFFFF00u);
  EXPECT_EQ(reply->broadcast, 0xC0A800FFu);
  // The bytes 36 19 read low byte first give 0x1936, which is 6454; the addresses around the port
  // are read high byte first.
  EXPECT_EQ(reply->anPort, 6454);
  EXPECT_EQ(reply->server, 0x0A000001u);
  EXPECT_EQ(reply->gateway, 0x0A0000FEu);
}

TEST(SettingsReplyTest, ServerAndGatewayOnlyFromFortyThreeBytes) {
  struct Case {
    std::size_t size;
    bool parsed;
    bool addresses;
  };
  // 27 bytes is the first size that holds the whole AnPort, 43 the first that holds the whole
  // gateway. At 42 the server's four bytes are complete, yet both addresses are still left out:
  // they come as a pair or not at all.
  const Case cases[] = {{26, false, false}, {27, true, false}, {37, true, false}, {38, true, false},
                        {42, true, false},  {43, true, true},  {60, true, true}};
  for (const auto& c : cases) {
    const auto reply = ParseSettingsReply(SettingsReplyBytes(c.size));
    ASSERT_EQ(reply.has_value(), c.parsed) << c.size;
    // The rejected size has been checked by now, and there is no value to look into.
    if (!reply) continue;
    EXPECT_EQ(reply->anPort, 6454) << c.size;
    EXPECT_EQ(reply->server.has_value(), c.addresses) << c.size;
    EXPECT_EQ(reply->gateway.has_value(), c.addresses) << c.size;
  }
}

TEST(SettingsReplyTest, OtherCodeRejected) {
  Bytes bytes = SettingsReplyBytes(43);
  // Size and Length stay right, so the job code is the sole reason for the refusal.
  bytes[2] = 0xBF;
  EXPECT_FALSE(ParseSettingsReply(bytes).has_value());
}

TEST(SettingsReplyTest, BuildsBothFormsAndReadsThemBack) {
  SettingsReply reply;
  reply.flashFlags = 0x5A;
  reply.mac = kMac;
  reply.netmask = 0xFF000000u;
  reply.broadcast = 0x7FFFFFFFu;
  reply.anPort = 6454;
  reply.server = 0x7F000001u;
  reply.gateway = 0x7F0000FEu;

  // The second argument selects the short form; false gives all 43 bytes with server and gateway.
  const Bytes full = BuildSettingsReply(reply, false);
  ASSERT_EQ(full.size(), 43u);
  EXPECT_EQ(full[0], 0x00);
  EXPECT_EQ(full[1], 41);
  EXPECT_EQ(full[2], 0xCD);
  EXPECT_EQ(full[25], 0x36);
  EXPECT_EQ(full[26], 0x19);
  // 205 is 0xCD in decimal. The line carries no mismatch mark, which confirms that Length 41 fits
  // the 43 bytes.
  EXPECT_EQ(JobStatusLine(full), "JOB 205, 43 bytes");
  const auto fullBack = ParseSettingsReply(full);
  ASSERT_TRUE(fullBack.has_value());
  EXPECT_EQ(fullBack->flashFlags, reply.flashFlags);
  EXPECT_EQ(fullBack->mac, reply.mac);
  EXPECT_EQ(fullBack->netmask, reply.netmask);
  EXPECT_EQ(fullBack->broadcast, reply.broadcast);
  EXPECT_EQ(fullBack->anPort, reply.anPort);
  EXPECT_EQ(fullBack->server, reply.server);
  EXPECT_EQ(fullBack->gateway, reply.gateway);

  // The short form ends right after AnPort, so server and gateway are dropped although the reply
  // has them set.
  const Bytes shortForm = BuildSettingsReply(reply, true);
  ASSERT_EQ(shortForm.size(), 27u);
  EXPECT_EQ(shortForm[1], 25);
  const auto shortBack = ParseSettingsReply(shortForm);
  ASSERT_TRUE(shortBack.has_value());
  EXPECT_EQ(shortBack->mac, reply.mac);
  EXPECT_EQ(shortBack->anPort, 6454);
  EXPECT_FALSE(shortBack->server.has_value());
  EXPECT_FALSE(shortBack->gateway.has_value());
}

}  // namespace
}  // namespace varnok
