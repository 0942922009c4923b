// The settings window's logic driven by arbitrary input: datagrams from any
// sender, timer ticks, clicks, faders, spinners, list picks, typing and
// message boxes that let ticks and datagrams in while they are open, in any
// state (idle, a node selected, Tmp Port mode, an upload waiting for the
// bootloader or programming). Nothing may crash, and a few cheap
// invariants must hold after every event.
//
// Input layout: one setup byte, then events, each an op byte followed by
// the bytes that op reads. Reads past the end give zeros, so every input
// is a complete run. fuzz/make_dialog_seeds.py writes the seeds in this
// layout. With DIALOG_FUZZ_TRACE set, a run prints each event and the
// upload's state after it, to follow a finding.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/control_ids.h"
#include "app/fakes.h"
#include "app/settings_dialog.h"
#include "artnet/artnet_frames.h"
#include "common/text_format.h"
#include "firmware/boot_frames.h"
#include "jobproto/discovery_frames.h"
#include "jobproto/job_frame.h"
#include "support/srec_writer.h"

namespace varnok {
namespace {

using testing::FakeClock;
using testing::FakeTransport;
using testing::FakeWindow;

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Empty() const { return offset_ >= size_; }
  std::size_t Remaining() const { return size_ - offset_; }
  std::uint8_t Byte() { return Empty() ? 0 : data_[offset_++]; }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Byte() << 8 | Byte()); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(U16()) << 16 | U16(); }
  // Up to `count` bytes, fewer at the end of the input.
  Bytes Take(std::size_t count) {
    const std::size_t n = std::min(count, Remaining());
    Bytes out(data_ + offset_, data_ + offset_ + n);
    offset_ += n;
    return out;
  }
  // Exactly `count` bytes: the input's, then zeros.
  Bytes TakePadded(std::size_t count) {
    Bytes out = Take(count);
    out.resize(count, 0);
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t offset_ = 0;
};

// Files the runs share. They live in memory (memfd) and are opened through
// /proc/self/fd, so a run that ends in any way, a crash included, leaves
// nothing behind.
struct Files {
  std::string smallImage;  // four bytes: one block
  std::string largeImage;  // chip class 1, 0x2100 bytes: nine blocks across sector starts
  std::string junkFile;    // "SREC Read Error."
  std::string missingFile;
  int settingsFd = -1;
  std::string settings;  // Varnok.cfg, emptied before every run
};

// The descriptor stays open for the life of the process.
int MemoryFile(const char* name, const std::string& contents) {
  const int fd = ::memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) std::abort();
  std::size_t written = 0;
  while (written < contents.size()) {
    const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
    if (n <= 0) std::abort();
    written += static_cast<std::size_t>(n);
  }
  return fd;
}

