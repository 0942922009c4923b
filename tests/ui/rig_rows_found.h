// The rig inventory a refresh finds when exactly the rows a test has just
// fed answered it: for tests that drive the table model by hand.
#pragma once

#include "rig/core/rig_inventory.h"
#include "ui/rig_table_model.h"

namespace varnok::test {

inline rig::RigInventory FoundRows(const RigTableModel& model) {
  std::uint64_t latest = 0;
  for (int row = 0; row < model.KnownRowCount(); ++row) {
    latest = std::max(latest, model.Row(row).seenInRefresh);
  }
  rig::RigInventory found;
  for (int row = 0; row < model.KnownRowCount(); ++row) {
    const RigRow& entry = model.Row(row);
    if (entry.seenInRefresh != latest) continue;
    if (entry.artNet) {
      found.SeenArtNet(entry.record.mac, entry.record.address, entry.record.address);
    } else {
      found.SeenZoridu(entry.record.mac, entry.record.address);
    }
  }
  return found;
}

}  // namespace varnok::test
