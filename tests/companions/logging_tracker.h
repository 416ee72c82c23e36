/*
 * Test doubles for the companion ports. The tracker and viewer doubles write into one
 * TrackerScript, so its calls list keeps a single order across both. A call that takes a value
 * logs it after the call's name. LoggingConnector hands out fresh doubles bound to that same
 * script, counts tracker connects, and returns null when reachable or viewerReachable is false.
 * The script must outlive every double made from it.
 */
#pragma once
// A companion tracker that logs every call in order and answers from fields the test sets.

#include <memory>
#include <string>
#include <vector>

#include "companions/companion_ports.h"

namespace zorv::test {

struct TrackerScript {
    std::vector<std::string> calls;
    CompanionGeometry geometry{false, 0, 0, 0, 0, 640, 480};
    std::optional<double> frameRate = 25.0;
    bool startWorks = true;
    bool viewerReachable = false;
    int mode = 2;
    std::string positions = "1;2;3;4;5;6;7;8";
};

class LoggingTracker final : public CompanionTracker {
public:
    explicit LoggingTracker(TrackerScript& s) : s_(s) {}
    // The comma operator runs log first, discards its true, and returns the answer. Version is
    // always 2.1.
    std::optional<std::string> Version() override { return log("Version"), std::optional<std::string>("2.1"); }
    std::optional<CompanionGeometry> Geometry() override { return log("Geometry"), s_.geometry; }
    std::optional<std::string> Positions() override { return log("Positions"), s_.positions; }
    // The bool calls return log's true, so they always succeed, except StartRecording, which
    // answers with startWorks.
    bool PrepareRecording() override { return log("PrepareRecording"); }
    std::optional<double> FrameRate() override { return log("FrameRate"), s_.frameRate; }
    // std::to_string prints a double with six decimals, so a rate of 5 is logged as SetFrameRate
    // 5.000000.
    bool SetFrameRate(double fps) override { return log("SetFrameRate " + std::to_string(fps)); }
    bool SetVideoFile(const std::string& p) override { return log("SetVideoFile " + p); }
    bool StartRecording() override { return log("StartRecording"), s_.startWorks; }
    bool StopRecording() override { return log("StopRecording"); }
    bool FinishRecording() override { return log("FinishRecording"); }
    bool SaveVideo() override { return log("SaveVideo"); }
    bool PrepareDisplay() override { return log("PrepareDisplay"); }
    std::optional<int> TrackingMode() override { return log("TrackingMode"), s_.mode; }

private:
    bool log(std::string c) {
        s_.calls.push_back(std::move(c));
        return true;
    }
    TrackerScript& s_;
};

class LoggingViewer final : public RawViewer {
public:
    explicit LoggingViewer(TrackerScript& s) : s_(s) {}
    // push_back returns void, so the comma operator supplies true.
    bool OpenLive(const std::string& file) override { return s_.calls.push_back("OpenLive " + file), true; }
    bool EndLive() override { return s_.calls.push_back("EndLive"), true; }

private:
    TrackerScript& s_;
};

class LoggingConnector final : public CompanionConnector {
public:
    explicit LoggingConnector(TrackerScript& s) : s_(s) {}
    bool installed = true, reachable = true;
    int connects = 0;
    bool TrackerInstalled() override { return installed; }
    std::unique_ptr<CompanionTracker> ConnectTracker() override {
        // Counted even when reachable is false and null is returned.
        ++connects;
        return reachable ? std::make_unique<LoggingTracker>(s_) : nullptr;
    }
    std::unique_ptr<RawViewer> ConnectViewer() override {
        return s_.viewerReachable ? std::make_unique<LoggingViewer>(s_) : nullptr;
    }

private:
    TrackerScript& s_;
};

}  // namespace zorv::test