std::string PathOf(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

const Files& SharedFiles() {
  static const Files files = [] {
    Files f;
    f.smallImage = PathOf(MemoryFile("small.srec", srec::S1(0, {1, 2, 3, 4}) + "\n"));
    std::string large = "SA0601DEADBEEF\n";
    for (unsigned address = 0; address < 0x2100; address += 32) {
      Bytes data(32);
      for (unsigned i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(address + i);
      large += srec::DataRecord(1, address, data) + "\n";
    }
    f.largeImage = PathOf(MemoryFile("large.srec", large));
    f.junkFile = PathOf(MemoryFile("junk.srec", "S1 not a record\n"));
    f.missingFile = "/proc/self/fd/missing.srec";
    f.settingsFd = MemoryFile("Varnok.cfg", "");
    f.settings = PathOf(f.settingsFd);
    return f;
  }();
  return files;
}

constexpr int kClicks[] = {
    ctl::kDiscover,       ctl::kSetBoardIp,       ctl::kUpdateServer,
    ctl::kUpdateGateway,  ctl::kUpdateBroadcast,  ctl::kUpdateNetmask,
    ctl::kUseTmpPort,     ctl::kRefresh,          ctl::kGetAutoPatch,
    ctl::kSetAutoPatch,   ctl::kDmxTest,          ctl::kDmxStop,
    ctl::kSetOutputs,     ctl::kUpdateArtNetPort, ctl::kUpdateUniverse,
    ctl::kSetClock,       ctl::kTestPacket,       ctl::kUploadFirmware,
    ctl::kTestBootloader, ctl::kStatusLine,       ctl::kExit,
    ctl::kAnnulla,
};
constexpr int kEditFields[] = {
    ctl::kBoardIp,      ctl::kServerIp,   ctl::kGatewayIp,      ctl::kBroadcastIp,
    ctl::kNetmask,      ctl::kArtNetPort, ctl::kBufferSteps,    ctl::kHighThreshold,
    ctl::kLowThreshold, ctl::kTmpPort,    ctl::kArtNetUniverse,
};
constexpr int kChecks[] = {ctl::kGamma, ctl::kPostMbi, ctl::kOut1,
                           ctl::kOut2,  ctl::kOut3,    ctl::kOut4};
constexpr int kPickLists[] = {ctl::kMode1List, ctl::kMode2List, ctl::kSpeedList};
constexpr std::uint8_t kJobCodes[] = {job::kStatusOk,      job::kStatusError, job::kDiscoverReply,
                                      job::kSettingsReply, job::kDmxReply,    job::kBootReply};
constexpr std::uint16_t kArtNetOps[] = {artnet::kOpPollReply, artnet::kOpTodData,
                                        artnet::kOpIpProgReply, artnet::kOpRdm};
constexpr Ipv4 kSenders[] = {0x0A000005u, 0xC0A8000Au, kLoopback, kBroadcast, 0};
constexpr Ipv4 kNodeAddress = 0x0A000005u;  // 10.0.0.5

constexpr std::size_t kMaxDumpText = 360;  // 120 bytes as "XX "
// The test burst's datagrams; a ProgramBlock is at most 1038 bytes.
constexpr std::size_t kMaxSent = 1048;

class Run {
 public:
  explicit Run(FuzzInput& input)
      : input_(input),
        files_(SharedFiles()),
        dialog_(window_, transport_, clock_, PortConfig{}, files_.settings) {}

  void Execute() {
    // Every run starts alike: an empty Varnok.cfg.
    if (::ftruncate(files_.settingsFd, 0) != 0) std::abort();
    const std::uint8_t setup = input_.Byte();
    transport_.bound = (setup & 0x20) == 0;  // another program holds the local port
    transport_.openSucceeds = (setup & 0x40) == 0;
    if (dialog_.Initialise() != transport_.openSucceeds) std::abort();
    if (transport_.openSucceeds) {
      Setup(setup);
      Check();
    }
    while (transport_.openSucceeds && !input_.Empty() && !window_.ended) {
      Event(input_.Byte(), /*nested=*/false);
      Check();
    }
    // However the window ends, the close sequence follows.
    dialog_.CloseSequence();
    if (transport_.IsOpen() || window_.timerRunning) std::abort();
  }

 private:
  void Setup(std::uint8_t choice) {
    // 0 idle, 1 node selected, 2 waiting for the bootloader, 3 programming.
    const int mode = choice & 3;
    if (mode == 1 || (choice & 0x04)) SelectNode();
    if (choice & 0x08) EnterTmpPortMode();
    if (mode >= 2) {
      window_.fileToChoose = (choice & 0x10) ? files_.largeImage : files_.smallImage;
      // An upload needs the address of one node; without a selection it is typed.
      if (window_.texts[ctl::kBoardIp].empty()) window_.texts[ctl::kBoardIp] = "10.0.0.5";
      dialog_.OnClick(ctl::kUploadFirmware);
      if (!dialog_.upload()->InProgress()) std::abort();
      if (mode == 3) {
        Deliver(BuildBootReply(boot::kBootRequest, 0x0103, 0));
        if (dialog_.upload()->counters().state != UploadState::kProgramming) std::abort();
      }
    }
    ForgetRecords();
  }

  void SelectNode() {
    dialog_.OnClick(ctl::kDiscover);
    Deliver(BuildDiscoverReply({{0x00, 0x50, 0xC2, 0x12, 0x34, 0x56}, kNodeAddress}));
    Tick();  // the automatic selection and refresh
    SettingsReply settings;
    settings.mac = {0x00, 0x50, 0xC2, 0x12, 0x34, 0x56};
    settings.netmask = 0xFFFFFF00u;
    settings.broadcast = 0x0A0000FFu;
    settings.anPort = 6454;
    settings.server = 0x0A000001u;
    settings.gateway = 0x0A000001u;
    Deliver(BuildSettingsReply(settings, false));
    Tick();
  }

  void EnterTmpPortMode() {
    window_.texts[ctl::kBoardIp] = "10.0.0.5";
    window_.texts[ctl::kTmpPort] = "7000";
    dialog_.OnClick(ctl::kUseTmpPort);
  }

  void Deliver(const Bytes& bytes, Ipv4 from = kNodeAddress, std::uint16_t port = 6454) {
    dialog_.OnDatagram({bytes, from, port});
  }

  void Event(std::uint8_t opByte, bool nested) {
    // Datagrams and ticks may arrive while a box is open; the user cannot
    // click the window behind it.
    const std::size_t count = nested ? kOperationsInBox : std::size(kOperations);
    const std::size_t op = opByte % count;
    Trace(nested ? "  in box: op %zu %s\n" : "op %zu %s\n", op, kOperations[op].name);
    const bool outer = nested_;
    nested_ = nested;
    (this->*kOperations[op].apply)();
    nested_ = outer;
  }

  // --- One function per operation; each reads the bytes it needs. ---

  void AnyDatagram() {
    const std::uint8_t sender = input_.Byte();
    const std::size_t length = input_.U16();
    Deliver(input_.Take(length), kSenders[sender % std::size(kSenders)],
            static_cast<std::uint16_t>(sender * 257));
  }

  void JobFrame() {
    const std::uint8_t choice = input_.Byte();
    const std::size_t pick = choice % (std::size(kJobCodes) + 2);
    const std::uint8_t code = pick < std::size(kJobCodes) ? kJobCodes[pick] : input_.Byte();
    Deliver(BuildJobFrame(code, input_.TakePadded(input_.Byte())));
  }

  void ArtNet() {
    const std::uint8_t choice = input_.Byte();
    const std::size_t pick = choice % (std::size(kArtNetOps) + 1);
    const std::uint16_t opCode = pick < std::size(kArtNetOps) ? kArtNetOps[pick] : input_.U16();
    Bytes datagram = {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0, 0};
    put_le16(&datagram[8], opCode);
    const Bytes rest = input_.TakePadded(input_.U16() % 600);
    datagram.insert(datagram.end(), rest.begin(), rest.end());
    Deliver(datagram);
  }

  void BootReply() {
    const std::uint8_t choice = input_.Byte();
    const std::uint8_t sub = choice % 4 == 0   ? boot::kBootRequest
                             : choice % 4 == 1 ? boot::kProgramBlock
                             : choice % 4 == 2 ? boot::kStartProgram
                                               : input_.Byte();
    // Mostly the block the machine waits for, so uploads get far.
    const std::uint32_t address =
        (choice & 0x80) ? input_.U32()
                        : static_cast<std::uint32_t>(
                              dialog_.upload() ? dialog_.upload()->counters().uploadAddress : 0);
    Deliver(BuildBootReply(sub, input_.U16(), address));
  }

  void Ticks() {
    for (int n = 1 + input_.Byte() % 64; n > 0; --n) {
      Tick();
      if (!nested_) Check();
    }
  }

  void ReceiveError() { dialog_.OnReceiveError(input_.Byte()); }

  void Click() { dialog_.OnClick(kClicks[input_.Byte() % std::size(kClicks)]); }

  void Fader() {
    const int fader = ctl::kFaders[input_.Byte() % 8];
    window_.SetTrackPosition(fader, input_.Byte());  // the control keeps 0-255
    dialog_.OnFaderMoved(fader);
  }

  void Spin() {
    const std::uint8_t choice = input_.Byte();
    dialog_.OnSpinStep((choice & 1) ? ctl::kUnivMsbSpin : ctl::kSubUniSpin, (choice & 2) ? 1 : -1);
  }

  void PickDevice() {
    window_.ListSelect(ctl::kDeviceList, input_.Byte() - 1);
    dialog_.OnUserSelect(ctl::kDeviceList);
  }

  void PickList() {
    const int list = kPickLists[input_.Byte() % std::size(kPickLists)];
    window_.ListSelect(list, input_.Byte() - 1);
    dialog_.OnUserSelect(list);
  }

  void Type() {
    const int field = kEditFields[input_.Byte() % std::size(kEditFields)];
    const Bytes text = input_.Take(input_.Byte() % 32);
    window_.texts[field] = std::string(text.begin(), text.end());
    dialog_.OnUserEdit(field);
  }

  void Toggle() {
    const int check = kChecks[input_.Byte() % std::size(kChecks)];
    window_.checks[check] = !window_.IsChecked(check);
  }

  void AnswerNo() {
    if (window_.answers.size() < 8) window_.answers.push_back(MessageAnswer::kNo);
  }

  void ChooseFile() { SetFileToChoose(input_.Byte()); }

  void Menu() {
    dialog_.OnMenuCommand((input_.Byte() & 1) ? ctl::kMenuOpenFirmware : ctl::kSysAbout);
  }

  void ClockTime() {
    LocalDateTime& now = clock_.now;
    now.year = 1970 + input_.Byte();
    now.month = 1 + input_.Byte() % 12;
    now.day = 1 + input_.Byte() % 31;
    now.hour = input_.Byte() % 24;
    now.minute = input_.Byte() % 60;
    now.second = input_.Byte() % 60;
    now.weekday = input_.Byte() % 7;
  }

  void DuringNextBox() {
    // The next box to open lets this many datagrams and ticks in.
    const int events = 1 + input_.Byte() % 8;
    window_.duringMessage = [this, events] {
      for (int n = 0; n < events && !input_.Empty(); ++n) {
        Event(input_.Byte(), /*nested=*/true);
        CheckUpload();
      }
    };
  }

  struct Operation {
    const char* name;
    void (Run::*apply)();
  };
  // An op byte picks an entry modulo the table's size; inside a box, modulo
  // kOperationsInBox, the entries that can happen while a box is open.
  // fuzz/make_dialog_seeds.py numbers the operations in this order.
  static constexpr Operation kOperations[] = {
      {"datagram", &Run::AnyDatagram},
      {"job frame", &Run::JobFrame},
      {"Art-Net", &Run::ArtNet},
      {"boot reply", &Run::BootReply},
      {"ticks", &Run::Ticks},
      {"receive error", &Run::ReceiveError},
      {"click", &Run::Click},
      {"fader", &Run::Fader},
      {"spin", &Run::Spin},
      {"pick device", &Run::PickDevice},
      {"pick list", &Run::PickList},
      {"type", &Run::Type},
      {"toggle", &Run::Toggle},
      {"answer no", &Run::AnswerNo},
      {"choose file", &Run::ChooseFile},
      {"menu", &Run::Menu},
      {"clock time", &Run::ClockTime},
      {"during next box", &Run::DuringNextBox},
  };
  static constexpr std::size_t kOperationsInBox = 6;  // datagrams to receive errors

  void SetFileToChoose(std::uint8_t choice) {
    switch (choice % 5) {
      case 0:
        window_.fileToChoose.reset();  // the user cancels the file box
        break;
      case 1:
        window_.fileToChoose = files_.smallImage;
        break;
      case 2:
        window_.fileToChoose = files_.largeImage;
        break;
      case 3:
        window_.fileToChoose = files_.junkFile;
        break;
      default:
        window_.fileToChoose = files_.missingFile;
        break;
    }
  }

  template <typename... Args>
  static void Trace(const char* format, Args... args) {
    static const bool enabled = std::getenv("DIALOG_FUZZ_TRACE") != nullptr;
    if (enabled) std::fprintf(stderr, format, args...);
  }

  void CheckUpload() const {
    const UploadMachine* upload = dialog_.upload();
    if (!upload) std::abort();  // exists from the initialisation to the close
    const UploadCounters& c = upload->counters();
    Trace(
        "  upload state %d, address %d, retries %d, ticks %d, errors %d; %zu sent, status \"%s\"\n",
        static_cast<int>(c.state), c.uploadAddress, c.retriesLeft, c.ticksLeft, c.errorCount,
        transport_.sent.size(), window_.Text(ctl::kStatusLine).c_str());
    const int state = static_cast<int>(c.state);
    if (state < 0 || state > 3) std::abort();
    if (c.retriesLeft < 0 || c.retriesLeft > 15) std::abort();
    if (c.ticksLeft < 0 || c.ticksLeft > 20) std::abort();
    if (c.blockLength < 0 || c.blockLength > boot::kMaxBlock) std::abort();
    const std::int32_t length = dialog_.state().firmwareImage->length;
    if (c.state != UploadState::kIdle && length < 0) std::abort();  // nothing to upload
    if ((c.state == UploadState::kProgramming || c.state == UploadState::kStarting) &&
        (c.uploadAddress < 0 || c.uploadAddress > length)) {
      std::abort();
    }
  }

  void Check() {
    CheckUpload();
    const std::string dump = window_.Text(ctl::kDumpLine);
    if (dump.size() > kMaxDumpText || dump.size() % 3 != 0) std::abort();
    for (const testing::SentDatagram& sent : transport_.sent) {
      if (sent.bytes.size() < 3 || sent.bytes.size() > kMaxSent) std::abort();
    }
    const PixelRect box = window_.firmwareBox;
    for (const FakeWindow::Drawn& d : window_.drawn) {
      const PixelRect& r = d.rect;
      if (r.left < box.left || r.right > box.right || r.top < box.top || r.bottom > box.bottom ||
          r.left > r.right || r.top > r.bottom) {
        std::abort();  // the progress bar stays inside the "Firmware Update" box
      }
    }
    ForgetRecords();
  }

  // The fakes record everything; checked records are dropped so that long
  // inputs stay cheap.
  // 100 ms: the tick, and the timers that fall due before the next one.
  void Tick() {
    dialog_.OnTimerTick();
    clock_.Advance(100);
  }

  void ForgetRecords() {
    transport_.sent.clear();
    window_.drawn.clear();
    window_.messages.clear();
    window_.setTextLog.clear();
    window_.fileRequests.clear();
    clock_.delays.clear();
  }

  FuzzInput& input_;
  bool nested_ = false;  // the event runs while a message box is open
  const Files& files_;
  FakeWindow window_;
  FakeTransport transport_;
  FakeClock clock_;
  SettingsDialog dialog_;
};

}  // namespace
}  // namespace varnok

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  varnok::FuzzInput input(data, size);
  varnok::Run(input).Execute();
  return 0;
}
