/*
 * Answers the information options on the console, or else opens the window and runs it until it
 * closes. The order in main matters: the options come first because they need no display, then
 * QApplication, which the error box and the window both need. The socket check comes before
 * ConfigApp, and its failure ends the process with code 1.
 */
#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstring>

#include "app/window_description.h"
#include "common/version.h"
#include "ui/config_app.h"
#include "ui/qt_settings_window.h"
#include "ui/shown_report.h"

namespace {

constexpr const char* kUsage =
    "usage: varnok [Qt options]\n"
    "Opens the window that configures Pellion Zoridu Ethernet DMX nodes.\n"
    "  --version  print the version and exit\n"
    "  --help     print this and exit\n"
    "Every other argument is left to Qt (e.g. -platform NAME). See varnok(1).\n";

// Answered before QApplication exists, so that they work without a display.
bool AnswerInformationOption(int argc, char* argv[]) {
  // The first match wins, wherever it stands: "--version --help" prints just the version.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("varnok %s\n", varnok::kVersion);
      return true;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (AnswerInformationOption(argc, argv)) return 0;
  QApplication application(argc, argv);
  QApplication::setApplicationVersion(varnok::kVersion);
  QApplication::setApplicationName(varnok::kApplicationTitle);
  if (!varnok::SocketLayerUsable()) {
    QMessageBox::critical(nullptr, varnok::kApplicationTitle,
                          "Inizializzazione dei connettori di Windows non riuscita.");
    return 1;
  }
  varnok::ConfigApp app;
  // A false result ends the process with code 0, before an event loop has run.
  if (!app.Start()) return 0;
  // Benchmarks only: VARNOK_REPORT_SHOWN=1 prints when the window is first
  // shown and ends the process (see ui/shown_report.h).
  varnok::ReportFirstShowIfAsked(app.window());
  app.Exec();
  return 0;
}
