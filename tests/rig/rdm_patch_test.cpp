// The patch of a port and the plan that addresses it in sequence, as tables:
// where each footprint lies, which share a slot, which run past 512, and
// which devices stand apart.
#include "rig/artnet/rdm_patch.h"

#include <gtest/gtest.h>

#include "rig/artnet/rdm_patch_jobs.h"

namespace varnok::rig {
namespace {

// The UIDs ascend from A to D; the tables below rely on this wherever ties or lists are ordered by
// UID.
constexpr Uid A = {0x7F, 0xF0, 0, 0, 0, 1};
constexpr Uid B = {0x7F, 0xF0, 0, 0, 0, 2};
constexpr Uid C = {0x7F, 0xF0, 0, 0, 0, 3};
constexpr Uid D = {0x7F, 0xF0, 0, 0, 0, 4};

PatchDevice Device(const Uid& uid, std::optional<std::uint16_t> start, std::uint16_t footprint) {
  return {uid, start, footprint, ""};
}

// What a case expects of one range. The defaulted comparison lets whole vectors be compared at
// once, the order of ranges and of overlaps included.
struct Placed {
  Uid uid;
  int first, last;
  bool pastEnd;
  std::vector<Uid> overlaps;
  bool operator==(const Placed&) const = default;
};

std::vector<Placed> PlacedOf(const PortPatch& patch) {
  std::vector<Placed> out;
  for (const PatchRange& r : patch.ranges)
    out.push_back({r.uid, r.first, r.last, r.pastEnd, r.overlaps});
  return out;
}

TEST(PortPatchTest, RangesOverlapsAndDevicesApart) {
  // Both ends of a range count: address 11 with footprint 4 ends at 11 + 4 - 1 = 14. Ranges that
  // share even one slot name each other. A range past the end keeps its true last slot, 513, and
  // is flagged, not cut to 512. In the last case D has neither footprint nor address and is listed
  // under noFootprint only.
  const struct {
    const char* what;
    std::vector<PatchDevice> devices;
    std::vector<Placed> placed;
    std::vector<Uid> noFootprint, unplaced;
  } cases[] = {
      {"end to end: no overlap",
       {Device(B, 11, 4), Device(A, 1, 10)},
       {{A, 1, 10, false, {}}, {B, 11, 14, false, {}}},
       {},
       {}},
      {"one shared slot",
       {Device(A, 1, 10), Device(B, 10, 2)},
       {{A, 1, 10, false, {B}}, {B, 10, 11, false, {A}}},
       {},
       {}},
      {"one inside another, and a third touching only the outer one",
       {Device(A, 1, 20), Device(B, 5, 2), Device(C, 20, 1)},
       {{A, 1, 20, false, {B, C}}, {B, 5, 6, false, {A}}, {C, 20, 20, false, {A}}},
       {},
       {}},
      {"same start: ordered by UID",
       {Device(C, 100, 1), Device(A, 100, 1)},
       {{A, 100, 100, false, {C}}, {C, 100, 100, false, {A}}},
       {},
       {}},
      {"past slot 512",
       {Device(A, 510, 4), Device(B, 512, 1)},
       {{A, 510, 513, true, {B}}, {B, 512, 512, false, {A}}},
       {},
       {}},
      {"footprint 0 and no address stand apart",
       {Device(D, std::nullopt, 0), Device(C, std::nullopt, 6), Device(B, 1, 0), Device(A, 1, 3)},
       {{A, 1, 3, false, {}}},
       {B, D},
       {C}},
  };
  for (const auto& c : cases) {
    const PortPatch patch = PatchOf(c.devices);
    EXPECT_EQ(PlacedOf(patch), c.placed) << c.what;
    EXPECT_EQ(patch.noFootprint, c.noFootprint) << c.what;
    EXPECT_EQ(patch.unplaced, c.unplaced) << c.what;
    // Worked out from the expected ranges, so the table needs no column for it.
    const bool anyOverlap = std::any_of(c.placed.begin(), c.placed.end(),
                                        [](const Placed& p) { return !p.overlaps.empty(); });
    EXPECT_EQ(patch.AnyOverlap(), anyOverlap) << c.what;
  }
}

// before is the address the device has now, and is empty for a device without one.
struct Step {
  Uid uid;
  std::optional<std::uint16_t> before;
  std::uint16_t after;
  bool operator==(const Step&) const = default;
};

TEST(SequencePlanTest, OrderStartGapAndFit) {
  // Each new address is the one before it plus that device's footprint and the gap: 101 + 4 + 2 =
  // 107. The last slot leaves out the gap after the last device: 107 + 4 - 1 = 110. With a gap of
  // 3 two footprints of 255 reach 1 + 255 + 3 = 259 and end on 513, one too many.
  const struct {
    const char* what;
    std::vector<PatchDevice> devices;
    std::uint16_t start, gap;
    std::vector<Step> steps;
    bool fits;
    int lastSlot;
  } cases[] = {
      {"today's order, from 1",
       {Device(A, 40, 4), Device(B, 1, 10), Device(C, 20, 2)},
       1,
       0,
       {{B, 1, 1}, {C, 20, 11}, {A, 40, 13}},
       true,
       16},
      {"a gap after each device, from 101",
       {Device(A, 1, 4), Device(B, 5, 4)},
       101,
       2,
       {{A, 1, 101}, {B, 5, 107}},
       true,
       110},
      {"ties by UID; unaddressed last by UID; footprint 0 left out",
       {Device(D, std::nullopt, 1), Device(C, 7, 1), Device(B, std::nullopt, 2), Device(A, 7, 1),
        Device({0x7F, 0xF0, 0, 0, 0, 9}, 3, 0)},
       1,
       0,
       {{A, 7, 1}, {C, 7, 2}, {B, std::nullopt, 3}, {D, std::nullopt, 5}},
       true,
       5},
      {"ends on slot 512 exactly",
       {Device(A, 1, 256), Device(B, 2, 256)},
       1,
       0,
       {{A, 1, 1}, {B, 2, 257}},
       true,
       512},
      {"one slot too many",
       {Device(A, 1, 256), Device(B, 2, 256)},
       2,
       0,
       {{A, 1, 2}, {B, 2, 258}},
       false,
       513},
      {"the gap pushes it past 512",
       {Device(A, 1, 255), Device(B, 2, 255)},
       1,
       3,
       {{A, 1, 1}, {B, 2, 259}},
       false,
       513},
  };
  for (const auto& c : cases) {
    const SequencePlan plan = PlanSequence(c.devices, c.start, c.gap);
    std::vector<Step> steps;
    for (const SequenceStep& s : plan.steps) steps.push_back({s.uid, s.before, s.after});
    EXPECT_EQ(steps, c.steps) << c.what;
    // A plan that does not fit still carries its steps and its last slot, so both are compared in
    // every case.
    EXPECT_EQ(plan.fits, c.fits) << c.what;
    EXPECT_EQ(plan.lastSlot, c.lastSlot) << c.what;
    // The reason is empty exactly when the plan fits.
    EXPECT_EQ(plan.WhyNot().empty(), c.fits) << c.what;
  }
  // Start and gap are left to their defaults, and the message shows them to be 1 and 0: the second
  // device starts at 301 and ends at 600.
  EXPECT_EQ(PlanSequence({Device(A, 1, 300), Device(B, 2, 300)}).WhyNot(),
            "the plan needs slots 1 to 600, past 512");
}

// A port's devices as the patch takes them: only those of the port with
// DEVICE_INFO, and a label only where DEVICE_LABEL was read (not the reason
// it was not).
TEST(PortPatchTest, DevicesOfAPortCarryOnlyALabelThatWasRead) {
  RdmDeviceInfo info;
  info.footprint = 4;
  std::vector<RdmDeviceRow> rows(4);
  rows[0].port = 1, rows[0].uid = A, rows[0].info = info;
  rows[0].label = RdmReading{true, true, "Spot", {}};
  rows[1].port = 1, rows[1].uid = B, rows[1].info = info;
  // For a reading that failed, the text holds the reason; taken over blindly, it would show as the
  // device's name. The device itself still belongs in the patch.
  rows[1].label = RdmReading{false, true, "NACK: unknown PID", {}};
  rows[2].port = 1, rows[2].uid = C;  // no DEVICE_INFO: not placed
  rows[3].port = 2, rows[3].uid = D, rows[3].info = info;
  const std::vector<PatchDevice> devices = PatchDevicesOf(rows, 1);
  // Two of the four rows remain: C falls out for want of DEVICE_INFO, D because it is on port 2.
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].uid, A);
  EXPECT_EQ(devices[0].label, "Spot");
  EXPECT_EQ(devices[1].uid, B);
  EXPECT_EQ(devices[1].label, "");
}

}  // namespace
}  // namespace varnok::rig
