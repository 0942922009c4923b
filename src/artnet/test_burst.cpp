#include "artnet/test_burst.h"

#include <algorithm>

namespace varnok {

std::vector<Bytes> BuildTestBurst() {
  constexpr std::uint8_t kId[8] = {'R', 'I', 'R', 'A', 'V', 'O', 'D', 0};
  Bytes datagram(1048, 0);
  std::copy(std::begin(kId), std::end(kId), datagram.begin());
  put_le16(&datagram[8], 20);  // size of this header, bytes 0-19
  datagram[10] = 0x00;
  datagram[11] = 0x01;
  datagram[12] = 0x7F;
  datagram[13] = 0x01;
  // 14: sequence, set per datagram below; 15: zero.
  put_le16(&datagram[16], 2);  // two blocks follow
  datagram[18] = 0xAA;
  datagram[19] = 0xBB;
  for (std::size_t block : {std::size_t{20}, std::size_t{534}}) {
    put_le16(&datagram[block], 512);  // block length
    std::fill_n(&datagram[block + 2], 512, std::uint8_t{0x10});
  }

  std::vector<Bytes> burst;
  for (int k = 0; k < 8; ++k) {
    datagram[14] = static_cast<std::uint8_t>(2 * k);
    burst.push_back(datagram);
  }
  // The closing datagram is the header of the last one with no blocks.
  put_le16(&datagram[16], 0);
  burst.emplace_back(datagram.begin(), datagram.begin() + 20);
  return burst;
}

}  // namespace varnok
