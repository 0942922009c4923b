// The patch of one port: where each RDM device's footprint lies in the 512
// slots of its universe, which footprints share a slot, which run past slot
// 512, and the plan that addresses the port's devices one after the other.
// Pure functions of what a survey read; no sending.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "artnet/rdm_packet.h"

namespace varnok::rig {

inline constexpr int kDmxSlots = 512;

// One device as the patch sees it.
struct PatchDevice {
  Uid uid{};
  // DMX_START_ADDRESS as read; nothing when it has none (footprint 0, 0xFFFF)
  // or could not be read.
  std::optional<std::uint16_t> startAddress;
  std::uint16_t footprint = 0;
  std::string label;  // for the window's hover and the tables
};

// A device with an address and a footprint: the slots first to last.
struct PatchRange {
  Uid uid{};
  int first = 0, last = 0;    // 1-based slots; last may be past 512
  bool pastEnd = false;       // last > 512
  std::vector<Uid> overlaps;  // the devices whose ranges share a slot with this one, by UID
};

struct PortPatch {
  // By start address, then UID.
  std::vector<PatchRange> ranges;
  // Devices with footprint 0: they take no slot.
  std::vector<Uid> noFootprint;
  // Devices with a footprint but no start address read: not placed.
  std::vector<Uid> unplaced;

  // The range of `uid`; nothing when it is not placed.
  const PatchRange* RangeOf(const Uid& uid) const;
  bool AnyOverlap() const;
};

PortPatch PatchOf(const std::vector<PatchDevice>& devices);

// Addressing in sequence: the devices with a footprint, in the order of
// today's start addresses (UID for ties; devices without an address last, by
// UID), each starting `gap` slots after the previous one's last slot.
struct SequenceStep {
  Uid uid{};
  std::optional<std::uint16_t> before;  // today's start address
  std::uint16_t after = 0;              // the planned one
  std::uint16_t footprint = 0;
};

struct SequencePlan {
  std::uint16_t start = 1, gap = 0;
  std::vector<SequenceStep> steps;
  std::vector<Uid> noFootprint;  // left as they are: they take no address
  bool fits = true;              // every planned footprint ends at slot 512 or before
  int lastSlot = 0;              // the last slot the plan uses (may be past 512)
  // "the plan needs slots 1 to 530, past 512"; empty when it fits.
  std::string WhyNot() const;
};

// `start` 1 to 512; `gap` slots left free between two devices.
SequencePlan PlanSequence(const std::vector<PatchDevice>& devices, std::uint16_t start = 1,
                          std::uint16_t gap = 0);

}  // namespace varnok::rig
