/*
 * Starts each conversion on its own std::thread and relays ConvertStoredData's progress callbacks
 * and final outcome back to this object's thread through queued invocations.
 */
#include "units/ui/conversion_runner.h"

#include "export/plexon.h"

#include <QMetaObject>
#include <QPointer>

namespace zorv {

ConversionRunner::ConversionRunner(QObject* parent) : QObject(parent) {
    // The registration lets ConversionOutcome be carried by queued signal connections.
    qRegisterMetaType<zorv::ConversionOutcome>("zorv::ConversionOutcome");
}

ConversionRunner::~ConversionRunner() {
    if (worker_.joinable()) worker_.join();
}

bool ConversionRunner::start(ConversionRequest request) {
    if (running_) return false;
    // running_ is false once the finished lambda has run, but the thread may still be exiting; a
    // joinable std::thread must be joined before it is assigned again.
    if (worker_.joinable()) worker_.join();
    running_ = true;
    worker_ = std::thread([this, rq = std::move(request)] {
        ConversionOutcome out = ConvertStoredData(rq, [this](int percent) {
            QMetaObject::invokeMethod(this, [this, percent] { emit progress(percent); }, Qt::QueuedConnection);
        });
        QMetaObject::invokeMethod(
            this,
            [this, out = std::move(out)] {
                running_ = false;
                emit finished(out);
            },
            Qt::QueuedConnection);
    });
    return true;
}

}  // namespace zorv
