/*
 * Puts the common header, a big-endian Length and a job code, in front of a payload, and checks or
 * takes apart that header on arrival. The frame parsers rely on JobFrameMismatch before they read
 * fields, while JobStatusLine only describes a datagram as text.
 */
#include "jobproto/job_frame.h"

#include <algorithm>

#include "common/text_format.h"

namespace varnok {

namespace {
constexpr std::size_t kHeaderSize = 3;  // Length (2) and job code (1)
}  // namespace

Bytes BuildJobFrame(std::uint8_t code, ByteView payload) {
  Bytes frame(kHeaderSize + payload.size());
  // The Length field counts the job code and the payload.
  put_be16(frame.data(), static_cast<std::uint16_t>(payload.size() + 1));
  frame[2] = code;
  std::copy(payload.begin(), payload.end(), frame.begin() + kHeaderSize);
  return frame;
}

Bytes BuildStopFrame() { return BuildJobFrame(job::kStop, {}); }

bool IsStopDatagram(const Datagram& datagram, std::uint16_t localPort) {
  // Code, loopback sender and port must all match, so a stop frame arriving from another host or
  // port does not count.
  return datagram.bytes.size() >= kHeaderSize && datagram.bytes[2] == job::kStop &&
         datagram.senderAddress == kLoopback && datagram.senderPort == localPort;
}

Parsed<JobFrameView> ParseJobFrame(ByteView datagram) {
  if (datagram.size() < kHeaderSize) return TooShort(datagram.size(), kHeaderSize);
  JobFrameView view;
  view.lengthField = get_be16(datagram.data());
  view.code = datagram[2];
  // The payload is a view into the caller's bytes and must not outlive them.
  view.payload = datagram.subspan(kHeaderSize);
  return view;
}

std::optional<Rejection> JobFrameMismatch(ByteView datagram, std::uint8_t code, std::size_t size) {
  // The code is compared before the size, so a short frame of another kind is reported as a wrong
  // code.
  if (datagram.size() >= kHeaderSize && datagram[2] != code) return WrongJobCode(datagram[2], code);
  if (datagram.size() < size) return TooShort(datagram.size(), size);
  return std::nullopt;
}

std::optional<std::string> JobStatusLine(ByteView datagram) {
  const auto frame = ParseJobFrame(datagram);
  if (!frame) return std::nullopt;
  std::string line = Format("JOB %d, %d bytes", frame->code, static_cast<int>(datagram.size()));
  // Shown only: a frame whose Length does not fit is still handled.
  if (frame->lengthField + std::size_t{2} != datagram.size()) line += " (JobLen mismatch)";
  if (frame->code == job::kStatusOk) line += " ---> OK!";
  if (frame->code == job::kStatusError) line += " ---> Error!";
  return line;
}

}  // namespace varnok
