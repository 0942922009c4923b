// tshark capturing the tests' sACN and ArtDmx on the namespace's loopback,
// live, and decoding their levels with its own dissectors: an account of
// what went over the wire that owes nothing to Varnok's parsers.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace varnok::monitor::testing {

inline constexpr const char* kTsharkPath = "/usr/bin/tshark";

// One packet as tshark decodes it.
struct DecodedDmx {
  std::string protocol;  // "sacn" or "artnet", as the monitor names them
  std::string source;    // the sender's IPv4 address
  int universe = -1;
  std::vector<int> levels;  // one per slot tshark shows
};

class TsharkDmxCapture {
 public:
  // Captures UDP to `sacnPort` and `artNetPort` on the loopback; returns once
  // tshark has decoded a probe datagram of this capture's own, so that
  // nothing sent afterwards is missed. capturing() says whether it came.
  TsharkDmxCapture(std::uint16_t sacnPort, std::uint16_t artNetPort);
  ~TsharkDmxCapture();
  TsharkDmxCapture(const TsharkDmxCapture&) = delete;
  TsharkDmxCapture& operator=(const TsharkDmxCapture&) = delete;

  bool capturing() const { return capturing_; }

  // The next `count` DMX packets from any source but the probe's, in the
  // order tshark saw them; fewer when tshark stopped first (its own limit
  // on the capture's length ends a wait for a packet that never came).
  std::vector<DecodedDmx> Next(std::size_t count);

 private:
  enum class Read { kLine, kNothingYet, kEnded };
  // The next line of tshark's output, waiting at most `milliseconds` (-1:
  // until tshark writes or ends).
  Read NextLine(int milliseconds, std::string* line);

  pid_t tshark_ = -1;
  int output_ = -1;
  std::string unread_;
  bool capturing_ = false;
};

// The levels of tshark's sACN DMX view (decimal, zeros shown): occurrences
// split by ';', each a row "NNN-NNN: v v v ... | v v ...", after one heading
// row of slot numbers that has no colon.
std::vector<int> SacnViewLevels(const std::string& view);

// The levels of ArtDmx data as tshark's field shows them: hex, two digits a
// slot.
std::vector<int> HexLevels(const std::string& hex);

}  // namespace varnok::monitor::testing
