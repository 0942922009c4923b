// The tests' own sACN and ArtDmx datagrams for the monitor: a source with a
// CID and a name that numbers its packets as a real one does.
#pragma once

#include <cstdint>
#include <vector>

#include "artnet/artnet_frames.h"
#include "common/bytes.h"
#include "sacn/sacn_frames.h"

namespace varnok::monitor::testing {

inline sacn::Cid CidOf(std::uint8_t n) {
  sacn::Cid cid{};
  cid.fill(n);
  return cid;
}

struct SacnSource {
  std::uint8_t id = 1;
  std::uint8_t priority = 100;
  std::uint8_t sequence = 0;

  Bytes Packet(std::uint16_t universe, const std::vector<std::uint8_t>& values,
               std::uint8_t options = 0, std::uint8_t startCode = sacn::kStartCodeLevels) {
    sacn::SacnData data;
    data.cid = CidOf(id);
    data.sourceName = "Source " + std::to_string(id);
    data.priority = priority;
    data.sequence = sequence++;
    data.options = options;
    data.universe = universe;
    data.startCode = startCode;
    data.values.assign(values.begin(), values.end());
    return sacn::BuildSacnData(data);
  }
};

inline Bytes ArtDmx(std::uint16_t universe, const std::vector<std::uint8_t>& channels,
                    std::uint8_t sequence = 0, std::uint8_t physical = 0) {
  Bytes payload(6 + channels.size());
  payload[0] = sequence;
  payload[1] = physical;
  payload[2] = static_cast<std::uint8_t>(universe);
  payload[3] = static_cast<std::uint8_t>(universe >> 8);
  put_be16(&payload[4], static_cast<std::uint16_t>(channels.size()));
  std::copy(channels.begin(), channels.end(), payload.begin() + 6);
  return BuildArtNet(artnet::kOpDmx, payload);
}

}  // namespace varnok::monitor::testing
