// The RDM devices behind an Art-Net node's output ports, read for
// the command-line tool and the rig window alike: each port's table of
// devices, then for each device DEVICE_INFO, DEVICE_LABEL,
// DMX_START_ADDRESS and SOFTWARE_VERSION_LABEL, with a problem text for each
// field that did not answer; and the three changes (start address, label,
// identify), each read before and after its SET. Ports the node says pass no
// RDM are not asked; a broadcast UID in a table is listed as such, never
// asked and never a target. Callback-driven on an
// ExchangeRunner: whoever drives the runner (a poll loop, a socket notifier)
// drives the survey. Requests already queued finish safely after the survey
// is gone; only their callbacks are the caller's to guard.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "artnet/rdm_packet.h"
#include "rig/artnet/artnet_node.h"
#include "rig/artnet/artnet_rdm.h"
#include "rig/artnet/rdm_device_details.h"

namespace varnok::rig {

// What one GET gave: its value as text, or why there is none.
struct RdmReading {
  bool ok = false;
  bool answered = false;  // a refusal is an answer too
  std::string text = "-";
  Bytes data;  // an ACK's parameter data
};

// A DMX_START_ADDRESS reading's value; nothing when it has none or is short.
std::optional<std::uint16_t> StartAddressOf(const RdmReading& reading);

inline constexpr const char* kBroadcastUidRow = "not a device (broadcast UID in the node's table)";

struct RdmDeviceRow {
  int port = 0;  // counted from 1 over all the node's ports
  std::uint16_t universe = 0;
  Uid uid{};
  bool broadcast = false;  // a broadcast UID: infoError says so, nothing was asked
  std::optional<RdmDeviceInfo> info;
  bool infoAnswered = false;
  std::string infoError;
  RdmReading label, startAddress, software;
  // What the device lists in SUPPORTED_PARAMETERS, and those of them read.
  RdmDeviceDetails details;

  std::uint16_t Manufacturer() const { return static_cast<std::uint16_t>((uid[0] << 8) | uid[1]); }
  // Every GET had an answer, a refusal included.
  bool AllAnswered() const;
  // The footprint DEVICE_INFO names; 0 when it was not read.
  std::uint16_t Footprint() const { return info ? info->footprint : 0; }
};

// An output port RDM may go through: the first port number of each port-address.
struct RdmPort {
  RdmPort(int number, std::uint16_t portAddress) : number(number), portAddress(portAddress) {}
  int number = 0;
  std::uint16_t portAddress = 0;
  std::string notAsked;  // why the port is not asked (the node reports RDM disabled on it)
  bool idle = false;     // it outputs no data (olad's unpatched ports): silence is no failure
};

// The node's output ports, or only port `only`; nothing, with *error saying
// why, when `only` is not an output port of the node. Ports not to be asked
// are there with the reason.
std::optional<std::vector<RdmPort>> RdmPortsOf(const ArtNetNode& node, std::optional<int> only,
                                               std::string* error);

// One SET with the GETs around it.
struct RdmChange {
  std::string field;  // "dmx address", "label", "identify"
  std::uint16_t parameterId = 0;
  Bytes data;
  std::string asked;  // the value asked for, as text
  std::function<std::string(ByteView)> show;
};
RdmChange StartAddressChange(std::uint16_t address);
RdmChange LabelChange(const std::string& label);
RdmChange IdentifyChange(bool on);

struct RdmChangeResult {
  RdmReading before, after;
  RdmAnswer set;
  std::string notSent;  // why nothing was sent
  // The device took the SET (at once or after an ACK_TIMER) and reads back what was asked.
  bool Confirmed(const RdmChange& change) const;
  // "ok", "SET refused: NACK: …", "no answer", "DIFFERS (asked …)", "the device is still busy …"
  std::string Verdict(const RdmChange& change) const;
};

class RdmSurvey {
 public:
  RdmSurvey(ExchangeRunner& runner, Ipv4 node, std::uint16_t nodePort,
            const std::vector<RdmPort>& ports, std::chrono::milliseconds timeout = kRdmTimeout);

  // Every device of every port, in the order the tables arrived. `tableMissing`
  // hears each port whose table did not arrive complete in time, but for idle
  // ports, which are only listed.
  struct Listing {
    std::vector<RdmDeviceRow> devices;
    std::vector<int> portsWithoutTable;
    std::vector<int> idlePortsWithoutTable;  // no failure: none was expected
    bool AllAnswered() const;
  };
  void List(bool flush, std::function<void(int port)> tableMissing,
            std::function<void(Listing)> done);
  // The first port, in port order, whose table holds `uid`; nothing when none
  // does or `uid` is a broadcast UID.
  void Find(const Uid& uid, bool flush, std::function<void(std::optional<int> port)> done);
  // Reads the device's field before, sets it, reads it after. `port` is one of
  // the survey's; a broadcast UID is refused with nothing sent.
  void Change(int port, const Uid& uid, RdmChange change,
              std::function<void(const RdmChangeResult&)> done);
  // One GET of a device behind one of the survey's ports; a broadcast UID or
  // another port answers "no answer" with nothing sent.
  void Get(int port, const Uid& uid, std::uint16_t parameterId, RdmLink::AnswerDone done);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace varnok::rig
