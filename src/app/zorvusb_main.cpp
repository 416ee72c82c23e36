// zorvusb: the desktop program.
//   --unit sim (default) | none            the simulated unit, or none at all
//   --variant full|reduced|reduced48       the simulated unit's hardware variant
//   --referencing free|limited             its preamplifier
//   --seed N                               its signal model's seed
#include "app/ui/Main.h"
#include "app/version.h"
#include "platform/ui/screen_saver.h"
#include "platform/ui/single_instance.h"
#include "settings/configuration.h"
#include "sim/sim_options.h"
#include "sim/sim_unit.h"

#include <QApplication>

#include <cstdio>
#include <memory>

namespace {

// The unit chosen on the command line; nothing for "--unit none". Exits on a bad option.
std::unique_ptr<zorv::sim::SimUnit> chooseUnit(const QStringList& args) {
    zorv::sim::SimConfig cfg;
    cfg.clock = zorv::sim::ClockMode::RealTime;
    bool none = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (!a.startsWith("--")) continue;
        const std::string name = a.mid(2).toStdString();
        if (name != "unit" && name != "variant" && name != "referencing" && name != "seed") continue;
        if (i + 1 >= args.size()) {
            std::fprintf(stderr, "zorvusb: --%s needs a value\n", name.c_str());
            std::exit(2);
        }
        const std::string value = args[++i].toStdString();
        if (name == "unit") {
            if (value != "sim" && value != "none") {
                std::fprintf(stderr, "zorvusb: --unit must be sim or none\n");
                std::exit(2);
            }
            none = value == "none";
        } else if (auto why = zorv::sim::ApplySimOption(cfg, name, value)) {
            std::fprintf(stderr, "zorvusb: %s\n", why->c_str());
            std::exit(2);
        }
    }
    if (none) return nullptr;
    return std::make_unique<zorv::sim::SimUnit>(cfg);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("ZorvUSB");
    QApplication::setApplicationVersion(ZORV_VERSION);
    auto device = chooseUnit(QApplication::arguments());

    // One copy per executable: a second start brings the first to the front and ends.
    zorv::SingleInstance instance;
    if (!instance.claim()) return 0;

    zorv::Station station({zorv::Locations::Discover(), zorv::SettingsStore(), device.get(), nullptr});
    zorv::TMainForm main(station);
    QObject::connect(&instance, &zorv::SingleInstance::activateRequested, &main, [&main] {
        main.showNormal();
        main.raise();
        main.activateWindow();
    });
    zorv::ScreenSaverInhibitor screenSaver("Acquiring electrophysiology");
    main.show();
    return QApplication::exec();
}
