#include <QApplication>
#include <QMessageBox>

#include "app/window_description.h"
#include "ui/config_app.h"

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
  app.Exec();
  return 0;
}
