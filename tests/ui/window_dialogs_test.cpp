// The modal boxes the window opens for the logic: message boxes, the about
// box and the file-open dialog. Each test answers the box from a queued
// call once the box is up.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "app/window_description.h"
#include "common/version.h"
#include "ui/app_icon.h"
#include "ui/qt_settings_window.h"
#include "ui_test_support.h"

namespace varnok {
namespace {

// Runs `answer` on the modal box once it is open.
void WhenModalOpens(std::function<void(QWidget*)> answer) {
  // A zero-delay timer fires on the next pass of an event loop, which is the loop the modal box
  // runs while it blocks. WhenModalOpens must therefore be called before the window call that
  // opens the box. The lambda holds its own copy of `answer` because this function has returned by
  // the time it runs.
  QTimer::singleShot(0, [answer] {
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    answer(modal);
  });
}

class WindowDialogsTest : public test::ApplicationTest {
 protected:
  WindowDialogsTest() { window.show(); }

  test::RecordingEvents events;
  QtSettingsWindow window{events};
};

// What a test copies out of a message box while it is open. The comparisons come after ShowMessage
// has returned and need no access to the box.
struct SeenBox {
  QString caption, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  bool onTop = false;
};

TEST_F(WindowDialogsTest, MessageBoxShowsCaptionIconAndLines) {
  SeenBox seen;
  WhenModalOpens([&seen](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    // The values follow the member order of SeenBox, so a new or moved member must be matched here
    // and in the yes/no test.
    seen = {box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
            bool(box->windowFlags() & Qt::WindowStaysOnTopHint)};
    // Clicking ends the box and lets ShowMessage return, so it comes after everything has been
    // read.
    box->button(QMessageBox::Ok)->click();
  });
  // Blocks until the queued click. The text carries a line break and angle brackets, and the check
  // below expects both back unchanged.
  const MessageAnswer answer =
      window.ShowMessage({"Upload fallito.\nRiprovare <presto>", "Firmware", MessageIcon::kError,
                          MessageButtons::kOk, false});
  EXPECT_EQ(answer, MessageAnswer::kOk);
  EXPECT_EQ(seen.caption, QStringLiteral("Firmware"));
  EXPECT_EQ(seen.text, QStringLiteral("Upload fallito.\nRiprovare <presto>"));
  EXPECT_EQ(seen.icon, QMessageBox::Critical);
  EXPECT_EQ(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  EXPECT_FALSE(seen.onTop);
}

TEST_F(WindowDialogsTest, YesNoBoxAnswersWithTheButtonPressed) {
  // The queued answer fires once, so each round arms a new one before it opens its box.
  for (const auto button : {QMessageBox::Yes, QMessageBox::No}) {
    SeenBox seen;
    WhenModalOpens([&seen, button](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      seen = {box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
              bool(box->windowFlags() & Qt::WindowStaysOnTopHint)};
      box->button(button)->click();
    });
    // The empty second field makes the box fall back to the application title, and the final true
    // puts it on top of other windows. The previous test passes false there and expects the hint
    // to be absent.
    const MessageAnswer answer = window.ShowMessage(
        {"Start AutoPatch?", "", MessageIcon::kQuestion, MessageButtons::kYesNo, true});
    EXPECT_EQ(answer, button == QMessageBox::Yes ? MessageAnswer::kYes : MessageAnswer::kNo);
    EXPECT_EQ(seen.caption, QString(kApplicationTitle));  // no caption of its own
    EXPECT_EQ(seen.icon, QMessageBox::Question);
    EXPECT_EQ(seen.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_TRUE(seen.onTop);
  }
}

TEST_F(WindowDialogsTest, AboutBoxShowsVersionAndClosesWithOk) {
  QString caption, text;
  bool hasIcon = false;
  WhenModalOpens([&](QWidget* modal) {
    caption = modal->windowTitle();
    // The labels may come in any order: one with text supplies the version line, one with a pixmap
    // proves the icon. A label without text leaves `text` as it was.
    for (QLabel* label : modal->findChildren<QLabel*>()) {
      if (!label->text().isEmpty()) text = label->text();
      if (!label->pixmap().isNull()) hasIcon = true;
    }
    QPushButton* ok = modal->findChild<QPushButton*>();
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    EXPECT_TRUE(ok->isDefault());
    ok->click();
  });
  window.ShowAbout();  // returns only once OK has closed the box
  EXPECT_EQ(caption, QStringLiteral("Informazioni su Pellion Zoridu"));
  EXPECT_EQ(text, QString("Pellion Zoridu Version ") + kVersion);
  EXPECT_TRUE(hasIcon);
  // Opening and closing the about box reports nothing to the dialog logic, not even the OK click.
  EXPECT_TRUE(events.events.empty());
}

class FileDialogTest : public WindowDialogsTest {
 protected:
  // Opening for writing creates an empty node.srec, and QFile closes it when it goes out of scope.
  // The dialog accepts existing files only, so the typed name "node" needs this file to resolve
  // to.
  FileDialogTest() {
    QFile file(folder.filePath(QStringLiteral("node.srec")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  }

  OpenFileRequest Request() const {
    // In order: title, filter label, patterns separated by semicolons, default extension without a
    // dot, and starting folder. Label and patterns end up as one Qt name filter, "SREC Files
    // *.srec, *.srec3 (*.srec *.srec3)".
    return {"Open Firmware File", "SREC Files *.srec, *.srec3", "*.srec;*.srec3", "srec",
            folder.path().toStdString()};
  }

  // Built before the constructor body that writes into it; its destructor removes the folder with
  // its contents.
  QTemporaryDir folder;
};

TEST_F(FileDialogTest, TypedNameWithoutExtensionGetsTheDefaultOne) {
  QString title, directory;
  QStringList filters;
  WhenModalOpens([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    title = dialog->windowTitle();
    directory = dialog->directory().path();
    filters = dialog->nameFilters();
    dialog->selectFile(QStringLiteral("node"));
    // QFileDialog declares accept() protected, so the call goes through QDialog. It is virtual, so
    // the file dialog's own checks and the default extension still apply.
    static_cast<QDialog*>(dialog)->accept();  // as the Open button does
  });
  const std::optional<std::string> chosen = window.ChooseFileToOpen(Request());
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(QString::fromStdString(*chosen), folder.filePath(QStringLiteral("node.srec")));
  EXPECT_EQ(title, QStringLiteral("Open Firmware File"));
  // Compared as QDir objects, so two spellings of the same folder count as equal.
  EXPECT_EQ(QDir(directory), QDir(folder.path()));
  EXPECT_EQ(filters, QStringList{QStringLiteral("SREC Files *.srec, *.srec3 (*.srec *.srec3)")});
}

TEST_F(FileDialogTest, CancelGivesNothing) {
  WhenModalOpens([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
  EXPECT_FALSE(window.ChooseFileToOpen(Request()).has_value());
}

TEST_F(FileDialogTest, AFileThatDoesNotExistIsNotAccepted) {
  bool stillOpen = false;
  // The steps are nested because accept() below blocks in the warning box. The first queued call
  // runs inside that box and dismisses it; the second then looks at the file dialog, notes whether
  // it survived the refusal and cancels it. Both must be queued before accept() or nobody would
  // answer the warning.
  WhenModalOpens([&stillOpen](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    // The dialog refuses the missing file with a warning box of its own.
    QTimer::singleShot(0, [&stillOpen, dialog] {
      if (auto* warning = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        warning->accept();
      }
      QTimer::singleShot(0, [&stillOpen, dialog] {
        stillOpen = dialog->isVisible();
        // The refused dialog stays open, so without this ChooseFileToOpen would go on waiting.
        dialog->reject();
      });
    });
    dialog->selectFile(QStringLiteral("missing"));
    static_cast<QDialog*>(dialog)->accept();  // as the Open button does
  });
  EXPECT_FALSE(window.ChooseFileToOpen(Request()).has_value());
  EXPECT_TRUE(stillOpen);
}

TEST(AppIconTest, IconIsDrawnInBothSizes) {
  // A plain TEST has no fixture to create the application, and a QPixmap needs one to exist.
  test::TestApplication();
  const QIcon icon = VarnokIcon();
  EXPECT_EQ(icon.availableSizes(), (QList<QSize>{QSize(16, 16), QSize(32, 32)}));
  const QImage image = VarnokIconPixmap(32).toImage();
  EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);      // transparent corner
  EXPECT_EQ(image.pixelColor(16, 16).alpha(), 255);  // opaque body
}

}  // namespace
}  // namespace varnok
