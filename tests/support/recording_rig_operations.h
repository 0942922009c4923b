// A RigOperations that records what the rig window asks, for the window's
// tests without a network.
#pragma once

#include <string>
#include <vector>

#include "ui/rig_operations.h"

namespace varnok::test {

// Stands in for the rig operations behind the window: a request becomes a line of text in `calls`,
// in the order made, and nothing is carried out. A test sets `busy`, `refusal` and `plan`
// beforehand to choose the answers, then reads `calls`, `lastRows` and `lastChanges`. The queries
// Busy and CheckArtNet leave no line, so asking them does not disturb an expected sequence.
class RecordingRigOperations final : public RigOperations {
 public:
  std::vector<std::string> calls;
  std::vector<int> lastRows;
  bool busy = false;

  void Refresh() override { calls.push_back("refresh"); }
  bool Busy() const override { return busy; }
  void Cancel() override { calls.push_back("cancel"); }
  void Upgrade(const std::vector<int>& rows, const std::string& file) override {
    lastRows = rows;
    calls.push_back("upgrade " + file);
  }
  bool BackUp(const std::vector<int>& rows, const std::string& file, QString*) override {
    lastRows = rows;
    calls.push_back("backup " + file);
    return true;
  }
  bool PlanRestore(const std::string& file, std::vector<RestorePlanEntry>* planned,
                   QString*) override {
    calls.push_back("plan " + file);
    *planned = plan;
    return true;
  }
  void ApplyRestore() override { calls.push_back("apply"); }
  void OpenInMainWindow(int row) override { calls.push_back("open " + std::to_string(row)); }
  std::optional<std::string> CheckArtNet(int, const rig::ArtNetChanges&) const override {
    return refusal;
  }
  void ChangeArtNet(int row, const rig::ArtNetChanges& changes) override {
    // Wrapped as a list, so row 3 leaves {3} here and "change 3" in `calls`; the rows of an
    // earlier upgrade or backup are replaced.
    lastRows = {row};
    lastChanges = changes;
    calls.push_back("change " + std::to_string(row));
  }
  void ShowRdmDevices(int row, QWidget*) override { calls.push_back("rdm " + std::to_string(row)); }

  std::optional<std::string> refusal;  // what CheckArtNet answers
  std::vector<RestorePlanEntry> plan;  // what PlanRestore answers
  rig::ArtNetChanges lastChanges;
};

}  // namespace varnok::test
