// The settings window's logic: one handler per event, the 100 ms tick, the
// initialisation and the close. It owns SettingsState and reaches the outside
// only through the window, transport and clock ports, all on the
// user-interface thread. It knows nothing of Qt.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/clock_port.h"
#include "app/dialog_events.h"
#include "app/running_work.h"
#include "app/settings_file.h"
#include "app/settings_state.h"
#include "app/transport_port.h"
#include "app/window_port.h"
#include "firmware/upload_machine.h"
#include "net/datagram.h"
#include "net/network_interfaces.h"

namespace varnok {

class SettingsDialog final : public DialogEvents, private UploadPorts {
 public:
  SettingsDialog(WindowPort& window, TransportPort& transport, ClockPort& clock,
                 PortConfig ports = {}, std::string settingsPath = kSettingsFileName);
  ~SettingsDialog() override;

  // Window initialisation. False when the endpoint could not be opened: the
  // window must then end at once (the close sequence still runs).
  bool Initialise();
  // Runs once, when the window ends, however it ended.
  void CloseSequence();

  // DialogEvents.
  void OnClick(int id) override;
  void OnUserEdit(int id) override;
  void OnUserSelect(int listId) override;
  void OnFaderMoved(int id) override;
  void OnSpinStep(int id, int direction) override;
  void OnMenuCommand(int command) override;
  void OnTimerTick() override { TimerTick(); }

  // From the receiver, handed over to the user-interface thread.
  void OnDatagram(const Datagram& datagram);
  void OnReceiveError(int errorNumber);
  // The rig window's "Open in Main Window": the node becomes the target, as
  // selecting its entry would make it, and is read.
  void OnOpenNode(const Mac& mac, Ipv4 address);

  // The nodes work elsewhere (the rig window's upgrade or restore) is on
  // now: the close asks before it cuts that work short.
  void SetOtherWork(std::function<RunningWork()> otherWork) { otherWork_ = std::move(otherWork); }
  // Lines naming the nodes a confirmed quit left mid-work; empty otherwise.
  const std::vector<std::string>& LeftBehind() const { return leftBehind_; }

  const SettingsState& state() const { return state_; }
  const UploadMachine* upload() const { return upload_.get(); }

 private:
  void TimerTick();
  // Exit and the window's close (Escape): ends the window, after a question
  // (default No) while an upgrade or a restore runs in either window.
  void Quit(bool takeFields);
  RunningWork WorkRunning() const;

  // The buttons: a click of `id` runs `handle`.
  struct ClickBinding {
    int id;
    void (*handle)(SettingsDialog& dialog);
  };
  static const ClickBinding kClickBindings[];

  // Stored fields and the window.
  void TakeFields();
  void ShowFields();
  void ShowMessage(const std::string& text);

  // Sending. Every send names the node it goes to. Each of these first
  // takes the target from Board's IP Address as it reads now: a command
  // acts on the address the user sees when pressing it.
  void TakeTarget();
  // The node a command that changes a node goes to: the target; nothing,
  // after "Invalid IP", when the target text names no node (not an address,
  // 0.0.0.0, a multicast group).
  std::optional<Ipv4> TargetToChange();
  // The node a read goes to: the target, unless its text is not an address
  // or is 0.0.0.0. Tells the user nothing.
  std::optional<Ipv4> TargetToRead();
  // The target when it names exactly one node: what an upload needs.
  std::optional<Ipv4> TargetNode();
  // Replies are believed only from the node asked: the target for job
  // frames, the address the last Art-Net request went to for Art-Net.
  bool FromTarget(Ipv4 sender) const;
  bool FromArtNetPeer(Ipv4 sender) const;
  void NoteArtNetPeer(Ipv4 node);
  void SendJobFrame(const Bytes& frame, Ipv4 node);  // to the node's job port
  void SendJobFrameTo(const Bytes& frame, Ipv4 address, std::uint16_t port);
  void SendArtNet(const Bytes& datagram, Ipv4 node);  // to AnPort
  void Transmit(ByteView datagram, Ipv4 address, std::uint16_t port);
  std::uint16_t JobPort() const;
  void ClearStatusAndDump();

