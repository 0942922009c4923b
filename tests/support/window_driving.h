// Driving the real window in-process as a user would: running the event loop
// until something holds, and answering modal boxes and the file dialog.
// Shared by the end-to-end tests, the window benchmark and the screenshot tool.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace varnok::driving {

// Runs the event loop until `done` holds or the time-out passes, looking
// again every `step`.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                      std::chrono::milliseconds step = std::chrono::milliseconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(step);
  }
  return true;
}

// Answers every modal box as a user would: Yes or OK, and picks `fileToOpen`
// in a file dialog. Records the texts of the message boxes. Any other modal
// dialog goes to `fillDialog`, which fills it and closes it as it likes.
class ModalAnswerer {
 public:
  explicit ModalAnswerer(std::chrono::milliseconds interval = std::chrono::milliseconds(20)) {
    timer_.setInterval(interval);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Answer(); });
    timer_.start();
  }
  std::vector<std::string> texts;
  std::string fileToOpen;
  // Message boxes get their default button (Enter) instead of Yes or OK.
  bool answerDefault = false;
  // Runs while each message box is open, before it is answered.
  std::function<void()> whileAsking;
  std::function<void(QDialog&)> fillDialog;

 private:
  // Acts through queued calls, so that a box opened by the action itself is
  // answered by a later run of the timer rather than from inside this one.
  void Answer() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == answered_) return;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      answered_ = modal;
      texts.push_back(box->text().toStdString());
      if (whileAsking) whileAsking();
      QAbstractButton* yes = box->button(QMessageBox::Yes);
      QAbstractButton* ok = box->button(QMessageBox::Ok);
      QAbstractButton* button = yes ? yes : ok ? ok : box->buttons().value(0);
      if (answerDefault) button = box->defaultButton();
      if (button) QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
    } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
      // Types the path as a user would: selectFile() does not take a file the
      // dialog's cached folder listing does not know yet (a folder made again
      // under the same name), and accept() then does nothing. Not marked
      // answered, so a dialog that stays open is tried again.
      const QString path = QString::fromStdString(fileToOpen);
      if (auto* edit = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        edit->setText(path);
      } else {
        files->selectFile(path);
      }
      QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
    } else if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && fillDialog) {
      answered_ = modal;
      fillDialog(*dialog);
    }
  }
  QPointer<QWidget> answered_;
  QTimer timer_;
};

}  // namespace varnok::driving
