/*
 * Answers the automation controller from the main window: its mode as an int, Busy while any modal
 * widget is active, and close requests queued.
 */
#include "app/ui/window_automation_host.h"

#include <QApplication>

namespace zorv {

int WindowAutomationHost::Mode() const { return static_cast<int>(main_.mode()); }

bool WindowAutomationHost::Busy() const { return QApplication::activeModalWidget() != nullptr; }

void WindowAutomationHost::RequestClose() {
    QMetaObject::invokeMethod(&main_, &QWidget::close, Qt::QueuedConnection);
}

}  // namespace zorv
