/*
 * Runs a queue of firmware uploads side by side through a single engine until all have ended or
 * the user interrupts. Slots start in the order they were added, and next_ divides those already
 * started from those still waiting. Datagrams, ticks and interrupts each act on an upload and then
 * pass through AfterEvent, which reports progress and, once that upload has finished, frees its
 * place and starts the next. Add must fill the queue before Run.
 */
#include "cli/upload_fleet.h"

#include <utility>
#include <vector>

#include "cli/terminal_output.h"

namespace varnok::cli {
namespace {

constexpr std::chrono::milliseconds kUploadTick{100};

}  // namespace

// Zero jobs is raised to 1: otherwise StartMore would start nothing and the condition in Run would
// stay true for ever.
UploadFleet::UploadFleet(Engine& engine, const UdpEndpoint& endpoint, const FirmwareImage& image,
                         std::uint16_t nodePort, std::size_t jobs, UploadProgress& progress)
    : engine_(engine),
      endpoint_(endpoint),
      image_(image),
      nodePort_(nodePort),
      jobs_(jobs < 1 ? 1 : jobs),
      progress_(progress) {}

void UploadFleet::Add(std::string name, Ipv4 address) {
  slots_.push_back(Slot{std::move(name), address, nullptr});
}

bool UploadFleet::Run(InterruptPipe* interrupts) {
  engine_.SetTick(kUploadTick, [this] { OnTick(); });
  if (interrupts) {
    engine_.WatchReadable(interrupts->fd(),
                          [this, interrupts] { OnInterrupt(interrupts->Drain()); });
  }
  StartMore();
  // After an interrupt the waiting slots no longer count, so the loop ends once running_ reaches
  // 0.
  engine_.RunWhile([this] { return running_ > 0 || (!interrupted_ && next_ < slots_.size()); });
  // The handlers capture this, so empty ones replace them before Run returns.
  engine_.SetTick(kUploadTick, {});
  engine_.WatchReadable(-1, {});
  return interrupted_;
}

void UploadFleet::StartMore() {
  while (!interrupted_ && running_ < jobs_ && next_ < slots_.size()) {
    // next_ moves on before Start, because AfterEvent may call StartMore again from inside this
    // loop and must then find the following slot.
    Slot& slot = slots_[next_++];
    slot.upload = std::make_unique<NodeUpload>(image_, endpoint_, slot.address, nodePort_);
    ++running_;
    // Whatever else the node's address sends, and every other address, is
    // not this upload's business.
    engine_.SetSourceSink(slot.address, [this, &slot](const Datagram& datagram) {
      slot.upload->HandleDatagram(datagram.bytes);
      AfterEvent(slot);
    });
    slot.upload->Start();
    AfterEvent(slot);
  }
}

void UploadFleet::AfterEvent(Slot& slot) {
  progress_.Step(slot.name, *slot.upload);
  if (!slot.upload->Finished()) return;
  engine_.SetSourceSink(slot.address, {});
  // The count drops before StartMore, which would otherwise still see this place as taken.
  --running_;
  progress_.Ended(slot.name, *slot.upload);
  StartMore();
}

void UploadFleet::OnTick() {
  std::vector<std::pair<std::string, const NodeUpload*>> running;
  for (std::size_t i = 0; i < next_; ++i) {
    Slot& slot = slots_[i];
    if (slot.upload->Finished()) continue;
    slot.upload->Tick();
    AfterEvent(slot);
  }
  // A second pass, since AfterEvent above may have ended uploads or started new ones.
  for (std::size_t i = 0; i < next_; ++i) {
    if (!slots_[i].upload->Finished()) running.emplace_back(slots_[i].name, slots_[i].upload.get());
  }
  progress_.Redraw(running);
}

void UploadFleet::OnInterrupt(int count) {
  if (count <= 0) return;
  // Two presses drained together count as a first and a second, so count 2 stops at once.
  const bool again = interrupted_ || count > 1;
  if (!interrupted_) {
    interrupted_ = true;
    Diagnostic(
        "interrupted: no new node starts, running uploads stop after their current block "
        "(Ctrl-C again to stop at once)");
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

}  // namespace varnok::cli
