#pragma once
// Runs one conversion at a time on a worker thread and reports its progress and outcome
// to the main thread as queued signals, so the window stays responsive and is never
// re-entered from inside a conversion. Created and used on the main thread.

#include "units/conversion.h"

#include <QObject>
#include <atomic>
#include <thread>

namespace zorv {

class ConversionRunner final : public QObject {
    Q_OBJECT
public:
    explicit ConversionRunner(QObject* parent = nullptr);
    ~ConversionRunner() override;  // waits for a running conversion
    ConversionRunner(const ConversionRunner&) = delete;
    ConversionRunner& operator=(const ConversionRunner&) = delete;

    bool running() const { return running_; }
    // False when one is still running.
    bool start(ConversionRequest request);

signals:
    void progress(int percent);
    void finished(const zorv::ConversionOutcome& outcome);

private:
    std::thread worker_;
    bool running_ = false;
};

}  // namespace zorv
