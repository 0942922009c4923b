// End-to-end tests: the real Qt window (offscreen), the real endpoint and
// receiver, and zoridu-sim in-process, inside a private network namespace.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sim/loopback_only.h"
#include "sim/simulator.h"
#include "support/window_driving.h"
#include "ui/config_app.h"
#include "ui/qt_settings_window.h"

namespace varnok::e2e {

// Qt keeps references to argc and argv, so all three are static. The platform has to be chosen
// before the QApplication is built, and a preset QT_QPA_PLATFORM wins. The object is created on
// the first call and never deleted, so every test in the process shares it.
inline QApplication& App() {
  static int argc = 1;
  static char name[] = "e2e_tests";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  return driving::WaitUntil(done, timeout);
}
using driving::ModalAnswerer;

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string others;
    if (!sim::OnlyLoopbackInterfaces(&others)) {
      GTEST_SKIP() << "run inside a private network namespace (found: " << others << ")";
    }
    App();
    // Process id plus counter keeps folders apart between parallel runs and between tests: process
    // 4711 gets varnok-e2e-4711-0, then varnok-e2e-4711-1.
    folder_ = std::filesystem::temp_directory_path() /
              ("varnok-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::create_directories(folder_);
    // The Network menu's choice goes here, not into the user's ~/.config.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(folder_.string()));
  }
  // The tool goes first, because its close sequence tries to save into folder_, which must still
  // exist. simulator_ is null in tests that never started one. The error_code overload keeps a
  // failed removal from throwing.
  void TearDown() override {
    app_.reset();
    if (simulator_) simulator_->Stop();
    simulator_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // A failed ASSERT leaves only this helper, not the calling test, which runs on with the failure
  // recorded.
  void StartSimulator(sim::SimulatorOptions options) {
    simulator_ = std::make_unique<sim::Simulator>(std::move(options));
    std::string error;
    ASSERT_TRUE(simulator_->Open(&error)) << error;
    simulator_->Start();
  }
  void StartTool(PortConfig ports) {
    app_ = std::make_unique<ConfigApp>(ports, (folder_ / "Varnok.cfg").string());
    ASSERT_TRUE(app_->Start());
    app_->window().show();
  }

  QtSettingsWindow& window() { return app_->window(); }
  void Click(int id) {
    auto* button = qobject_cast<QAbstractButton*>(window().Control(id));
    ASSERT_NE(button, nullptr) << id;
    button->click();
  }
  // setText() does not emit textEdited, so a handler that listens for typing is not run by this
  // helper.
  void TypeInto(int id, const std::string& text) {
    auto* edit = qobject_cast<QLineEdit*>(window().Control(id));
    ASSERT_NE(edit, nullptr) << id;
    edit->setText(QString::fromStdString(text));
  }
  std::string TextOf(int id) { return window().Text(id); }

  std::filesystem::path folder_;
  std::unique_ptr<sim::Simulator> simulator_;
  std::unique_ptr<ConfigApp> app_;
  // Static because gtest builds a new fixture object for each test.
  static inline int counter_ = 0;
};

}  // namespace varnok::e2e
