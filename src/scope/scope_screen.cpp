/*
 * Runs the oscilloscope picture on the main thread. Tick polls the unit on each timer tick,
 * decodes a fast sweep's whole frame at once or a slow one block by block into ring_, and draws
 * only the new columns plus the threshold marker. DrawSweep draws a raw recording's sweeps the
 * same way. Redraw repaints whatever a ScopeRedraw asks for, and clearing the traces also restarts
 * ring_ and drops a half-read slow frame.
 */
#include "scope/scope_screen.h"

#include "platform/text.h"
#include "station/station.h"

namespace zorv {

namespace {
// How many ticks a slow sweep's missing block is waited for before the frame is dropped: about
// three seconds at one tick a millisecond.
constexpr int kGiveUpTicks = 3000;
}  // namespace

ScopeScreen::ScopeScreen(Station& station, ScopeController& controller, ScopeSurface surface, TextPainters text)
    : station_(station), controller_(controller), surface_(surface), text_(std::move(text)),
      blocks_(kScopeBlockBytes * kScopeFrameBlocks) {}

// Blanks the surface, starts a fresh ring with a full-sweep length and forgets any slow read, then
// draws every static part.
void ScopeScreen::Reset() {
    surface_.Fill(0, 0, surface_.width() - 1, surface_.height() - 1, 0);
    ring_ = TraceRing{};
    blocksLeft_ = 0;
    ScopeRedraw all;
    all.all();
    Redraw(all);
}

bool ScopeScreen::Tick() {
    Unit& unit = station_.unit();
    if (controller_.frozen() || controller_.RawRecording() || !unit.Initialised()) return false;
    // A pulse or counted pattern that ran out is stopped; asked every 20 ms, not every
    // tick, as each question is a bus read.
    if (controller_.source() == TriggerSource::Stimulator && ++stimulatorPoll_ >= 20) {
        stimulatorPoll_ = 0;
        controller_.StimulatorIdleCheck();
        Redraw(controller_.TakeRedraw());
    }
    const SystemSetup& s = station_.setup();
    const bool reduced = unit.ReducedModel.load();
    // Slow means read block by block: codes 250 and 500, or 50 and up on the reduced model.
    const bool slow = s.sweeprate > 100 || (reduced && s.sweeprate > 25);
    const TraceLayout layout = TraceLayoutFor(controller_.kind(), s.overlap, s.slot_chan);
    int got = 0;
    if (blocksLeft_ == 0) {
        // Nothing ready: back at once, the timer comes again in a millisecond.
        if (!unit.scope().FrameReady()) return false;
        ring_.Restart();
        for (int slot = 0; slot < kScopeSlots; ++slot)
            last_[static_cast<std::size_t>(slot)] = PointFor(32768, layout.kind, slot, layout.placement);
        got = unit.scope().ReadFrameBlocks(blocks_.data(), slow ? 1 : kScopeFrameBlocks, !slow);
        // A short read ends the frame; the next tick polls afresh.
        blocksLeft_ = slow && got == 1 ? kScopeFrameBlocks - 1 : 0;
    } else {
        got = unit.usb().BulkInRead(blocks_.data(), kScopeBlockBytes) == kScopeBlockBytes ? 1 : 0;
        // A slow sweep's next block may simply not be there yet: try again next tick,
        // but not for ever (the slowest sweep delivers a block every tenth of a second).
        if (got) {
            --blocksLeft_;
            emptyTicks_ = 0;
        } else if (++emptyTicks_ > kGiveUpTicks) {
            blocksLeft_ = emptyTicks_ = 0;
        }
    }
    if (got == 0) return false;
    for (int b = 0; b < got; ++b)
        DecodeScopeBlock(blocks_.data() + kScopeBlockBytes * static_cast<std::size_t>(b), ring_, layout, last_);
    const Zoom zoom = IdleZoom(s.sweeprate, s.trig_point, reduced, unit.Mode128());
    DrawScopeBlock(ring_, layout, zoom, surface_, controller_.TakeSkipFlag());
    DrawMarker();
    // A sweep counts once its last drawn column is exactly 959; the ring then restarts for the
    // next frame.
    if (ring_.drawn == kSweepPoints - 1) {
        ++frames_;
        ring_.Restart();
    }
    // With the stimulator triggering, the trigger-mode group is applied again after every drawn
    // block.
    if (controller_.source() == TriggerSource::Stimulator) station_.Apply(SettingGroup::TriggerMode);
    return true;
}

void ScopeScreen::DrawSweep(SoftwareSweep& sweep) {
    const SystemSetup& s = station_.setup();
    const TraceLayout layout = TraceLayoutFor(controller_.kind(), s.overlap, s.slot_chan);
    DrawScopeBlock(sweep.ring, layout, sweep.zoom, surface_, controller_.TakeSkipFlag());
    DrawMarker();
    ++frames_;
}

void ScopeScreen::DrawMarker() {
    // Old markers go first, so any source other than Signal, or no trigger channel, leaves the
    // marker column blank.
    EraseThresholdMarkers(surface_);
    const SystemSetup& s = station_.setup();
    const int channel = station_.TriggerChannel();
    if (controller_.source() != TriggerSource::Signal || channel < 0) return;
    for (int slot = 0; slot < kScopeSlots; ++slot) {
        // A channel shown in several slots gets a marker in each.
        if (!SlotVisible(controller_.kind(), slot) || s.slot_chan[static_cast<std::size_t>(slot)] != channel) continue;
        const int y = ThresholdMarkerY(s.threshold, slot, SlotHeightCode(controller_.kind(), slot));
        DrawThresholdMarker(surface_, y);
        if (controller_.thresholdLineVisible() && (controller_.kind() == ScopeKind::FieldPotential || s.overlap == 0))
            DrawThresholdLine(surface_, s.trig_point, y, s.threshold);
    }
}

void ScopeScreen::drawChannelField() {
    DrawChannelFieldFrames(surface_);
    const ChannelField field = ChannelFieldTexts(station_.setup(), controller_.FieldView());
    {
        auto text = text_();
        for (const FieldText& t : field.texts) text->Text(t.x, t.y, windows1252ToUtf8(t.text), FieldColour(t.role));
    }
    if (field.traceIcon) {
        // A spiky line for peak detect, a low wave for averaging.
        static const int spiky[] = {6, 6, 1, 11, 6, 6, 2, 10, 6, 6, 6, 6};
        static const int wave[] = {6, 5, 4, 4, 5, 6, 7, 8, 8, 7, 6, 6};
        // A traceIcon of 1 picks the spiky line, any other value the wave.
        const int* ys = *field.traceIcon == 1 ? spiky : wave;
        for (int i = 0; i + 1 < 12; ++i)
            surface_.Line(kTraceIconLeft + i, kTraceIconTop + ys[i], kTraceIconLeft + i + 1, kTraceIconTop + ys[i + 1], 11);
    }
}

void ScopeScreen::Redraw(const ScopeRedraw& r) {
    const SystemSetup& s = station_.setup();
    const ScopeShown shown = controller_.Shown();
    if (r.clearTraces) {
        // Clears the trace area and marker column up to x 969; the label column and status bar
        // stay.
        surface_.Fill(0, 0, 969, 724, 0);
        ring_.Restart();
        blocksLeft_ = 0;
    }
    for (int slot = 0; slot < kScopeSlots; ++slot)
        if (r.clearSlot[static_cast<std::size_t>(slot)]) surface_.Fill(0, SlotTop(slot), 959, SlotTop(slot) + 63, 0);
    if (r.labels || r.clearTraces) {
        DrawGrid(surface_, shown.kind, s.overlap);
        auto text = text_();
        DrawSlotLabels(surface_, *text, s, shown);
    }
    if (r.status || r.clearTraces) {
        {
            // Each painter is released at the end of its block, before drawChannelField makes its
            // own.
            auto text = text_();
            DrawScopeStatus(surface_, *text, s, shown);
        }
        drawChannelField();
    }
    if (r.marker || r.clearTraces) DrawMarker();
    DrawHover(controller_.hoverZone(), 11);
}

void ScopeScreen::DrawHover(int zone, int colour) {
    // Zones up to 10, the unused 0 and the slot bands, get no hover frame.
    if (zone <= 10) return;
    const HotZone& z = controller_.zones()[static_cast<std::size_t>(zone)];
    surface_.Frame(z.left, z.top, z.right, z.bottom, colour);
}

}  // namespace zorv
