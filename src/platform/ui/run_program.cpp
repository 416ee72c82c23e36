/*
 * Starts the program with its arguments and, while it runs, waits up to 50 ms at a time and serves
 * this program's events in between, so the caller gets the exit code only after the program has
 * ended.
 */
#include "platform/ui/run_program.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

namespace zorv {

std::optional<int> RunServingEvents(const std::string& program, const std::vector<std::string>& args) {
    QProcess process;
    QStringList list;
    for (const auto& a : args) list << QString::fromStdString(a);
    process.start(QString::fromStdString(program), list);
    if (!process.waitForStarted(5000)) return std::nullopt;
    while (process.state() != QProcess::NotRunning) {
        process.waitForFinished(50);
        QCoreApplication::processEvents();
    }
    // A program that crashed or was killed has no exit code to give, so it reads as -1.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

}  // namespace zorv
