// A screen reader's view of this process's tables: read_accessible_tree.py,
// a separate AT-SPI client, reads them over the accessibility bus while the
// event loop here keeps running (Qt's bridge answers on the GUI thread).
#pragma once

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>

#include "a11y/run_events_until.h"

namespace varnok::a11y {

struct TreeReading {
  QJsonObject tables;  // by accessible name, as the script prints them
  QString error;       // why a table or the whole reading is missing
};

// Runs the client on the tables named `tableNames` of this process.
inline TreeReading ReadAccessibleTables(const QStringList& tableNames) {
  QProcess client;
  // Debian's python3-pyatspi is installed for the system's interpreter, not
  // for another python3 that may come first on the PATH.
  client.setProgram(QStringLiteral("/usr/bin/python3"));
  client.setArguments(QStringList{QStringLiteral(VARNOK_A11Y_SCRIPT_DIR "/read_accessible_tree.py"),
                                  QString::number(QCoreApplication::applicationPid())} +
                      tableNames);
  client.start();
  TreeReading reading;
  // The client itself looks for at most a minute; 512 cells, each a few
  // calls over the bus, take seconds at most.
  const bool ended = RunEventsUntil([&] { return client.state() == QProcess::NotRunning; },
                                    std::chrono::minutes(4));
  if (!ended) {
    client.kill();
    client.waitForFinished();
    reading.error = QStringLiteral("the AT-SPI client did not end");
    return reading;
  }
  if (client.error() == QProcess::FailedToStart) {
    reading.error = QStringLiteral("python3 did not start: ") + client.errorString();
    return reading;
  }
  const QString errors = QString::fromUtf8(client.readAllStandardError());
  if (client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0) {
    reading.error = QStringLiteral("the AT-SPI client failed: ") + errors;
    return reading;
  }
  QJsonParseError parse{};
  const QJsonDocument document = QJsonDocument::fromJson(client.readAllStandardOutput(), &parse);
  if (!document.isObject()) {
    reading.error = QStringLiteral("unreadable output: ") + parse.errorString() + errors;
    return reading;
  }
  reading.tables = document.object().value(QStringLiteral("tables")).toObject();
  reading.error = document.object().value(QStringLiteral("error")).toString();
  return reading;
}

}  // namespace varnok::a11y
