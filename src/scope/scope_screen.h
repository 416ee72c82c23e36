#pragma once
// The oscilloscope's picture as it runs: the unit's frames read on each timer tick (a
// fast sweep in one go, a slow one block by block, never waiting in between), the sweeps
// a raw recording hands over, and the static parts redrawn after each command. Drawn
// into pixels someone else owns (the window's image, or an off-screen one), with text
// through a painter the owner provides. Main thread only.

#include "scope/scope_controller.h"
#include "scope/scope_surface.h"
#include "scope/scope_traces.h"

#include <functional>
#include <memory>
#include <vector>

namespace zorv {

class Station;

class ScopeScreen {
public:
    using TextPainters = std::function<std::unique_ptr<ScopeTextPainter>()>;
    ScopeScreen(Station& station, ScopeController& controller, ScopeSurface surface, TextPainters text);
    ScopeScreen(const ScopeScreen&) = delete;
    ScopeScreen& operator=(const ScopeScreen&) = delete;

    // A blank picture with every static part drawn, and no sweep under way.
    void Reset();
    void Redraw(const ScopeRedraw& what);
    // One timer tick: polls the unit and draws what it delivered; true when it drew.
    bool Tick();
    // A sweep of a raw recording.
    void DrawSweep(SoftwareSweep& sweep);
    void DrawHover(int zone, int colour);
    void DrawMarker();

    const ScopeSurface& surface() const { return surface_; }
    // Whole sweeps drawn so far.
    std::uint64_t frames() const { return frames_; }

private:
    void drawChannelField();

    Station& station_;
    ScopeController& controller_;
    ScopeSurface surface_;
    TextPainters text_;
    TraceRing ring_;
    std::array<std::int32_t, kScopeSlots> last_{};
    std::vector<std::uint8_t> blocks_;
    int blocksLeft_ = 0;  // of a slow sweep being read block by block
    int emptyTicks_ = 0;  // ticks that found the next block of a slow sweep not there yet
    int stimulatorPoll_ = 0;
    std::uint64_t frames_ = 0;
};

}  // namespace zorv
