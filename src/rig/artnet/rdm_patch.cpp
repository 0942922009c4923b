/*
 * Works out where devices sit in a 512-slot universe and where they could sit instead. PatchOf
 * sorts each device into a range, the list without a footprint or the list without a usable
 * address, then marks the ranges that share slots. PlanSequence lays the same kind of input end to
 * end and leaves it to the caller to look at fits before using the steps. Both work on their
 * arguments alone and keep no state between calls.
 */
#include "rig/artnet/rdm_patch.h"

#include <algorithm>
#include <tuple>

#include "common/text_format.h"

namespace varnok::rig {

const PatchRange* PortPatch::RangeOf(const Uid& uid) const {
  for (const PatchRange& r : ranges) {
    if (r.uid == uid) return &r;
  }
  return nullptr;
}

bool PortPatch::AnyOverlap() const {
  return std::any_of(ranges.begin(), ranges.end(),
                     [](const PatchRange& r) { return !r.overlaps.empty(); });
}

PortPatch PatchOf(const std::vector<PatchDevice>& devices) {
  PortPatch patch;
  for (const PatchDevice& d : devices) {
    if (d.footprint == 0) {
      patch.noFootprint.push_back(d.uid);
    } else if (!d.startAddress || *d.startAddress < 1 || *d.startAddress > kDmxSlots) {
      patch.unplaced.push_back(d.uid);
    } else {
      const int first = *d.startAddress;
      // The range is inclusive: address 505 with footprint 10 ends at slot 514, so it runs past
      // the end.
      const int last = first + d.footprint - 1;
      patch.ranges.push_back({d.uid, first, last, last > kDmxSlots, {}});
    }
  }
  std::sort(patch.ranges.begin(), patch.ranges.end(), [](const PatchRange& a, const PatchRange& b) {
    return std::tie(a.first, a.uid) < std::tie(b.first, b.uid);
  });
  for (PatchRange& a : patch.ranges) {
    for (const PatchRange& b : patch.ranges) {
      // Two inclusive ranges meet when each starts no later than the other ends: 1-10 and 10-12
      // share slot 10, 1-10 and 11-12 share none.
      if (&a != &b && a.first <= b.last && b.first <= a.last) a.overlaps.push_back(b.uid);
    }
    std::sort(a.overlaps.begin(), a.overlaps.end());
  }
  std::sort(patch.noFootprint.begin(), patch.noFootprint.end());
  std::sort(patch.unplaced.begin(), patch.unplaced.end());
  return patch;
}

std::string SequencePlan::WhyNot() const {
  if (fits) return {};
  return Format("the plan needs slots %u to %d, past %d", unsigned{start}, lastSlot, kDmxSlots);
}

SequencePlan PlanSequence(const std::vector<PatchDevice>& devices, std::uint16_t start,
                          std::uint16_t gap) {
  SequencePlan plan;
  plan.start = start;
  plan.gap = gap;
  std::vector<const PatchDevice*> order;
  for (const PatchDevice& d : devices) {
    if (d.footprint == 0) {
      plan.noFootprint.push_back(d.uid);
    } else {
      order.push_back(&d);
    }
  }
  std::sort(plan.noFootprint.begin(), plan.noFootprint.end());
  // Devices without an address go last: their key is past every slot.
  const auto key = [](const PatchDevice* d) {
    const bool addressed =
        d->startAddress && *d->startAddress >= 1 && *d->startAddress <= kDmxSlots;
    return std::make_tuple(addressed ? int{*d->startAddress} : kDmxSlots + 1, d->uid);
  };
  std::sort(order.begin(), order.end(),
            [&key](const PatchDevice* a, const PatchDevice* b) { return key(a) < key(b); });
  int next = start;
  plan.lastSlot = start - 1;
  for (const PatchDevice* d : order) {
    plan.steps.push_back({d->uid, d->startAddress, static_cast<std::uint16_t>(next), d->footprint});
    plan.lastSlot = next + d->footprint - 1;
    // With start 1, gap 2 and footprints 10 and 5, the first takes 1-10 and the second 13-17. The
    // gap after the final device does not count towards lastSlot.
    next = plan.lastSlot + 1 + gap;
  }
  plan.fits = start >= 1 && plan.lastSlot <= kDmxSlots;
  return plan;
}

}  // namespace varnok::rig
