/*
 * Runs queued uploads through one engine, with a limit on how many run at once. Datagrams, ticks
 * and interrupts each drive an upload and then pass through AfterEvent, which frees the place of a
 * finished one and starts the next. Slots below next_ have an upload; running_ counts the
 * unfinished ones.
 */
#include "rig/zoridu/upload_fleet.h"

#include <utility>
#include <vector>

namespace varnok::rig {

UploadFleet::UploadFleet(Engine& engine, DatagramPort& port, const FirmwareImage& image,
                         std::uint16_t nodePort, std::size_t jobs, std::chrono::seconds deadline,
                         FleetObserver& observer)
    : engine_(engine),
      port_(port),
      image_(image),
      nodePort_(nodePort),
      jobs_(jobs < 1 ? 1 : jobs),
      deadline_(deadline),
      observer_(observer) {}

void UploadFleet::Add(std::string name, Ipv4 address) {
  slots_.push_back(Slot{std::move(name), address, nullptr});
}

bool UploadFleet::Run() {
  Start();
  engine_.RunWhile([this] { return !Done(); });
  Finish();
  return interrupted_;
}

void UploadFleet::Start() {
  engine_.SetTick(kUploadTick, [this] { OnTick(); });
  StartMore();
}

void UploadFleet::Finish() { engine_.SetTick(kUploadTick, {}); }

void UploadFleet::StartMore() {
  while (!interrupted_ && running_ < jobs_ && next_ < slots_.size()) {
    Slot& slot = slots_[next_++];
    slot.upload = std::make_unique<NodeUpload>(image_, port_, time_, slot.address, nodePort_);
    ++running_;
    // Whatever else the node's address sends, and every other address, is
    // not this upload's business.
    engine_.SetSourceSink(slot.address, nodePort_, [this, &slot](const DatagramView& datagram) {
      slot.upload->HandleDatagram(datagram.bytes);
      AfterEvent(slot);
    });
    slot.upload->Start();
    AfterEvent(slot);
  }
}

// Call it only for an upload that was unfinished before the event: a second call after the end
// would lower running_ twice.
void UploadFleet::AfterEvent(Slot& slot) {
  observer_.Step(slot.name, *slot.upload);
  if (!slot.upload->Finished()) return;
  engine_.SetSourceSink(slot.address, nodePort_, {});
  --running_;
  observer_.Ended(slot.name, *slot.upload);
  StartMore();
}

void UploadFleet::OnTick() {
  std::vector<std::pair<std::string, const NodeUpload*>> running;
  // next_ is read on each pass, as AfterEvent may start further slots.
  for (std::size_t i = 0; i < next_; ++i) {
    Slot& slot = slots_[i];
    if (slot.upload->Finished()) continue;
    if (slot.upload->Seconds() >= static_cast<double>(deadline_.count())) {
      slot.upload->Expire();
    } else {
      slot.upload->Tick();
    }
    AfterEvent(slot);
  }
  // Gathered after the loop above, because its events can end some uploads and start others.
  for (std::size_t i = 0; i < next_; ++i) {
    if (!slots_[i].upload->Finished()) running.emplace_back(slots_[i].name, slots_[i].upload.get());
  }
  observer_.Redraw(running);
}

void UploadFleet::Interrupt(int count) {
  if (count <= 0) return;
  // A count of 2 on the first call stops at once, like two calls with 1.
  const bool again = interrupted_ || count > 1;
  if (!interrupted_) {
    // Set before the loop, so that AfterEvent starts no new node as uploads end.
    interrupted_ = true;
    observer_.Stopping();
  }
  for (std::size_t i = 0; i < next_; ++i) {
    Slot& slot = slots_[i];
    if (slot.upload->Finished()) continue;
    if (again) {
      slot.upload->StopNow();
    } else {
      slot.upload->StopAfterCurrentBlock();
    }
    AfterEvent(slot);
  }
}

}  // namespace varnok::rig
