// The automation service over a real session bus, driven by the command-line clients a
// user would use (gdbus, busctl): first the service in this process over a station on the
// simulated unit, then zorvusb --headless as a program of its own.
#include "automation/ui/automation_service.h"
#include "support/station_fixture.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QXmlStreamReader>

#include <chrono>
#include <csignal>
#include <set>
#include <fstream>
#include <thread>

namespace zorv::test {
namespace {
namespace fs = std::filesystem;

// Status stays -1 when the client never started or did not exit normally; otherwise it is the
// client's exit code.
struct ClientRun {
    int status = -1;
    std::string out, err;
};

// The method name goes after --method and any arguments follow it, so each call addresses the
// automation service's one object.
QStringList callArgs(const QString& method, const QStringList& args) {
    QStringList a{"call", "--session", "--dest", kAutomationService, "--object-path", kAutomationPath, "--method",
                  method};
    return a + args;
}
// gdbus prints the answer as a variant in a tuple, for example "(<1>,)\n", which the tests compare
// as plain text.
QStringList getArgs(const QString& property) {
    return callArgs("org.freedesktop.DBus.Properties.Get", {kAutomationInterface, property});
}
// The value is GVariant text, such as "<'bus1'>" for a string, and gdbus parses it.
QStringList setArgs(const QString& property, const QString& gvariant) {
    return callArgs("org.freedesktop.DBus.Properties.Set", {kAutomationInterface, property, gvariant});
}
// Qualifies a bare method name with the automation interface, interface then a dot then the name.
QString method(const char* name) { return QString(kAutomationInterface) + "." + name; }

// Runs a client on the bus at `address`; `spin` runs meanwhile (this process's own loop when
// the service lives here).
ClientRun runClient(const QString& address, const QString& program, const QStringList& args,
                    const std::function<void()>& spin = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The client finds the bus only through this variable, so each run is pointed at the given bus
    // without changing this process's own environment.
    env.insert("DBUS_SESSION_BUS_ADDRESS", address);
    p.setProcessEnvironment(env);
    p.start(program, args);
    // A client that does not start within 10 s gives the default ClientRun: status -1 and empty
    // output.
    if (!p.waitForStarted(10'000)) return {};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // With a spin the wait goes in 5 ms slices and spin runs between them, so a service living in
    // this process can answer the client. Without one it waits up to 60 s at once. Either way the
    // loop gives up after 60 s and reads whatever state the process is in.
    while (!p.waitForFinished(spin ? 5 : 60'000) && std::chrono::steady_clock::now() < deadline)
        if (spin) spin();
    // A crash or a kill gives -1 rather than an exit code that would mean nothing.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput().toStdString(),
            p.readAllStandardError().toStdString()};
}

// One QCoreApplication serves the whole test binary and is made on the first call; argc and argv
// are static because Qt needs them to stay valid for the application's life.
QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "automation_bus_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication a(argc, argv);
    return a;
}

// A bus of the test's own, so that no other program's name or state is in the way.
struct PrivateBus {
    PrivateBus() {
        // --nofork keeps the daemon as this QProcess, so terminating it ends the bus;
        // --print-address=1 writes the bus's address on standard output.
        daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        // If the daemon does not start or print within 10 s, address stays empty, and the tests
        // assert it is not.
        if (daemon.waitForStarted(10'000) && daemon.waitForReadyRead(10'000))
            address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    ~PrivateBus() {
        daemon.terminate();
        daemon.waitForFinished(5'000);
    }
    QProcess daemon;
    QString address;
};

// The defaulted three-way comparison gives std::set its ordering and lets two member sets be
// compared for equality.
struct Member {
    std::string kind, name, signature, access;
    auto operator<=>(const Member&) const = default;
};

// Collects only the automation interface's members from introspection XML. A property is complete
// in its attributes. A method's signature is its argument types in order, with "->" before each
// out argument.
std::set<Member> membersOfXml(const QString& xml) {
    std::set<Member> out;
    QXmlStreamReader r(xml);
    Member current;
    bool inInterface = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            const auto a = r.attributes();
            // Every interface start sets or clears the flag by name, so members of the standard
            // interfaces a bus adds are skipped.
            if (r.name() == u"interface") inInterface = a.value("name") == QLatin1String(kAutomationInterface);
            if (!inInterface) continue;
            // A method's start resets the current member; its args then append to the signature,
            // and the member is stored at the method's end.
            if (r.name() == u"method") current = {"method", a.value("name").toString().toStdString(), "", ""};
            if (r.name() == u"property")
                out.insert({"property", a.value("name").toString().toStdString(), a.value("type").toString().toStdString(),
                            a.value("access").toString().toStdString()});
            if (r.name() == u"arg")
                current.signature += (a.value("direction") == u"out" ? "->" : "") + a.value("type").toString().toStdString();
        } else if (r.isEndElement()) {
            if (r.name() == u"interface") inInterface = false;
            // The interface's own end clears the flag on the line above, but a method end always
            // comes before it, so every method of the interface is stored.
            if (inInterface && r.name() == u"method") out.insert(current);
        }
    }
    // A parse error fails the test, but the members read so far are still returned.
    EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
    return out;
}

// Counts close requests instead of closing anything, and reports busy only when a test sets the
// flag.
struct Host final : StationModeHost {
    using StationModeHost::StationModeHost;
    bool busy = false;
    int closes = 0;
    bool Busy() const override { return busy; }
    void RequestClose() override { ++closes; }
};

struct BusRig {
    // The members, the service included, are built before this body runs. The bus address is set
    // here for session-bus connections opened later in this process.
    BusRig() {
        app();
        fs::create_directories(data);
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address.toUtf8());
    }
    void spin() {
        // Advances the simulated unit's clock against the count of blocks taken, then runs the
        // station's pending work, then Qt's events so queued bus calls get served.
        rig.device.paceFastClock(&rig.control->Status().blocksTaken, 64);
        rig.station->PumpPending();
        QCoreApplication::processEvents();
    }
    ClientRun gdbus(const QStringList& args) {
        return runClient(bus.address, "gdbus", args, [this] { spin(); });
    }
    ClientRun busctl(const QStringList& args) {
        // --user makes busctl use the session bus, found through the same variable runClient sets.
        return runClient(bus.address, "busctl", QStringList{"--user"} + args, [this] { spin(); });
    }

    // Order matters. The bus comes first so its address exists. The rig comes before data, host
    // and controller, which all use it, and the service comes last over the controller.
    // Destruction runs in reverse, so the service goes before the daemon stops.
    PrivateBus bus;
    RecordingRig rig;
    fs::path data = rig.dir / "trials";
    Host host{*rig.station};
    AutomationController controller{*rig.station, host, "1.0.0.7"};
    AutomationService service{controller};
};

TEST(AutomationBus, TheServedInterfaceIsTheInterfaceFile) {
    const QString file = QString::fromStdString(readFile(ZORV_INTERFACE_XML));
    // The interface file on disk must equal the text the code itself serves.
    EXPECT_EQ(file.toStdString(), std::string(AutomationInterfaceXml()));
    std::set<Member> served;
    // Builds the set from the code's own member table, in the same shape membersOfXml gives, so
    // that table, file and bus can all be compared.
    for (const BusMember& m : AutomationMembers()) {
        if (m.kind == BusMember::Kind::Property)
            served.insert({"property", m.name, m.in, m.writable ? "readwrite" : "read"});
        else
            served.insert({"method", m.name, std::string(m.in) + (m.out[0] ? std::string("->") + m.out : ""), ""});
    }
    EXPECT_EQ(served, membersOfXml(file));
    EXPECT_EQ(served.size(), 15u);

    // And what a client learns from the bus says the same.
    BusRig b;
    ASSERT_FALSE(b.bus.address.isEmpty());
    // An empty optional means Register reported no error.
    ASSERT_EQ(b.service.Register(), std::nullopt);
    // Runs through the rig's gdbus, so the spin lets the in-process service answer the
    // introspection.
    const ClientRun intro =
        b.gdbus({"introspect", "--session", "--dest", kAutomationService, "--object-path", kAutomationPath, "--xml"});
    ASSERT_EQ(intro.status, 0) << intro.err;
    EXPECT_EQ(membersOfXml(QString::fromStdString(intro.out)), served) << intro.out;
}

TEST(AutomationBus, TrialsKeysRefusalsAndTheBusyGuardOverTheBus) {
    BusRig b;
    ASSERT_FALSE(b.bus.address.isEmpty());
    ASSERT_EQ(b.service.Register(), std::nullopt);
    // A second program asking for the name, even to replace it, does not get it.
    QDBusConnection second = QDBusConnection::connectToBus(b.bus.address, "second");
    // Asking to queue for the name and allowing replacement still must not yield
    // ServiceRegistered; a queued or refused answer means the owner kept the name.
    const auto taken = second.interface()->registerService(kAutomationService, QDBusConnectionInterface::QueueService,
                                                           QDBusConnectionInterface::AllowReplacement);
    EXPECT_NE(taken.value(), QDBusConnectionInterface::ServiceRegistered);
    QDBusConnection::disconnectFromBus("second");

    QProcess monitor;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", b.bus.address);
    monitor.setProcessEnvironment(env);
    // Line-buffered, so that what it saw is there when it is stopped.
    monitor.start("stdbuf", {"-oL", "gdbus", "monitor", "--session", "--dest", kAutomationService, "--object-path", kAutomationPath});
    ASSERT_TRUE(monitor.waitForStarted());

    auto get = [&](const char* p) { return b.gdbus(getArgs(p)).out; };
    EXPECT_EQ(get("State"), "(<1>,)\n");
    EXPECT_EQ(get("HardwareAvailable"), "(<1>,)\n");
    EXPECT_EQ(get("HardwareInitialised"), "(<1>,)\n");
    EXPECT_EQ(get("Version"), "(<'1.0.0.7'>,)\n");
    // busctl prints the type letter, then the value.
    const ClientRun busctlState = b.busctl({"get-property", kAutomationService, kAutomationPath, kAutomationInterface, "State"});
    EXPECT_EQ(busctlState.out, "i 1\n") << busctlState.err;

    ASSERT_EQ(b.gdbus(setArgs("StoredDataDir", "<'" + QString::fromStdString(b.data.string()) + "'>")).status, 0);
    // The folder reads back with a trailing "/" added.
    EXPECT_EQ(get("StoredDataDir"), "(<'" + b.data.string() + "/'>,)\n");
    // Prefix rules: what is not a plain name is refused with the reason.
    for (const char* bad : {"*", "../up", "", "a/b"}) {
        const ClientRun r = b.gdbus(setArgs("StoredDataFilePrefix", QString("<'%1'>").arg(bad)));
        EXPECT_NE(r.status, 0) << bad;
        EXPECT_NE(r.err.find("org.freedesktop.DBus.Error.InvalidArgs"), std::string::npos) << r.err;
    }
    // A value of the wrong type and a read-only property are refused as such.
    EXPECT_NE(b.gdbus(setArgs("RecordWithScript", "<'1'>")).status, 0);
    EXPECT_NE(b.gdbus(setArgs("State", "<2>")).err.find("PropertyReadOnly"), std::string::npos);
    ASSERT_EQ(b.busctl({"set-property", kAutomationService, kAutomationPath, kAutomationInterface, "StoredDataFilePrefix",
                        "s", "bus1"})
                  .status,
              0);
    EXPECT_EQ(get("StoredDataFilePrefix"), "(<'bus1'>,)\n");

    // Recording times outside 1..268000 s: false, and the reason to read.
    EXPECT_EQ(b.gdbus(callArgs(method("StartRawRecording"), {"--", "-10"})).out, "(false,)\n");
    EXPECT_EQ(get("LastError"), "(<'Invalid recording time'>,)\n");
    // Text where a number is expected fails the call before any trial starts.
    const ClientRun wrongType = b.gdbus(callArgs(method("StartRawRecording"), {"'ten'"}));
    EXPECT_NE(wrongType.status, 0);

    // The busy guard.
    b.host.busy = true;
    const ClientRun busy = b.gdbus(callArgs(method("StartRawRecording"), {"5"}));
    EXPECT_NE(busy.status, 0);
    EXPECT_NE(busy.err.find(kBusyError), std::string::npos) << busy.err;
    EXPECT_NE(busy.err.find("Program busy"), std::string::npos) << busy.err;
    EXPECT_FALSE(b.rig.control->Recording());
    b.host.busy = false;

    // A raw trial with keys, ended by its own time.
    EXPECT_EQ(b.gdbus(callArgs(method("StartRawRecording"), {"1"})).out, "(true,)\n");
    // A running raw trial reads as State 6; a unit trial reads as 4 below, and idle as 1.
    EXPECT_EQ(get("State"), "(<6>,)\n");
    EXPECT_EQ(b.gdbus(callArgs(method("RecordKeyPress"), {"'ab'"})).status, 0);
    // Serves events until the 1 s trial ends by its own time.
    b.rig.runWhile([&] {
        QCoreApplication::processEvents();
        return b.rig.control->Recording();
    });
    ASSERT_FALSE(b.rig.control->Recording());
    EXPECT_TRUE(fs::exists(b.data / "bus1.bin"));
    // The key file holds codes on CRLF-separated lines; 98 is 'b', the second key of "ab".
    EXPECT_NE(readFile(b.data / "bus1.key").find("\r\n98\r\n"), std::string::npos);

    // A unit trial, stopped by the client.
    ASSERT_EQ(b.gdbus(setArgs("StoredDataFilePrefix", "<'bus2'>")).status, 0);
    EXPECT_EQ(b.gdbus(callArgs(method("StartUnitRecording"), {"600"})).out, "(true,)\n");
    // A raw stop leaves a unit trial running, and Quit during a trial closes nothing.
    EXPECT_EQ(b.gdbus(callArgs(method("StopRawRecording"), {})).status, 0);
    EXPECT_TRUE(b.rig.control->Recording());
    EXPECT_EQ(b.gdbus(callArgs(method("Quit"), {})).status, 0);
    EXPECT_EQ(b.host.closes, 0);
    EXPECT_EQ(b.gdbus(callArgs(method("StopUnitRecording"), {})).status, 0);
    EXPECT_FALSE(b.rig.control->Recording());
    EXPECT_TRUE(fs::exists(b.data / "bus2.set"));
    // Once idle, Quit asks the host to close exactly once.
    EXPECT_EQ(b.gdbus(callArgs(method("Quit"), {})).status, 0);
    EXPECT_EQ(b.host.closes, 1);

    // Extra spins give the state-change signals time to go out before the monitor stops.
    for (int i = 0; i < 50; ++i) b.spin();
    monitor.terminate();
    monitor.waitForFinished(5'000);
    const std::string seen = monitor.readAllStandardOutput().toStdString();
    // The monitor must have seen State go to 6 for raw, 4 for unit and 1 for idle.
    EXPECT_NE(seen.find("'State': <6>"), std::string::npos) << seen;
    EXPECT_NE(seen.find("'State': <4>"), std::string::npos) << seen;
    EXPECT_NE(seen.find("'State': <1>"), std::string::npos) << seen;
}

// zorvusb --headless on a bus of its own (dbus-run-session), as on a rig without a screen,
// with its user folders in a scratch home.
struct HeadlessProgram {
    // `lastSetup`: lines of the setup the program starts from (none: the defaults).
    explicit HeadlessProgram(const std::string& lastSetup = {}) {
        fs::create_directories(data);
        if (!lastSetup.empty()) {
            // The setup goes into the scratch documents folder, where the program's last setup is
            // kept, written in binary mode so its "\r\n" line ends stay.
            fs::create_directories(home / "docs" / "Quarn");
            std::ofstream(home / "docs" / "Quarn" / "last.set", std::ios::binary) << lastSetup;
        }
        fs::create_directories(home / "run");
        // The runtime folder must be owner-only, as the XDG runtime directory rules require.
        fs::permissions(home / "run", fs::perms::owner_all);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", QString::fromStdString(home.path().string()));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString((home / "config").string()));
        env.insert("XDG_DOCUMENTS_DIR", QString::fromStdString((home / "docs").string()));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString((home / "run").string()));
        // With no display variables, no X or Wayland display can be reached, as on a rig without a
        // screen.
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        program.setProcessEnvironment(env);
        // The bus's address comes first on the output, then the program runs on that bus.
        program.start("dbus-run-session", {"--", "sh", "-c",
                                           "echo \"$DBUS_SESSION_BUS_ADDRESS\"; exec \"$0\" --headless --unit sim",
                                           ZORVUSB_EXE});
        // The first output line is the address; it stays empty on a timeout, and ready() then
        // fails its "unix:" check.
        if (program.waitForStarted(10'000) && program.waitForReadyRead(20'000))
            address = QString::fromUtf8(program.readLine()).trimmed();
    }
    ~HeadlessProgram() {
        // A program that has already ended needs no stopping; otherwise it gets SIGTERM and up to
        // 30 s to end.
        if (program.state() == QProcess::NotRunning) return;
        program.terminate();
        program.waitForFinished(30'000);
    }
    ClientRun gdbus(const QStringList& args) { return runClient(address, "gdbus", args); }
    std::string get(const char* p) { return gdbus(getArgs(p)).out; }
    bool waitFor(const char* p, const std::string& value, int seconds) {
        // Polls every 200 ms, five times a second; for example, 90 seconds allows 450 reads.
        for (int i = 0; i < seconds * 5; ++i) {
            if (get(p) == value) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    }
    // Up, with the next trial stored as data/prefix.*.
    bool ready(const char* prefix) {
        // The simulated unit takes its programs and is initialised a few seconds after the start.
        return address.startsWith("unix:") && waitFor("HardwareInitialised", "(<1>,)\n", 90) &&
               gdbus(setArgs("StoredDataDir", "<'" + QString::fromStdString(data.string()) + "'>")).status == 0 &&
               runClient(address, "busctl",
                         {"--user", "set-property", kAutomationService, kAutomationPath, kAutomationInterface,
                          "StoredDataFilePrefix", "s", prefix})
                       .status == 0;
    }

    TempDir home;
    fs::path data = home / "trials";
    QProcess program;
    QString address;
};

TEST(AutomationBus, HeadlessProgramRecordsARawTrialAndQuits) {
    HeadlessProgram h;
    ASSERT_TRUE(h.ready("rig")) << h.program.readAllStandardError().toStdString();
    // If the start is refused, the program's reason comes from LastError into the failure message.
    EXPECT_EQ(h.gdbus(callArgs(method("StartRawRecording"), {"2"})).out, "(true,)\n") << h.get("LastError");
    EXPECT_EQ(h.get("State"), "(<6>,)\n");
    EXPECT_EQ(h.gdbus(callArgs(method("RecordKeyPress"), {"'k'"})).status, 0);
    // Quit while recording does nothing; the trial ends by its time.
    EXPECT_EQ(h.gdbus(callArgs(method("Quit"), {})).status, 0);
    // Waits for idle, which the trial reaches only by its own 2 s time.
    ASSERT_TRUE(h.waitFor("State", "(<1>,)\n", 60));
    EXPECT_GT(fs::file_size(h.data / "rig.bin"), 100'000u);
    EXPECT_TRUE(fs::exists(h.data / "rig.set"));
    // 107 is the code of 'k'.
    EXPECT_NE(readFile(h.data / "rig.key").find("\r\n107\r\n"), std::string::npos);

    // Now idle, Quit must end the program normally with status 0.
    EXPECT_EQ(h.gdbus(callArgs(method("Quit"), {})).status, 0);
    ASSERT_TRUE(h.program.waitForFinished(30'000));
    EXPECT_EQ(h.program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(h.program.exitCode(), 0) << h.program.readAllStandardError().toStdString();
}

// Nobody draws a script's prints here: its lines come out on standard output, and a script
// that prints more than any window holds never waits for one.
TEST(AutomationBus, HeadlessProgramPrintsTheScriptsLines) {
    TempDir scripts;
    const fs::path script = scripts / "count.bas";
    // The script prints 5000 numbered lines and then "done", more than any window holds.
    std::ofstream(script) << "SUB MAIN\n  for i = 1 to 5000\n    PRINT \"line\", i\n  next\n  PRINT \"done\"\nEND SUB\n";
    // The setup's lines, with CRLF ends, turn the script on and name its file.
    HeadlessProgram h("useScript 1\r\nscript " + script.string() + "\r\n");
    ASSERT_TRUE(h.ready("scripted")) << h.program.readAllStandardError().toStdString();
    EXPECT_EQ(h.gdbus(callArgs(method("StartRawRecording"), {"2"})).out, "(true,)\n") << h.get("LastError");
    ASSERT_TRUE(h.waitFor("State", "(<1>,)\n", 60));
    // Standard output is read only after the program ends, so all 5000 lines and "done" are there
    // to check.
    h.program.terminate();
    ASSERT_TRUE(h.program.waitForFinished(30'000));
    const std::string out = h.program.readAllStandardOutput().toStdString();  // after the bus's address
    // rfind with position 0 succeeds only when the output starts with these lines.
    EXPECT_EQ(out.rfind("line1\nline2\n", 0), 0u) << out.substr(0, 200);
    EXPECT_NE(out.find("line5000\ndone\n"), std::string::npos) << h.program.readAllStandardError().toStdString();
}

TEST(AutomationBus, HeadlessProgramEndsAndKeepsARunningTrialOnSigterm) {
    HeadlessProgram h;
    ASSERT_TRUE(h.ready("long")) << h.program.readAllStandardError().toStdString();
    ASSERT_EQ(h.gdbus(callArgs(method("StartRawRecording"), {"600"})).out, "(true,)\n") << h.get("LastError");
    // One second lets the trial write data before it is ended.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // The program's own process, as the bus knows it.
    const ClientRun pid = runClient(h.address, "busctl", {"--user", "call", "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                          "org.freedesktop.DBus", "GetConnectionUnixProcessID", "s",
                                                          kAutomationService});
    // busctl answers "u " followed by the process number.
    ASSERT_EQ(pid.out.rfind("u ", 0), 0u) << pid.out << pid.err;
    ASSERT_EQ(::kill(static_cast<pid_t>(std::stol(pid.out.substr(2))), SIGTERM), 0);
    // The QProcess is dbus-run-session, which ends once its child has ended and passes on the
    // child's exit status.
    ASSERT_TRUE(h.program.waitForFinished(30'000));
    EXPECT_EQ(h.program.exitCode(), 0) << h.program.readAllStandardError().toStdString();
    // The 600 s trial was cut short by SIGTERM, but its data and setup files must still exist.
    EXPECT_GT(fs::file_size(h.data / "long.bin"), 10'000u);
    EXPECT_TRUE(fs::exists(h.data / "long.set"));
}

// The desktop program offers the service from its start; a second copy started with its
// own lock folder (so that only the bus decides) does not take the name.
TEST(AutomationBus, DesktopProgramHoldsTheNameAgainstASecondCopy) {
    TempDir home;
    // Two owner-only runtime folders give each copy its own lock folder, so only the bus name
    // decides between them.
    for (const char* d : {"run", "run2"}) {
        fs::create_directories(home / d);
        fs::permissions(home / d, fs::perms::owner_all);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", QString::fromStdString(home.path().string()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((home / "config").string()));
    env.insert("XDG_DOCUMENTS_DIR", QString::fromStdString((home / "docs").string()));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString((home / "run").string()));
    // The offscreen platform lets the desktop program run without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess desktop;
    desktop.setProcessEnvironment(env);
    desktop.start("dbus-run-session", {"--", "sh", "-c", "echo \"$DBUS_SESSION_BUS_ADDRESS\"; exec \"$0\" --unit none",
                                       ZORVUSB_EXE});
    ASSERT_TRUE(desktop.waitForStarted(10'000));
    ASSERT_TRUE(desktop.waitForReadyRead(20'000));
    const QString address = QString::fromUtf8(desktop.readLine()).trimmed();
    bool served = false;
    // Polls the bus up to 150 times, 200 ms apart, about 30 s in all, until the desktop program
    // answers State 1.
    for (int i = 0; i < 150 && !served; ++i) {
        served = runClient(address, "gdbus", getArgs("State")).out == "(<1>,)\n";
        if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(served) << desktop.readAllStandardError().toStdString();

    QProcess second;
    // The second copy gets the second runtime folder and the desktop program's bus.
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString((home / "run2").string()));
    env.insert("DBUS_SESSION_BUS_ADDRESS", address);
    second.setProcessEnvironment(env);
    second.start(ZORVUSB_EXE, {"--headless", "--unit", "none"});
    ASSERT_TRUE(second.waitForFinished(60'000));
    // The second copy exits with status 1 and names the reason on standard error.
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_NE(second.readAllStandardError().toStdString().find("held by another running copy"), std::string::npos);

    // The name still leads to the desktop program: Quit closes its idle window.
    EXPECT_EQ(runClient(address, "gdbus", callArgs(method("Quit"), {})).status, 0);
    ASSERT_TRUE(desktop.waitForFinished(30'000));
    EXPECT_EQ(desktop.exitCode(), 0) << desktop.readAllStandardError().toStdString();
}

}  // namespace
}  // namespace zorv::test
