// The sACN data and universe discovery packets: their bytes as the standard
// lays them out, read back, and every malformed field refused with its reason.
#include "sacn/sacn_frames.h"

#include <gtest/gtest.h>

#include <functional>

#include "artnet/wire_bytes.h"
#include "net/ipv4_text.h"

namespace varnok::sacn {
namespace {

// Checks the sACN builder and parser against packets written out byte by byte. The two packet
// functions return a fresh good packet on each call, so a test can overwrite fields in its own
// copy without touching another's. The builder tests compare whole packets, the reading tests
// parse them back, and the refusal tables damage one good packet per case and expect a given kind
// and text. The last tests cover what can be told without a full parse: the kind of packet, its
// sender and its multicast group. The tests patch bytes by absolute offset, so a change of layout
// in a packet function moves the offsets used everywhere below.
const Cid kCid = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                  0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};

// Turns the fixed-size CID into Bytes so that it can stand as one part of a Concat list. It fills
// offsets 22 to 37 in both packets.
Bytes CidBytes() { return Bytes(kCid.begin(), kCid.end()); }

// A data packet of universe 0x0102 with three slots 10 20 30, written field
// by field as the standard's table gives it.
Bytes DataPacket() {
  // Each length counts from its own flags to the end of the packet, in the low 12 bits beside the
  // flags 0x7. The three layers start at 16, 38 and 115, so 129 bytes give 113 (0x71), 91 (0x5B)
  // and 14 (0x0E). One more slot would raise all three by one, and the value count from 4 to 5.
  return wire::Concat({
      {0x00, 0x10},                                                     // preamble size
      {0x00, 0x00},                                                     // post-amble size
      {'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0x00, 0x00, 0x00},  // ACN identifier
      {0x70, 0x71},                                                     // flags, length 129-16
      {0x00, 0x00, 0x00, 0x04},                                         // root vector: data
      CidBytes(),                                                       //
      {0x70, 0x5B},                                                     // flags, length 129-38
      {0x00, 0x00, 0x00, 0x02},                                         // framing vector: data
      wire::TextField("Desk A", 64),                                    // source name
      {150},                                                            // priority
      {0x00, 0x00},                                                     // sync address
      {0x2A},                                                           // sequence
      {0x00},                                                           // options
      {0x01, 0x02},                                                     // universe
      {0x70, 0x0E},                                                     // flags, length 129-115
      {0x02},                                                           // DMP vector
      {0xA1},                                                           // address and data type
      {0x00, 0x00},                                                     // first property address
      {0x00, 0x01},                                                     // address increment
      {0x00, 0x04},                                                     // value count: 1 + 3
      {0x00},                                                           // start code
      {10, 20, 30},                                                     // slots
  });
}

// A discovery packet of 124 bytes: page 0 of a list whose last page is 1, with two universes. Up
// to the source name it has the data packet's layout; from offset 108 on it differs.
Bytes DiscoveryPacket() {
  // The layers start at 16, 38 and 112, which gives the lengths 108 (0x6C), 86 (0x56) and 12
  // (0x0C). Each further universe adds two bytes to all three.
  return wire::Concat({
      {0x00, 0x10, 0x00, 0x00},
      {'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0x00, 0x00, 0x00},
      {0x70, 0x6C},              // flags, length 124-16
      {0x00, 0x00, 0x00, 0x08},  // root vector: extended
      CidBytes(),
      {0x70, 0x56},              // flags, length 124-38
      {0x00, 0x00, 0x00, 0x02},  // framing vector: universe discovery
      wire::TextField("Desk A", 64),
      {0x00, 0x00, 0x00, 0x00},  // reserved
      {0x70, 0x0C},              // flags, length 124-112
      {0x00, 0x00, 0x00, 0x01},  // vector: universe list
      {0x00},                    // page
      {0x01},                    // last page
      {0x00, 0x01, 0x01, 0x02},  // universes 1 and 258
  });
}

// Sync address, options and start code are left unset, so this also holds their defaults to the
// zeros in the expected packet. The values are the slots alone: the builder adds the start code
// and counts it, 1 + 3 = 4.
TEST(SacnDataTest, BuildsTheStandardsBytes) {
  SacnData data;
  data.cid = kCid;
  data.sourceName = "Desk A";
  data.priority = 150;
  data.sequence = 0x2A;
  data.universe = 0x0102;
  data.values = {10, 20, 30};
  EXPECT_EQ(BuildSacnData(data), DataPacket());
}

TEST(SacnDataTest, ReadsEveryField) {
  Bytes bytes = DataPacket();
  // The edits overwrite bytes in place and keep the size at 129, so the length fields still hold.
  // Two different bytes in the sync address would show a swapped byte order.
  bytes[109] = 0x12, bytes[110] = 0x34;                   // sync address
  bytes[112] = kOptionPreview | kOptionStreamTerminated;  // options
  bytes[125] = kStartCodeAddressPriority;
  const auto data = ParseSacnData(bytes);
  // Stops the test on a refusal, since the lines below read through the parsed result.
  ASSERT_TRUE(data) << data.rejection().Describe();
  EXPECT_EQ(data->cid, kCid);
  EXPECT_EQ(data->sourceName, "Desk A");
  EXPECT_EQ(data->priority, 150);
  EXPECT_EQ(data->syncAddress, 0x1234);
  EXPECT_EQ(data->sequence, 0x2A);
  EXPECT_TRUE(data->Preview());
  EXPECT_TRUE(data->Terminated());
  EXPECT_EQ(data->universe, 0x0102);
  EXPECT_EQ(data->startCode, kStartCodeAddressPriority);
  EXPECT_EQ(data->values, (Bytes{10, 20, 30}));
}

TEST(SacnDataTest, RoundTripsAFullUniverseAndALongName) {
  SacnData data;
  data.cid = kCid;
  data.sourceName = std::string(70, 'N');  // 63 fit, with the closing zero
  data.universe = 63999;
  data.priority = 200;
  data.options = kOptionForceSynchronization;
  data.values.resize(512);
  // The cast keeps the low byte: slot 37 holds 259 - 256 = 3. As 7 is odd, 256 slots in a row take
  // 256 different values, so a shifted or repeated slot shows up.
  for (std::size_t i = 0; i < 512; ++i) data.values[i] = static_cast<std::uint8_t>(i * 7);
  const Bytes bytes = BuildSacnData(data);
  // 126 bytes up to and including the start code, plus 512 slots: the largest data packet the
  // parser accepts.
  ASSERT_EQ(bytes.size(), 638u);
  const auto back = ParseSacnData(bytes);
  ASSERT_TRUE(back) << back.rejection().Describe();
  EXPECT_EQ(back->sourceName, std::string(63, 'N'));
  EXPECT_EQ(back->values, data.values);
  EXPECT_EQ(back->options, kOptionForceSynchronization);
  EXPECT_FALSE(back->Preview());
  EXPECT_FALSE(back->Terminated());
}

// One row of a refusal table: how to spoil a good packet, and the kind and exact text of the
// refusal expected. The name only labels failures.
struct Damage {
  const char* name;
  std::function<void(Bytes&)> damage;
  Rejection::Kind kind;
  std::string reason;
};

// Writes the low `size` bytes of value in network order, filling from the last byte back: Put(b,
// 16, 0x6071, 2) sets b[16] to 0x60 and b[17] to 0x71. It does not grow the packet, so at + size
// must lie within it.
void Put(Bytes& bytes, std::size_t at, std::uint32_t value, int size) {
  for (int i = size - 1; i >= 0; --i) {
    bytes[at + i] = static_cast<std::uint8_t>(value);
    value >>= 8;
  }
}

TEST(SacnDataTest, RefusesEachMalformedFieldAndSaysWhy) {
  // A row that spoils flags keeps the length bits, and the other way round, so only one check can
  // fail. The two resizing rows also upset the layers' lengths, yet expect the size check's
  // answer, which pins that check as the earlier one: 639 is the size of the whole packet, not a
  // length read from it.
  const std::vector<Damage> cases = {
      {"cut inside the header", [](Bytes& b) { b.resize(125); }, Rejection::Kind::kTooShort,
       "125 < 126 bytes"},
      {"past 512 slots", [](Bytes& b) { b.resize(639); }, Rejection::Kind::kLengthMismatch,
       "length field 639 does not fit"},
      {"preamble size", [](Bytes& b) { Put(b, 0, 0x0011, 2); }, Rejection::Kind::kNotAcn,
       "no ACN packet identifier"},
      {"post-amble size", [](Bytes& b) { Put(b, 2, 0x0001, 2); }, Rejection::Kind::kNotAcn,
       "no ACN packet identifier"},
      {"identifier", [](Bytes& b) { b[8] = 'F'; }, Rejection::Kind::kNotAcn,
       "no ACN packet identifier"},
      {"root flags", [](Bytes& b) { Put(b, 16, 0x6071, 2); }, Rejection::Kind::kBadFlags,
       "flags 0x6, not 0x7"},
      {"root length", [](Bytes& b) { Put(b, 16, 0x7072, 2); }, Rejection::Kind::kLengthMismatch,
       "length field 114 does not fit"},
      {"root vector", [](Bytes& b) { Put(b, 18, 0x00000003, 4); }, Rejection::Kind::kWrongVector,
       "vector 0x3, not 0x4"},
      {"framing flags", [](Bytes& b) { Put(b, 38, 0xF05B, 2); }, Rejection::Kind::kBadFlags,
       "flags 0xF, not 0x7"},
      {"framing length", [](Bytes& b) { Put(b, 38, 0x705A, 2); }, Rejection::Kind::kLengthMismatch,
       "length field 90 does not fit"},
      {"framing vector", [](Bytes& b) { Put(b, 40, 0x00000001, 4); }, Rejection::Kind::kWrongVector,
       "vector 0x1, not 0x2"},
      {"DMP flags", [](Bytes& b) { Put(b, 115, 0x000E, 2); }, Rejection::Kind::kBadFlags,
       "flags 0x0, not 0x7"},
      {"DMP length", [](Bytes& b) { Put(b, 115, 0x700D, 2); }, Rejection::Kind::kLengthMismatch,
       "length field 13 does not fit"},
      {"DMP vector", [](Bytes& b) { b[117] = 0x01; }, Rejection::Kind::kWrongVector,
       "vector 0x1, not 0x2"},
      {"address and data type", [](Bytes& b) { b[118] = 0xA2; }, Rejection::Kind::kWrongField,
       "field 0xA2, not 0xA1"},
      {"first property address", [](Bytes& b) { Put(b, 119, 0x0001, 2); },
       Rejection::Kind::kWrongField, "field 0x1, not 0x0"},
      {"address increment", [](Bytes& b) { Put(b, 121, 0x0002, 2); }, Rejection::Kind::kWrongField,
       "field 0x2, not 0x1"},
      {"value count", [](Bytes& b) { Put(b, 123, 0x0005, 2); }, Rejection::Kind::kLengthMismatch,
       "length field 5 does not fit"},
      {"priority past 200", [](Bytes& b) { b[108] = 201; }, Rejection::Kind::kOutOfRange,
       "value 201 past 200"},
      {"universe 0", [](Bytes& b) { Put(b, 113, 0, 2); }, Rejection::Kind::kOutOfRange,
       "value 0 past 63999"},
      {"universe past 63999", [](Bytes& b) { Put(b, 113, 64000, 2); }, Rejection::Kind::kOutOfRange,
       "value 64000 past 63999"},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = DataPacket();
    // Proves the packet good before the damage, so the refusal below can only come from it.
    ASSERT_TRUE(ParseSacnData(bytes));
    c.damage(bytes);
    const auto parsed = ParseSacnData(bytes);
    // An accepted packet has no rejection to read, so the test ends here rather than go on to the
    // next two lines.
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.rejection().kind, c.kind);
    EXPECT_EQ(parsed.rejection().Describe(), c.reason);
  }
}

// Cuts of 0 to 128 bytes. Those under 126 lack part of the header; 126 to 128 have all of it, and
// are wrong only in that lengths and value count promise more than is there.
TEST(SacnDataTest, RefusesEveryCutOfAGoodPacket) {
  const Bytes good = DataPacket();
  for (std::size_t size = 0; size < good.size(); ++size) {
    SCOPED_TRACE(size);
    EXPECT_FALSE(ParseSacnData(ByteView(good.data(), size)));
  }
}

TEST(SacnDiscoveryTest, BuildsTheStandardsBytes) {
  SacnDiscovery discovery;
  discovery.cid = kCid;
  discovery.sourceName = "Desk A";
  discovery.page = 0;
  discovery.lastPage = 1;
  discovery.universes = {1, 258};
  EXPECT_EQ(BuildSacnDiscovery(discovery), DiscoveryPacket());
}

// The packet has no count of universes; the number follows from the size, (124 - 120) / 2 = 2.
TEST(SacnDiscoveryTest, ReadsTheListBack) {
  const auto discovery = ParseSacnDiscovery(DiscoveryPacket());
  ASSERT_TRUE(discovery) << discovery.rejection().Describe();
  EXPECT_EQ(discovery->cid, kCid);
  EXPECT_EQ(discovery->sourceName, "Desk A");
  EXPECT_EQ(discovery->page, 0);
  EXPECT_EQ(discovery->lastPage, 1);
  EXPECT_EQ(discovery->universes, (std::vector<std::uint16_t>{1, 258}));
}

TEST(SacnDiscoveryTest, RefusesEachMalformedFieldAndSaysWhy) {
  // The extra byte leaves five bytes of list, which is no whole number of universes; the reason
  // names the packet's size, 125, and not the root length, which is now one short as well. The
  // last row sets page 2 against the packet's own last page, 1.
  const std::vector<Damage> cases = {
      {"cut inside the header", [](Bytes& b) { b.resize(119); }, Rejection::Kind::kTooShort,
       "119 < 120 bytes"},
      {"half a universe", [](Bytes& b) { b.push_back(0); }, Rejection::Kind::kLengthMismatch,
       "length field 125 does not fit"},
      {"root vector", [](Bytes& b) { Put(b, 18, 0x00000004, 4); }, Rejection::Kind::kWrongVector,
       "vector 0x4, not 0x8"},
      {"root length", [](Bytes& b) { Put(b, 16, 0x706D, 2); }, Rejection::Kind::kLengthMismatch,
       "length field 109 does not fit"},
      {"framing flags", [](Bytes& b) { Put(b, 38, 0x3056, 2); }, Rejection::Kind::kBadFlags,
       "flags 0x3, not 0x7"},
      {"framing vector", [](Bytes& b) { Put(b, 40, 0x00000001, 4); }, Rejection::Kind::kWrongVector,
       "vector 0x1, not 0x2"},
      {"list flags", [](Bytes& b) { Put(b, 112, 0x500C, 2); }, Rejection::Kind::kBadFlags,
       "flags 0x5, not 0x7"},
      {"list length", [](Bytes& b) { Put(b, 112, 0x700E, 2); }, Rejection::Kind::kLengthMismatch,
       "length field 14 does not fit"},
      {"list vector", [](Bytes& b) { Put(b, 114, 0x00000002, 4); }, Rejection::Kind::kWrongVector,
       "vector 0x2, not 0x1"},
      {"page past the last", [](Bytes& b) { b[118] = 2; }, Rejection::Kind::kOutOfRange,
       "value 2 past 1"},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = DiscoveryPacket();
    ASSERT_TRUE(ParseSacnDiscovery(bytes));
    c.damage(bytes);
    const auto parsed = ParseSacnDiscovery(bytes);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.rejection().kind, c.kind);
    EXPECT_EQ(parsed.rejection().Describe(), c.reason);
  }
}

// Only the framing vector at offset 40 is changed, so the root vector stays extended and the rest
// stays a discovery body: the kind is told from the vectors, without a check of what follows. The
// 43 zero bytes carry no ACN identifier and end one byte short of the framing vector's end.
TEST(SacnKindTest, TellsDataDiscoveryAndSynchronizationApart) {
  Bytes sync = DiscoveryPacket();
  Put(sync, 40, kVectorExtendedSynchronization, 4);
  Bytes other = DiscoveryPacket();
  Put(other, 40, 0x00000007, 4);
  EXPECT_EQ(KindOf(DataPacket()), SacnKind::kData);
  EXPECT_EQ(KindOf(DiscoveryPacket()), SacnKind::kDiscovery);
  EXPECT_EQ(KindOf(sync), SacnKind::kSynchronization);
  EXPECT_EQ(KindOf(other), SacnKind::kUnknown);
  EXPECT_EQ(KindOf(Bytes(43, 0)), SacnKind::kUnknown);
}

TEST(SacnOriginTest, NamesTheSenderOfARefusedPacketAsFarAsItsBytesGo) {
  // The DMP vector at 117 lies behind both the CID and the universe, so a parse refuses this
  // packet while its origin can still be read in full.
  Bytes badDmp = DataPacket();
  badDmp[117] = 0x01;
  const SacnOrigin fromData = OriginOf(badDmp);
  EXPECT_EQ(fromData.cid, kCid);
  EXPECT_EQ(fromData.universe, 0x0102);

  // 100 bytes hold the CID, which ends at 37, but not the universe at 113. The temporary packet
  // lives until the end of this statement, long enough for the view passed to the call.
  const SacnOrigin cut = OriginOf(ByteView(DataPacket().data(), 100));
  EXPECT_EQ(cut.cid, kCid);
  EXPECT_FALSE(cut.universe);

  Bytes notAcn = DataPacket();
  // Spoils the first byte of the identifier: without it the bytes at the CID's place are not taken
  // for a CID.
  notAcn[4] = 'X';
  EXPECT_FALSE(OriginOf(notAcn).cid);
}

// The universe's two bytes become the last two of 239.255.x.x, so 0x0102 gives 1.2. The discovery
// universe, 250 * 256 + 214 = 64214, lies past the 63999 allowed for data, and must still map to a
// group.
TEST(SacnMulticastTest, GroupsAreTheUniversesHighAndLowBytes) {
  EXPECT_EQ(FormatIpv4(MulticastGroup(1)), "239.255.0.1");
  EXPECT_EQ(FormatIpv4(MulticastGroup(0x0102)), "239.255.1.2");
  EXPECT_EQ(FormatIpv4(MulticastGroup(kDiscoveryUniverse)), "239.255.250.214");
}

}  // namespace
}  // namespace varnok::sacn
