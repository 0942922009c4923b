// The rig window's work, on the user-interface thread: the rig engine,
// driven by the window's timer, is given every datagram the receiver brings
// before the main window sees it; refreshes, upgrades, backups and restores run
// through src/rig and show their results in the table model.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "app/running_work.h"
#include "app/transport_port.h"
#include "net/datagram.h"
#include "rig/artnet/artnet_changes.h"
#include "rig/jobs/refresh_job.h"
#include "rig/zoridu/engine.h"
#include "rig/zoridu/restore_job.h"
#include "rig/zoridu/upgrade_job.h"
#include "ui/artnet_link.h"
#include "ui/main_socket_port.h"
#include "ui/rig_operations.h"

namespace varnok {

class RigTableModel;
class UdpTransport;

class RigController final : public QObject, public RigOperations, private rig::FleetObserver {
 public:
  RigController(UdpTransport& transport, PortConfig ports, RigTableModel& model,
                std::function<void(const Mac&, Ipv4)> openInMainWindow);
  ~RigController() override;

  // A datagram from the receiver, before the main window sees it: true when
  // the rig took it (a reply one of its requests waited for, an answer to
  // its own discovery, a node it is upgrading).
  bool Claim(const Datagram& datagram);

  // The nodes an upgrade has put into their bootloader and not finished
  // yet, and those a restore is changing: what a quit now would cut short.
  RunningWork Running() const;
  // Its socket on the Art-Net port, which the DMX monitor listens through.
  ArtNetLink& artNetLink() { return link_; }

  void Refresh() override;
  bool Busy() const override { return work_ != Work::kNone; }
  void Cancel() override;
  void Upgrade(const std::vector<int>& rows, const std::string& imageFile) override;
  bool BackUp(const std::vector<int>& rows, const std::string& file, QString* error) override;
  bool PlanRestore(const std::string& file, std::vector<RestorePlanEntry>* plan,
                   QString* error) override;
  void ApplyRestore() override;
  void OpenInMainWindow(int row) override;
  std::optional<std::string> CheckArtNet(int row, const rig::ArtNetChanges& changes) const override;
  void ChangeArtNet(int row, const rig::ArtNetChanges& changes) override;
  void ShowRdmDevices(int row, QWidget* parent) override;

  static constexpr std::size_t kUpgradeJobs = 8;
  // As varnok-cli upgrade's default: an upload ends by then however it goes.
  static constexpr std::chrono::seconds kUploadDeadline{600};
  // Each try of a change to an Art-Net node waits this long for its answer.
  static constexpr std::chrono::milliseconds kArtNetTimeout{500};

 private:
  enum class Work { kNone, kRefresh, kUpgrade, kRestore, kArtNetChange };

  void SetWork(Work work);
  void Status(const QString& text);
  // Arms the window's driver for the next deadline.
  void Pump();
  bool OnDiscoveryDatagram(const rig::DatagramView& datagram);
  // The Art-Net port for a refresh's ArtPoll; none, with standardError_
  // saying why, when it cannot be had.
  rig::DatagramPort* ArtNetPortForRefresh();
  void EndRefresh();
  void EndUpgradeIfDone();
  void EndArtNetChangeIfDone();
  // The rows the last refresh found answering, one node each (no duplicates).
  std::vector<int> UsableRows(const std::vector<int>& rows) const;

  // FleetObserver: the upgrade's progress into the rows.
  void Step(const std::string& name, const rig::NodeUpload& upload) override;
  void Redraw(const std::vector<std::pair<std::string, const rig::NodeUpload*>>&) override {}
  void Ended(const std::string& name, const rig::NodeUpload& upload) override;
  void Stopping() override;

  UdpTransport& transport_;
  PortConfig ports_;
  RigTableModel& model_;
  std::function<void(const Mac&, Ipv4)> openInMainWindow_;
  MainSocketPort port_;
  rig::SteadyClock clock_;
  rig::Engine engine_;
  Work work_ = Work::kNone;

  // The last refresh: kept after its end, which it reports from inside
  // the engine's callbacks.
  std::unique_ptr<rig::RefreshJob> refresh_;

  std::unique_ptr<rig::UpgradeJob> upgradeJob_;
  std::unordered_map<std::string, int> upgradeRows_;  // fleet slot name -> row
  int cancels_ = 0;

  std::unique_ptr<rig::RestoreJob> restoreJob_;

  ArtNetLink link_;
  QString standardError_;  // why the last refresh found no Art-Net nodes
  // Who answered the last refresh, of either kind: every action asks it.
  rig::RigInventory inventory_;
  std::unique_ptr<rig::ArtNetChanger> changer_;
  int changedRow_ = -1;
};

}  // namespace varnok
