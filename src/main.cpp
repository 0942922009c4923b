#include <QApplication>
#include <QMessageBox>

#include "app/window_description.h"
#include "ui/config_app.h"
#include "ui/qt_settings_window.h"
#include "ui/shown_report.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(varnok::kApplicationTitle);
  if (!varnok::SocketLayerUsable()) {
    QMessageBox::critical(nullptr, varnok::kApplicationTitle,
                          "Inizializzazione dei connettori di Windows non riuscita.");
    return 1;
  }
  varnok::ConfigApp app;
  if (!app.Start()) return 0;
  // Benchmarks only: VARNOK_REPORT_SHOWN=1 prints when the window is first
  // shown and ends the process (see ui/shown_report.h).
  varnok::ReportFirstShowIfAsked(app.window());
  app.Exec();
  return 0;
}
