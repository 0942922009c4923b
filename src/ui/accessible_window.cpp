/*
 * Marks chosen plain widgets with a dynamic property and answers Qt's accessibility queries for
 * them with a window role.
 */
#include "ui/accessible_window.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace varnok {
namespace {

constexpr const char* kReadAsWindow = "varnokReadAsWindow";

// Returning null leaves the object to Qt's other factories and defaults, so unmarked widgets keep
// their usual role.
QAccessibleInterface* WindowAccessible(const QString& className, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (widget == nullptr || className != QLatin1String("QWidget") ||
      !widget->property(kReadAsWindow).toBool()) {
    return nullptr;
  }
  return new QAccessibleWidget(widget, QAccessible::Window);
}

}  // namespace

void ReadAsWindow(QWidget& window) {
  static const bool installed = [] {
    QAccessible::installFactory(WindowAccessible);
    return true;
  }();
  (void)installed;
  window.setProperty(kReadAsWindow, true);
}

}  // namespace varnok
