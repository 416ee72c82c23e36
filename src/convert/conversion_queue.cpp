/*
 * Runs queued conversion requests one after another on a single worker thread and reports them as
 * events on the main thread. The worker posts its progress and its outcome through the command
 * queue. The posted outcome clears running_ and starts the next job, and a queue that is empty at
 * that point publishes ConversionsDone. The destructor nulls the shared self_ pointer so that
 * commands still queued after it do nothing.
 */
#include "convert/conversion_queue.h"

#include "export/plexon.h"
#include "platform/text.h"

#include <filesystem>

namespace zorv {

std::string ConversionStatusText(const std::string& destination) {
    const std::string ext = std::filesystem::path(destination).extension().string();
    if (equalsNoCase(ext, ".set")) return SavingDatasetText(destination);
    if (equalsNoCase(ext, ".plx") || equalsNoCase(ext, ".bpf")) return CreatingText(destination);
    return "Saving \"" + std::filesystem::path(destination).filename().string() + "\"...";
}

ConversionQueue::ConversionQueue(const ConverterTable& table, CommandQueue& commands, EventBus& events)
    : table_(table), commands_(commands), events_(events), self_(std::make_shared<ConversionQueue*>(this)) {}

ConversionQueue::~ConversionQueue() {
    *self_ = nullptr;
    // Nulling first makes every command still waiting in the command queue skip its work; joining
    // then waits for the running conversion itself.
    if (worker_.joinable()) worker_.join();
}

void ConversionQueue::Enqueue(ConversionRequest request) {
    jobs_.push_back(std::move(request));
    startNext();
}

void ConversionQueue::startNext() {
    if (running_) return;
    if (jobs_.empty()) {
        events_.Publish(ConversionsDone{});
        return;
    }
    // The previous worker has already posted its outcome but may not have returned yet; joining
    // before reassigning worker_ avoids replacing a joinable thread.
    if (worker_.joinable()) worker_.join();
    ConversionRequest rq = std::move(jobs_.front());
    jobs_.pop_front();
    running_ = true;
    events_.Publish(ConversionStarted{ConversionStatusText(rq.destination)});
    std::weak_ptr<ConversionQueue*> self = self_;
    worker_ = std::thread([this, self, rq = std::move(rq)] {
        auto progress = [this, self](int percent) {
            commands_.Post([self, percent] {
                if (auto s = self.lock(); s && *s) (*s)->events_.Publish(ConversionProgressed{percent});
            });
        };
        ConversionOutcome out = table_.Convert(rq, progress);
        commands_.Post([self, out = std::move(out), destination = rq.destination] {
            auto s = self.lock();
            if (!s || !*s) return;
            ConversionQueue& q = **s;
            q.running_ = false;
            q.events_.Publish(ConversionFinished{out, destination});
            q.startNext();
        });
    });
}

}  // namespace zorv
