// zorvusb: the desktop program.
//   --unit usb | sim | none                a real unit over USB, the simulated unit, or none at
//                                          all; without the option: usb when a unit is on the
//                                          bus, else sim
//   --variant full|reduced|reduced48       the simulated unit's hardware variant
//   --referencing free|limited             its preamplifier
//   --seed N                               its signal model's seed
//   --headless                             no window: the station and the automation
//                                          service only
#include "app/headless.h"
#include "app/ui/Main.h"
#include "app/ui/window_automation_host.h"
#include "automation/automation_controller.h"
#include "automation/ui/automation_service.h"
#include "app/version.h"
#include "hardware/libusb_library.h"
#include "platform/ui/screen_saver.h"
#include "platform/ui/single_instance.h"
#include "script/ui/qt_tone_output.h"
#include "settings/configuration.h"
#include "sim/sim_options.h"
#include "sim/sim_unit.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string_view>

namespace {

// The unit chosen on the command line; nothing for "--unit none". Exits on a bad option.
std::unique_ptr<zorv::UsbLibrary> chooseUnit(const QStringList& args) {
    zorv::sim::SimConfig cfg;
    cfg.clock = zorv::sim::ClockMode::RealTime;
    std::string unit;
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
            if (value != "usb" && value != "sim" && value != "none") {
                std::fprintf(stderr, "zorvusb: --unit must be usb, sim or none\n");
                std::exit(2);
            }
            unit = value;
        } else if (auto why = zorv::sim::ApplySimOption(cfg, name, value)) {
            std::fprintf(stderr, "zorvusb: %s\n", why->c_str());
            std::exit(2);
        }
    }
    if (unit == "none") return nullptr;
    if (unit == "sim") return std::make_unique<zorv::sim::SimUnit>(cfg);
    auto usb = std::make_unique<zorv::LibusbLibrary>();
    if (unit == "usb" || usb->unitPresent()) return usb;
    return std::make_unique<zorv::sim::SimUnit>(cfg);
}

// A unit on the bus that this user may not open is said at once, with the fix, rather
// than later as a missing unit.
void tellUsbProblem(zorv::UsbLibrary* device) {
    auto* usb = dynamic_cast<zorv::LibusbLibrary*>(device);
    if (!usb) return;
    if (usb->unitPresent() && usb->open()) usb->closeDevice();
    const std::string problem = usb->problem();
    if (problem.empty()) return;
    std::fprintf(stderr, "zorvusb: %s\n", problem.c_str());
    QMessageBox::warning(nullptr, "ZorvUSB", QString::fromStdString(problem));
}

bool headlessAsked(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--headless") return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (headlessAsked(argc, argv)) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName("ZorvUSB");
        QCoreApplication::setApplicationVersion(ZORV_VERSION);
        auto device = chooseUnit(QCoreApplication::arguments());
        zorv::SingleInstance instance;
        if (!instance.claim()) {
            std::fprintf(stderr, "zorvusb: another copy is running\n");
            return 1;
        }
        if (auto* usb = dynamic_cast<zorv::LibusbLibrary*>(device.get()); usb && !usb->problem().empty())
            std::fprintf(stderr, "zorvusb: %s\n", usb->problem().c_str());
        return zorv::RunHeadless(device.get());
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("ZorvUSB");
    QApplication::setApplicationVersion(ZORV_VERSION);
    auto device = chooseUnit(QApplication::arguments());

    // One copy per executable: a second start brings the first to the front and ends.
    zorv::SingleInstance instance;
    if (!instance.claim()) return 0;

    tellUsbProblem(device.get());
    // Built before the station so that it outlives any script the station still runs.
    zorv::script::QtToneOutput tones;
    zorv::Station station({zorv::Locations::Discover(), zorv::SettingsStore(), device.get(), nullptr});
    station.tone().Attach(&tones);
    struct DetachTones {
        zorv::Station& s;
        ~DetachTones() { s.tone().Attach(nullptr); }
    } detachTones{station};
    zorv::TMainForm main(station);
    QObject::connect(&instance, &zorv::SingleInstance::activateRequested, &main, [&main] {
        main.showNormal();
        main.raise();
        main.activateWindow();
    });
    zorv::ScreenSaverInhibitor screenSaver("Acquiring electrophysiology");
    main.show();

    zorv::WindowAutomationHost host(main);
    zorv::AutomationController automation(station, host, ZORV_VERSION);
    zorv::AutomationService service(automation);
    if (auto why = service.Register()) std::fprintf(stderr, "zorvusb: automation service not offered: %s\n", why->c_str());
    // Opening and closing the oscilloscope or tracker display change the mode without an event.
    QTimer modeWatch;
    QObject::connect(&modeWatch, &QTimer::timeout, [&automation] { automation.CheckState(); });
    modeWatch.start(250);
    return QApplication::exec();
}
