// zorvusb: the desktop program.
#include "app/version.h"
#include "platform/ui/screen_saver.h"
#include "platform/ui/single_instance.h"
#include "recording/ui/Main.h"
#include "settings/configuration.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("ZorvUSB");
    QApplication::setApplicationVersion(ZORV_VERSION);

    // One copy per executable: a second start brings the first to the front and ends.
    zorv::SingleInstance instance;
    if (!instance.claim()) return 0;

    zorv::SettingsSession settings(zorv::Locations::Discover(), zorv::SettingsStore());
    settings.StartUp();

    zorv::TMainForm main(settings);
    QObject::connect(&instance, &zorv::SingleInstance::activateRequested, &main, [&main] {
        main.showNormal();
        main.raise();
        main.activateWindow();
    });
    zorv::ScreenSaverInhibitor screenSaver("Acquiring electrophysiology");
    main.show();
    return QApplication::exec();
}
