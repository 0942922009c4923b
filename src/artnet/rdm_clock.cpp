#include "artnet/rdm_clock.h"

#include "common/text_format.h"

namespace varnok {

std::uint8_t ToBcd(int value) { return static_cast<std::uint8_t>((value / 10) * 16 + value % 10); }

int FromBcd(std::uint8_t value) { return (value >> 4) * 10 + (value & 0x0F); }

std::optional<std::array<std::uint8_t, 8>> BuildClockData(const ClockTime& time) {
  // The year travels as two BCD digits; other centuries have no form.
  if (time.year < 2000 || time.year > 2099) return std::nullopt;
  return std::array<std::uint8_t, 8>{
      0x01,  // a plain 1, not a time field
      ToBcd(time.second),
      ToBcd(time.minute),
      ToBcd(time.hour),
      ToBcd(time.day),
      ToBcd(time.month),
      ToBcd(time.weekday),
      ToBcd(time.year - 2000),
  };
}

// Only the four tests below decide; the START Code, UIDs, response type and
// checksum of the reply are not looked at.
std::optional<std::string> ParseClockReplyLine(ByteView datagram) {
  constexpr std::size_t kDataAt = 48;
  if (datagram.size() < kDataAt + 8 || ArtNetOpCode(datagram) != artnet::kOpRdm) {
    return std::nullopt;
  }
  const bool isClockAnswer = datagram[44] == rdm::kGetCommandResponse &&
                             get_be16(&datagram[45]) == rdm::kClockPid && datagram[47] >= 8 &&
                             datagram[kDataAt] == 0x01;
  if (!isClockAnswer) return std::nullopt;
  const auto field = [&](std::size_t i) { return FromBcd(datagram[kDataAt + i]); };
  return Format("%02d:%02d:%02d %02d/%02d/%04d", field(3), field(2), field(1), field(4), field(5),
                field(7) + 2000);
}

}  // namespace varnok
