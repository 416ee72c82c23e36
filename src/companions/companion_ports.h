#pragma once
// The two companion programs as the core sees them: the camera tracking program that can
// record video and supply positions, and the raw-data viewer. Each call may fail (the
// program closed, did not answer in time); a failure is an empty optional or false, never
// a wait without end. Implementations over the session bus live in companions/ui/.

#include <memory>
#include <optional>
#include <string>

namespace zorv {

// What the tracking program reports about its picture.
struct CompanionGeometry {
    bool windowInUse = false;
    int left = 0, width = 0, top = 0, height = 0;  // the tracking window, when in use
    int imageWidth = 0, imageHeight = 0;           // the full picture otherwise
};

class CompanionTracker {
public:
    virtual ~CompanionTracker() = default;
    virtual std::optional<std::string> Version() = 0;
    virtual std::optional<CompanionGeometry> Geometry() = 0;
    // Eight numbers separated by ";": x and y of position pairs 1..4.
    virtual std::optional<std::string> Positions() = 0;
    virtual bool PrepareRecording() = 0;
    virtual std::optional<double> FrameRate() = 0;
    virtual bool SetFrameRate(double fps) = 0;
    virtual bool SetVideoFile(const std::string& path) = 0;
    virtual bool StartRecording() = 0;
    virtual bool StopRecording() = 0;
    virtual bool FinishRecording() = 0;
    virtual bool SaveVideo() = 0;
    // Its display in the state the program's tracker display expects.
    virtual bool PrepareDisplay() = 0;
    // How many spots it tracks: 1 or 2 (with pixel counts), 3 (one spot, counts) or 4.
    virtual std::optional<int> TrackingMode() = 0;
};

class RawViewer {
public:
    virtual ~RawViewer() = default;
    virtual bool OpenLive(const std::string& rawFile) = 0;
    virtual bool EndLive() = 0;
};

// Reaches the companions; each call makes a fresh client (threads make their own).
class CompanionConnector {
public:
    virtual ~CompanionConnector() = default;
    virtual bool TrackerInstalled() = 0;
    // Nothing when the program cannot be reached.
    virtual std::unique_ptr<CompanionTracker> ConnectTracker() = 0;
    virtual std::unique_ptr<RawViewer> ConnectViewer() = 0;
};

}  // namespace zorv
