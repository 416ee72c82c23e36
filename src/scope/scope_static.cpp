/*
 * Draws the parts of the scope picture that follow the settings, and builds the texts they show.
 * DrawSlotLabels, DrawScopeStatus and DrawChannelFieldFrames each blank their own area before
 * drawing, so they can be repeated after any command; DrawGrid draws over what is there. Colours
 * are palette indices, and numbers reach the text painter through format.
 */
#include "scope/scope_static.h"

#include "display/eeg_scale.h"
#include "platform/text.h"

#include <algorithm>
#include <cstdio>

namespace zorv {

namespace {
constexpr int kGreen = 2, kTeal = 3, kRed = 4, kSelection = 11, kFuchsia = 13, kYellow = 14;

// Prints one double with a printf format; integers are passed as doubles and printed with %.0f.
std::string format(const char* f, double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}
}  // namespace

std::string FullScaleText(std::int64_t gain, int overlap, ScopeKind kind, bool reduced) {
    // Gain is floored at 100 and divided as an integer: 250 gives 2, 50 gives 1. On the
    // single-unit scope, overlap 1 then halves it and overlap 2 quarters it, so gain 250 with
    // overlap 1 gives 1.
    double amplification = static_cast<double>(std::max<std::int64_t>(gain, 100) / 100);
    if (kind == ScopeKind::SingleUnit) amplification /= overlap == 1 ? 2 : overlap == 2 ? 4 : 1;
    // Half a band is the converter's full scale referred to the electrode (the reduced
    // units convert a wider range).
    return ScaleText(amplification, reduced ? 32.4 : 15.0);
}

std::string TriggerSourceText(TriggerSource source, int channel, bool locked) {
    std::string t;
    switch (source) {
    case TriggerSource::Auto: t = "AUTO"; break;
    case TriggerSource::ExternalInput: t = "EXT IN"; break;
    case TriggerSource::Stimulator: t = "STIM"; break;
    case TriggerSource::Signal:
        if (channel < 0) t = "Ch --";
        else t = format(channel + 1 < 10 ? "Ch 0%.0f" : "Ch %.0f", channel + 1);
        break;
    }
    return locked ? t + " (LOCKED)" : t;
}

void DrawGrid(ScopeSurface& g, ScopeKind kind, int overlap) {
    // The single-unit scope shows axes only without overlap; the field-potential scope always
    // shows them.
    if (kind == ScopeKind::SingleUnit && overlap != 0) return;
    for (int s = 1; s < kScopeSlots; ++s) {
        if (!SlotVisible(kind, s)) continue;
        // Each visible slot but slot 0 gets an axis 5 rows above its top: slot 1's is at y 68,
        // between slot 0's band (0..63) and slot 1's.
        const int y = kSlotPitch * s - 5;
        g.Line(0, y, 959, y, kGreen);
        for (int x : {0, 1, 958, 959}) g.Line(x, y - 3, x, y + 3, kGreen);
        // Nine division ticks, three pixels wide, ending at x 96, 192 .. 864, and seven rows tall.
        for (int j = 1; j <= 9; ++j) g.Fill(kDivision * j - 2, y - 3, kDivision * j, y + 3, kGreen);
    }
}

void DrawSlotLabels(ScopeSurface& g, ScopeTextPainter& text, const SystemSetup& s, const ScopeShown& shown) {
    // Blanks the label column, x 970 to 1023, before any slot draws into it.
    g.Fill(970, 0, 1023, kTraceBottom + 2, 0);
    for (int slot = 0; slot < kScopeSlots; ++slot) {
        if (!SlotVisible(shown.kind, slot)) continue;
        const auto u = static_cast<std::size_t>(slot);
        const int top = SlotTop(slot), h = SlotBandHeight(SlotHeightCode(shown.kind, slot));
        const int channel = s.slot_chan[u];
        const bool selected = shown.selected[u];
        const bool trigger = static_cast<int>(s.trigger_chan) == slot;
        // The trigger slot's label is red, or fuchsia when it is also selected; other slots are
        // teal.
        const int labelColour = trigger ? (selected ? kFuchsia : kRed) : kTeal;
        const int barColour = selected ? kSelection : kTeal;
        g.Line(970, top, 970, top + h - 1, barColour);
        for (int y : {top, top + h / 2, top + h - 1}) g.Line(970, y, 974, y, barColour);
        // An unassigned or out-of-range channel shows only "--", with no name or scale.
        if (channel < 0 || channel >= kMaxChannels) {
            text.TextRight(1016, top + h / 2 - 7, "--", labelColour);
            continue;
        }
        text.TextRight(1016, top + h / 2 - 7, format("%02.0f", channel + 1), labelColour);
        text.TextRight(1023, top + 15, windows1252ToUtf8(s.channame_ch[static_cast<std::size_t>(channel)]), labelColour);
        const std::string full = FullScaleText(s.gain_ch[static_cast<std::size_t>(channel)], s.overlap, shown.kind,
                                               shown.reducedModel);
        text.TextRight(1023, top, "+" + full, kYellow);
        text.TextRight(1023, top + h - 13, "-" + full, kYellow);
        // The zero label fits only in bands taller than 64 rows.
        if (h > 64) text.TextRight(1023, top + h / 2 - 7, "0", kYellow);
    }
}

void DrawScopeStatus(ScopeSurface& g, ScopeTextPainter& text, const SystemSetup& s, const ScopeShown& shown) {
    g.Fill(0, 725, 380, 767, 0);
    g.Frame(0, 725, 379, 767, kTeal);
    g.Line(0, 746, 379, 746, kTeal);
    g.Line(40, 725, 40, 746, kTeal);
    g.Line(221, 725, 221, 746, kTeal);
    g.Frame(5, 730, 35, 741, kTeal);  // the menu button
    g.Frame(15, 735, 25, 736, kTeal);

    text.Text(50, 728, SweepText(s.sweeprate), kYellow);
    if (shown.kind == ScopeKind::SingleUnit) {
        text.Text(231, 728, "Group: ", kGreen);
        text.Text(343, 728, format("%.0f", s.chan_group), kYellow);
    }

    text.Text(10, 749, "Trig:", kGreen);
    text.Text(106, 749, TriggerSourceText(shown.source, shown.triggerChannel, shown.triggerLock), kRed);
    auto pulse = [&g](int x0) {  // a square pulse: the trigger has no level
        g.Line(x0, 761, x0 + 3, 761, kYellow);
        g.Line(x0 + 3, 761, x0 + 3, 752, kYellow);
        g.Line(x0 + 3, 752, x0 + 9, 752, kYellow);
        g.Line(x0 + 9, 752, x0 + 9, 761, kYellow);
        g.Line(x0 + 9, 761, x0 + 12, 761, kYellow);
    };
    switch (shown.source) {
    case TriggerSource::Signal: {
        if (shown.triggerChannel < 0) {
            text.Text(202, 749, "no trig!", kRed);
            break;
        }
        const std::int64_t gain = s.gain_ch[static_cast<std::size_t>(shown.triggerChannel)];
        // Once locked, the source text gains " (LOCKED)" and the level starts further right.
        text.Text(shown.triggerLock ? 252 : 202, 749, LevelText(s.threshold, gain), kYellow);
        // A step up or down: the slope the trigger waits for.
        const bool rising = s.trig_slope != -1;
        const int lo = 761, hi = 752;
        g.Line(361, rising ? lo : hi, 367, rising ? lo : hi, kYellow);
        g.Line(367, lo, 367, hi, kYellow);
        g.Line(367, rising ? hi : lo, 373, rising ? hi : lo, kYellow);
        break;
    }
    case TriggerSource::Stimulator:
        // Three dividers make the ON, OFF and SET fields; ON turns red while the stimulator runs.
        for (int x : {182, 229, 292}) g.Line(x, 747, x, 766, kTeal);
        text.Text(190, 749, "ON", shown.stimulatorRunning ? kRed : kYellow);
        text.Text(237, 749, "OFF", kYellow);
        text.Text(300, 749, "SET", kYellow);
        pulse(361);
        break;
    // Auto and external input show the square pulse, since they have no level.
    default: pulse(361); break;
    }
}

void DrawChannelFieldFrames(ScopeSurface& g) {
    g.Fill(382, 726, 1022, 766, 0);
    g.Frame(381, 725, 1023, 767, kTeal);
    g.Line(381, 746, 1023, 746, kTeal);
    g.Line(549, 725, 549, 767, kTeal);
    g.Line(743, 725, 743, 767, kTeal);
    g.Line(1002, 746, 1002, 767, kTeal);
}

}  // namespace zorv
