// A dialog logic wired to the recording fakes, with its settings file in a
// fresh temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/control_ids.h"
#include "app/fakes.h"
#include "app/settings_dialog.h"

namespace varnok::testing {

class DialogFixture : public ::testing::Test {
 protected:
  DialogFixture() {
    folder_ = std::filesystem::temp_directory_path() /
              ("varnok-app-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::create_directories(folder_);
    settingsPath_ = (folder_ / "Varnok.cfg").string();
  }
  ~DialogFixture() override {
    dialog_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  SettingsDialog& Start() {
    window_ = FakeWindow{};
    transport_.receiverStarts = 0;
    dialog_ =
        std::make_unique<SettingsDialog>(window_, transport_, clock_, PortConfig{}, settingsPath_);
    EXPECT_TRUE(dialog_->Initialise());
    transport_.sent.clear();
    return *dialog_;
  }
  SettingsDialog& dialog() { return *dialog_; }

  void Receive(const Bytes& bytes, Ipv4 from = 0xC0A8000Au, std::uint16_t port = 9999) {
    dialog_->OnDatagram({bytes, from, port});
  }
  // Types into an edit field as the user would, then the handler takes it.
  void Type(int id, const std::string& text) {
    window_.texts[id] = text;
    dialog_->OnUserEdit(id);
  }
  const SentDatagram& LastSent() const { return transport_.sent.back(); }
  // 100 ms pass: the window's tick, then the timers due before the next one.
  void Tick(int count = 1) {
    for (int i = 0; i < count; ++i) {
      dialog_->OnTimerTick();
      clock_.Advance(100);
    }
  }
  // Makes `text` the stored target as Discover takes it from the field, and
  // forgets what was sent.
  void SetTarget(const std::string& text) {
    Type(ctl::kBoardIp, text);
    dialog_->OnClick(ctl::kDiscover);
    transport_.sent.clear();
  }

  // Makes `text` the target and reads the node there, so that its replies,
  // and only its, are believed; forgets what was sent.
  void AskNode(const std::string& text) {
    SetTarget(text);
    dialog_->OnClick(ctl::kRefresh);
    clock_.Advance(400);
    transport_.sent.clear();
  }

  void WriteSettingsFile(const Bytes& bytes) {
    std::ofstream out(settingsPath_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  Bytes ReadSettingsFile() const {
    std::ifstream in(settingsPath_, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  FakeWindow window_;
  FakeTransport transport_;
  FakeClock clock_;
  std::filesystem::path folder_;
  std::string settingsPath_;
  std::unique_ptr<SettingsDialog> dialog_;
  static inline int counter_ = 0;
};

inline Bytes B(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

}  // namespace varnok::testing