  // Receiving.
  void Dispatch(const Datagram& datagram);
  void RunWaitingDatagrams();
  void DispatchArtNet(ByteView bytes, Ipv4 sender);
  void DispatchJobFrame(ByteView bytes, const Datagram& datagram);
  bool ShowJobStatus(ByteView bytes);

  // Discovery and network settings.
  void Discover();
  void HandleDiscoverReply(ByteView bytes, std::chrono::steady_clock::time_point arrival);
  void DiscoverAnswerTick();
  void SelectDevice();
  void ClearDeviceData();
  void RefreshSequence();
  void Refresh();
  void UseTmpPort();
  void HandleSettingsReply(ByteView bytes, Ipv4 sender);
  void SetBoardIp();
  void UpdateAddress(int button);
  void ResetTmpPortMode();

  // AutoPatch, outputs, DMX test.
  void GetAutoPatch();
  void SetAutoPatch();
  void SendDmxTest(bool on);
  void SetOutputs();
  void HandleDmxReply(ByteView bytes, Ipv4 sender);

  // Art-Net and RDM.
  void SendArtPoll(Ipv4 node);
  void SendArtDmxToTarget(const Bytes& datagram);
  void FaderStep();
  void DmxRepeatStep();
  void SendArtIpProg();
  void SendArtAddress();
  void StepUniverse(int spinner, int direction);
  void ShowUniverseLabels();
  void HandleArtPollReply(ByteView bytes);
  void HandleArtTodData(ByteView bytes);
  void HandleArtIpProgReply(ByteView bytes);
  void HandleArtRdm(ByteView bytes);
  void SetClock();
  void SendArtRdm(Ipv4 node, std::uint16_t subDevice, std::uint8_t commandClass,
                  std::uint16_t parameterId, ByteView parameterData);
  void SendTestBurst();

  // Firmware.
  bool OpenFirmwareFile();
  void StartUpload();
  void TestBootloader();
  bool FromUploadNode(Ipv4 sender) const;
  // UploadPorts: the machine's frames, and its events shown on button 1049,
  // line 1053, the bar in the "Firmware Update" box and a message box.
  void SendBootFrame(const Bytes& frame) override;
  void OnUploadEvent(const UploadEvent& event) override;
  void ShowUploadTry(const UploadTrySent& sent);
  void ShowUploadEnd(const UploadEnded& ended);
  void DrawUploadProgress(std::uint8_t scale, std::int32_t bytesDone, std::int16_t retriesLeft,
                          std::int32_t bytesTotal);
  void ShowOutcome(UploadOutcome outcome);

  WindowPort& window_;
  TransportPort& transport_;
  ClockPort& clock_;
  PortConfig ports_;
  std::string settingsPath_;
  SettingsState state_;
  std::unique_ptr<UploadMachine> upload_;
  // The node an upload talks to, fixed when it starts: its boot frames go
  // there whatever the window does meanwhile, and only its answers count.
  std::optional<Endpoint> uploadNode_;
  // Each refresh sequence has a number; a newer one supersedes the pending
  // steps of an older one.
  unsigned refreshSequence_ = 0;
  bool closed_ = false;
  std::function<RunningWork()> otherWork_;
  std::vector<std::string> leftBehind_;

  // Ticks left until the status line says that no node answered the last
  // Discover, and where it looked; 0 once a node has answered.
  int discoverTicksLeft_ = 0;
  std::string discoverScope_;
  // When the last Discover went out, and the interfaces then: only replies
  // that arrive within a few seconds of it are listed.
  std::optional<std::chrono::steady_clock::time_point> discoverSentAt_;
  std::vector<NetworkInterface> discoverInterfaces_;

  // Where the last ArtPoll, ArtAddress, ArtIpProg or ArtRdm went, when that
  // named one node: Art-Net replies from anyone else are only shown.
  std::optional<Ipv4> artNetPeer_;

  // While a datagram's handler shows a message box, later datagrams wait
  // here, as they would wait in the socket, and run after it in order.
  bool handlingDatagram_ = false;
  std::deque<Datagram> waitingDatagrams_;
};

}  // namespace varnok
