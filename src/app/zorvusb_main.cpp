// zorvusb: the desktop program.
#include "app/version.h"
#include "recording/ui/Main.h"
#include "settings/configuration.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("ZorvUSB");
    QApplication::setApplicationVersion(ZORV_VERSION);

    zorv::SettingsSession settings(zorv::Locations::Discover(), zorv::SettingsStore());
    settings.StartUp();

    zorv::TMainForm main(settings);
    main.show();
    return QApplication::exec();
}
