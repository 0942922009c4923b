// varnok-cli artnet against simulated nodes of other makers that answer in
// ways of their own: ports that both send and receive, and older nodes with
// replies without a BindIndex, one for every four ports.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "artnet/artnet_frames.h"
#include "cli/rig_fixture.h"

namespace varnok::cli {
namespace {

using nlohmann::json;
using testing::CliRun;
using namespace std::chrono_literals;

// Checks how the tool lists and changes ports that have two sides or come in replies without a
// BindIndex, and whether its text tables keep their columns when names go beyond ASCII. A test
// starts a single simulated node, reads its ports through ListedPorts or the printed table, and
// checks changes against the state Standard returns. The node must be started first. Column checks
// count characters through Columns and ColumnOf, because a byte count would be off by one for each
// two-byte letter.
constexpr std::uint16_t kToolPort = 39998;
constexpr std::uint16_t kNodePort = 36456;
constexpr std::uint16_t kArtNetPort = 36457;
constexpr const char* kArtNetNode = "127.0.0.2";  // the only node: a standard one

class ArtNetReading : public testing::RigTest {
 protected:
  ArtNetReading() : RigTest(kToolPort, kNodePort, "varnok-artnet-reading-", kArtNetPort) {}

  // `twoWay` gives each port an input side beside its output, and `unbound` makes the replies
  // leave out the BindIndex. No RDM devices are set here, so the RDM test fills in its options
  // itself.
  void StartNode(int ports, bool twoWay, bool unbound) {
    sim::SimulatorOptions options;
    // Without a node of ours the standard one comes first, at index 0 and 127.0.0.2.
    options.nodeCount = 0;
    options.artNetNodeCount = 1;
    options.portsPerNode = ports;
    options.twoWayPorts = twoWay;
    options.unboundReplies = unbound;
    options.verbose = false;
    StartSimulator(options);
  }
  json ListedPorts() {
    const CliRun run = RunArtNet({"list", "--json"});
    // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns nothing.
    EXPECT_EQ(run.status, 0) << run.err;
    const json nodes = json::parse(run.out);
    EXPECT_EQ(nodes.size(), 1u) << run.out;
    // An empty list gives an empty array, so the caller's check of the size fails cleanly instead
    // of indexing a node that is not there.
    return nodes.empty() ? json::array() : nodes[0]["ports"];
  }
  sim::SimArtNetNode Standard() { return *Node(0).artNet; }
};

TEST_F(ArtNetReading, TwoWayPortsAreListedAndSetOnEachSide) {
  StartNode(4, true, false);
  const json ports = ListedPorts();
  // Each of the four ports yields two entries, output first: port p + 1 is at 2p and 2p + 1, so
  // port 3 is at 4 and 5.
  ASSERT_EQ(ports.size(), 8u) << ports.dump();
  for (std::size_t p = 0; p < 4; ++p) {
    const json& out = ports[2 * p];
    const json& in = ports[2 * p + 1];
    EXPECT_EQ(out["port"], p + 1);
    EXPECT_EQ(in["port"], p + 1);
    EXPECT_EQ(in["bind_index"], out["bind_index"]);
    EXPECT_EQ(out["direction"], "out");
    EXPECT_EQ(in["direction"], "in");
    EXPECT_EQ(out["universe"], p);
    // The simulator sets each input one universe above the output of the same port, so a mix-up of
    // the two sides shows.
    EXPECT_EQ(in["universe"], p + 1);
    // Merging belongs to outputs; an input has null here.
    EXPECT_EQ(in["merge"], nullptr);
  }
  const CliRun table = RunArtNet({"list"});
  // A space joins the two sides of one port, and a comma parts it from the next.
  EXPECT_NE(table.out.find("out 0:0:0 (0) in 0:0:1 (1), out 0:0:1 (1) in 0:0:2 (2)"),
            std::string::npos)
      << table.out;

  // Each side alone, then both: the side not named stays as it was.
  CliRun run = RunArtNet({"set", kArtNetNode, "--input-universe", "2=0:0:9"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("port 2 input universe"), std::string::npos) << run.out;
  EXPECT_EQ(Standard().binds[0].ports[1].inputSwitch, 9);
  // Port 2 started with output 1 and input 2; only the input was named.
  EXPECT_EQ(Standard().binds[0].ports[1].portSwitch, 1);
  run = RunArtNet({"set", kArtNetNode, "--universe", "3=0:0:12"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(Standard().binds[0].ports[2].portSwitch, 12);
  EXPECT_EQ(Standard().binds[0].ports[2].inputSwitch, 3);
  run = RunArtNet({"set", kArtNetNode, "--universe", "1=0:0:14", "--input-universe", "1=0:0:15"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out.find("DIFFERS"), std::string::npos) << run.out;
  EXPECT_EQ(Standard().binds[0].ports[0].portSwitch, 14);
  EXPECT_EQ(Standard().binds[0].ports[0].inputSwitch, 15);

  // A new Net would move every input side as well.
  run = RunArtNet({"set", kArtNetNode, "--universe", "1=1:0:0", "--universe", "2=1:0:1",
                   "--universe", "3=1:0:2", "--universe", "4=1:0:3"});
  // All four outputs were named, so they do agree on one Net. The refusal comes from the inputs,
  // which share the bind's Net and were not named.
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("input sides too"), std::string::npos) << run.err;
  EXPECT_EQ(Standard().binds[0].net, 0);
}

// Characters, not bytes.
std::size_t Columns(const std::string& text) {
  std::size_t columns = 0;
  for (const char c : text) {
    // In UTF-8 the bytes after the first of a character have the form 10xxxxxx. For C3 BC, the
    // first gives 0xC0 and counts, the second gives 0x80 and does not.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++columns;
  }
  return columns;
}

// The terminal column where `word` starts in `line`: characters, not bytes.
std::size_t ColumnOf(const std::string& line, const std::string& word) {
  const std::size_t at = line.find(word);
  if (at == std::string::npos) return std::string::npos;
  std::size_t column = 0;
  // Only the bytes before the word count, so a word at the start of the line is in column 0.
  for (std::size_t i = 0; i < at; ++i) {
    if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++column;
  }
  return column;
}

TEST_F(ArtNetReading, TheListsColumnsLineUpWithNamesPastAscii) {
  StartNode(2, false, false);
  // Nine characters, two of them two bytes in UTF-8.
  const std::string name =
      "B\xC3\xBChne S\xC3\xBC"
      "d";
  CliRun run = RunArtNet({"set", kArtNetNode, "--short-name", name});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  run = RunArtNet({"list"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string header = run.out.substr(0, run.out.find('\n'));
  // With one node, what follows the header's line break is that node's row.
  const std::string row = run.out.substr(header.size() + 1);
  ASSERT_NE(row.find(name), std::string::npos) << run.out;
  // The first port's text opens the PORTS column, so it must start right under the heading.
  EXPECT_EQ(ColumnOf(row, "out 0:0:0 (0)"), ColumnOf(header, "PORTS")) << run.out;
  EXPECT_EQ(ColumnOf(row, "2.14"), ColumnOf(header, "FIRMWARE")) << run.out;
}

// The RDM table too, with labels past ASCII and past the label column's
// usual width.
TEST_F(ArtNetReading, TheRdmTablesColumnsLineUpWithLabelsPastAscii) {
  sim::SimulatorOptions options;
  options.nodeCount = 0;
  options.artNetNodeCount = 1;
  options.portsPerNode = 1;
  // Two of the three devices get a new label and the third keeps its own, so one table mixes
  // lengths.
  options.rdmDevices = 3;
  options.verbose = false;
  StartSimulator(options);
  // The first literal is split before the "d" because a hex escape takes in every hex digit that
  // follows, and "\xBCd" would be read as one number. The second label has 32 characters, the
  // longest RDM allows.
  const std::vector<std::pair<std::string, std::string>> labels = {
      {"7FF0:00010000",
       "B\xC3\xBChne S\xC3\xBC"
       "d"},
      {"7FF0:00010001", "A label of thirty-one characters"},
  };
  for (const auto& [uid, label] : labels) {
    const CliRun set = RunArtNet({"rdm", kArtNetNode, "--uid", uid, "--label", label});
    ASSERT_EQ(set.status, 0) << set.out << set.err;
  }
  const CliRun run = RunArtNet({"rdm", kArtNetNode});
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream lines(run.out);
  std::string header;
  std::getline(lines, header);
  // Taken from the first device and expected at the end of all three rows.
  const std::string software = Standard().binds[0].ports[0].devices[0].softwareVersion;
  int rows = 0;
  for (std::string row; std::getline(lines, row); ++rows) {
    SCOPED_TRACE(row);
    // The software version, the last column, after the label.
    EXPECT_EQ(row.compare(row.size() - software.size(), software.size(), software), 0);
    EXPECT_EQ(ColumnOf(row, "0x7FF0"), ColumnOf(header, "MANUF."));
    // The start of the last column is worked out from the row's end, since a search could stop at
    // the same digits in a label.
    EXPECT_EQ(Columns(row) - software.size(), ColumnOf(header, "SOFTWARE")) << run.out;
  }
  // Without this, a table with no rows would pass, as the loop would check nothing.
  EXPECT_EQ(rows, 3) << run.out;
}

TEST_F(ArtNetReading, AnOlderNodesRepliesAreOneNodeWithEveryPortInOrder) {
  // Ten ports at four to a reply make three replies, of 4, 4 and 2 ports.
  StartNode(10, false, true);
  // The node's first reply sent again now and then from its address, as
  // when it answers another program's poll too.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(0x7F000002);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  std::atomic<bool> listed{false};
  std::thread resender([fd, &listed] {
    // Address, MAC and universes match the node's own first reply, so the tool has to see it as a
    // repeat and not as four more ports.
    ArtPollReplyContent c;
    c.address = 0x7F000002;
    c.numPorts = 4;
    c.portTypes = {0x80, 0x80, 0x80, 0x80};
    c.swOut = {0, 1, 2, 3};
    c.mac = {0x02, 0xA4, 0, 0, 0, 0};
    Bytes reply = BuildArtPollReply(c);
    reply.resize(artnet::kPollReplyStandardSize);
    sockaddr_in tool{};
    tool.sin_family = AF_INET;
    tool.sin_addr.s_addr = htonl(kLoopback);
    tool.sin_port = htons(kArtNetPort);
    while (!listed) {
      std::this_thread::sleep_for(50ms);
      ::sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&tool), sizeof tool);
    }
  });
  const json ports = ListedPorts();
  listed = true;
  resender.join();
  ::close(fd);
  // Counting the repeated reply again would give 14 or more.
  ASSERT_EQ(ports.size(), 10u) << ports.dump();
  for (std::size_t p = 0; p < 10; ++p) {
    EXPECT_EQ(ports[p]["port"], p + 1);
    EXPECT_EQ(ports[p]["universe"], p);
    // The replies carry no index, so the tool numbers them by their ports: p = 3 gives 1, p = 4
    // gives 2, and p = 9 gives 3.
    EXPECT_EQ(ports[p]["bind_index"], p / 4 + 1);
  }

  // Its first four ports can be changed; the others no ArtAddress can name.
  CliRun run = RunArtNet({"set", kArtNetNode, "--universe", "2=0:0:7"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(Standard().binds[0].ports[1].portSwitch, 7);
  run = RunArtNet({"set", kArtNetNode, "--universe", "6=0:0:8"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("carries no BindIndex"), std::string::npos) << run.err;
  // Port 6 is the second port of the second group and keeps its universe 5.
  EXPECT_EQ(Standard().binds[1].ports[1].portSwitch, 5);
}

}  // namespace
}  // namespace varnok::cli
