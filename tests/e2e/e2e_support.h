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
#include "ui/config_app.h"
#include "ui/qt_settings_window.h"

namespace varnok::e2e {

inline QApplication& App() {
  static int argc = 1;
  static char name[] = "e2e_tests";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Runs the event loop until `done` holds or the time-out passes.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Answers every modal box as a user would: Yes or OK, and picks `fileToOpen`
// in a file dialog. Records the texts of the message boxes.
class ModalAnswerer {
 public:
  ModalAnswerer() {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Answer(); });
    timer_.start();
  }
  std::vector<std::string> texts;
  std::string fileToOpen;

 private:
  // Acts through queued calls, so that a box opened by the action itself is
  // answered by a later run of the timer rather than from inside this one.
  void Answer() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == answered_) return;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      answered_ = modal;
      texts.push_back(box->text().toStdString());
      QAbstractButton* yes = box->button(QMessageBox::Yes);
      QAbstractButton* ok = box->button(QMessageBox::Ok);
      QAbstractButton* button = yes ? yes : ok ? ok : box->buttons().value(0);
      if (button) QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
    } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
      answered_ = modal;
      files->selectFile(QString::fromStdString(fileToOpen));
      QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
    }
  }
  QPointer<QWidget> answered_;
  QTimer timer_;
};

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string others;
    if (!sim::OnlyLoopbackInterfaces(&others)) {
      GTEST_SKIP() << "run inside a private network namespace (found: " << others << ")";
    }
    App();
    folder_ = std::filesystem::temp_directory_path() /
              ("varnok-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    app_.reset();
    if (simulator_) simulator_->Stop();
    simulator_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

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
  void TypeInto(int id, const std::string& text) {
    auto* edit = qobject_cast<QLineEdit*>(window().Control(id));
    ASSERT_NE(edit, nullptr) << id;
    edit->setText(QString::fromStdString(text));
  }
  std::string TextOf(int id) { return window().Text(id); }

  std::filesystem::path folder_;
  std::unique_ptr<sim::Simulator> simulator_;
  std::unique_ptr<ConfigApp> app_;
  static inline int counter_ = 0;
};

}  // namespace varnok::e2e
