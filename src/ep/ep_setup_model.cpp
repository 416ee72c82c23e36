/*
 * Turns the live SystemSetup into the strings and flags the evoked-potential set-up dialog shows,
 * and checks and stores what the user edits back into it. Show and ShowCursors format numbers with
 * Num, so whole values appear without decimals. Ok parses every typed field with Real or Whole and
 * returns the first problem before anything is written; only when every field passes does it copy
 * them all into the setup and save it. ReadCursors is shared by Ok and by the playback cursor
 * page, so both hold cursor times to the same ranges.
 */
#include "ep/ep_setup_model.h"

#include "ep/ep_measure.h"
#include "platform/text.h"
#include "settings/setup_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace zorv {

namespace {

std::string Num(double v) { return formatFixed(v, v == std::floor(v) ? 0 : 3); }

// Parses the text between its leading and trailing spaces as one double inside lo..hi. Blank text,
// text left over after the number (such as "3ms"), a value out of range or NaN all give nothing.
// The range test is negated so that NaN, which fails every comparison, is turned away too.
std::optional<double> Real(const std::string& text, double lo, double hi) {
    const std::size_t a = text.find_first_not_of(' '), b = text.find_last_not_of(' ');
    if (a == std::string::npos) return std::nullopt;
    double v = 0;
    const auto r = std::from_chars(text.data() + a, text.data() + b + 1, v);
    if (r.ec != std::errc() || r.ptr != text.data() + b + 1 || !(v >= lo && v <= hi)) return std::nullopt;
    return v;
}

// Takes only a value that parses inside lo..hi and has no fractional part: "5" and "5.0" give 5,
// and "5.5" gives nothing.
std::optional<int> Whole(const std::string& text, int lo, int hi) {
    auto v = Real(text, lo, hi);
    if (!v || *v != std::floor(*v)) return std::nullopt;
    return static_cast<int>(*v);
}

}  // namespace

// Copies the stored setup into the dialog's fields. The enumerated values are clamped to the
// choices the controls offer, so a stored value out of range shows as the nearest valid choice.
EpSetupValues EpSetupModel::Show() const {
    const SystemSetup& s = ctx_.setup;
    EpSetupValues v;
    v.subject = s.info_subject;
    v.trial = s.info_trial;
    v.experimenter = s.experimenter;
    v.comment = s.trial_comment;
    v.stimTrigger = s.fieldtrig == 1;
    v.stimLevel = std::clamp<int>(s.scopestimtrig, 0, 2);
    v.extInput = std::clamp<int>(s.extin_bit, 1, 16);
    v.risingEdge = s.extin_edge == 1;
    v.waveformPeriod = std::to_string(s.waveform_period);
    v.preTrig = std::to_string(s.pretrig_period);
    v.deadzone = std::to_string(s.deadzone_period);
    ShowCursors(EpCursorSet::FromSetup(s), v);
    v.recordTracker = s.recordTracker == 1;
    v.showTracker = s.showTracker == 1;
    v.colour = std::clamp<int>(s.serialColour, 0, 3);
    v.fromZorvTrack = s.zorvtrackPos == 1;
    v.recordVideo = s.recordVideo == 1;
    v.generateSync = s.sync_out == 1;
    v.imageRate = Num(s.syncRate);
    return v;
}

// Fills only the cursor page, so it serves both the live settings (through Show) and a playback's
// own cursor set.
void EpSetupModel::ShowCursors(const EpCursorSet& c, EpSetupValues& v) {
    v.artefactOffset = c.artefactFixed;
    v.artefactTime = Num(c.artefactMs);
    v.latencySlope = c.latencySlope;
    v.levStart = Num(c.levelMv);
    v.levEnd = Num(c.levelEndMs);
    v.latStart = Num(c.latStartMs);
    v.latEnd = Num(c.latEndMs);
    v.autoSpike = c.autoSpike;
    v.spikeStart = Num(c.spikeStartMs);
    v.spikeEnd = Num(c.spikeEndMs);
    v.respEnd = Num(c.responseEndMs);
}

// Every cursor time must lie in 0..maxMs, the sweep length. The level is in millivolts and is
// bounded only at ±1e6. out is written only after every field has parsed, so a failure leaves it
// as it was.
std::optional<std::string> EpSetupModel::ReadCursors(const EpSetupValues& v, double maxMs, EpCursorSet& out) {
    const auto sa = Real(v.artefactTime, 0, maxMs), le = Real(v.levEnd, 0, maxMs), ls = Real(v.latStart, 0, maxMs),
               lt = Real(v.latEnd, 0, maxMs), ss = Real(v.spikeStart, 0, maxMs), se = Real(v.spikeEnd, 0, maxMs),
               re = Real(v.respEnd, 0, maxMs);
    const auto lev = Real(v.levStart, -1e6, 1e6);
    if (!sa || !le || !ls || !lt || !ss || !se || !re || !lev)
        return "Every cursor time must be a number from 0 to the waveform period.";
    out.artefactFixed = v.artefactOffset;
    out.artefactMs = *sa;
    out.latencySlope = v.latencySlope;
    out.levelMv = *lev;
    out.levelEndMs = *le;
    out.latStartMs = *ls;
    out.latEndMs = *lt;
    out.autoSpike = v.autoSpike;
    out.spikeStartMs = *ss;
    out.spikeEndMs = *se;
    out.responseEndMs = *re;
    return std::nullopt;
}

// The checks run in the order the fields depend on: the period bounds the pre-trigger, and the
// period bounds every cursor time. Example: a period of 32 allows a pre-trigger of 0..31 and
// cursor times of 0..32. Each failure returns before the setup is touched.
std::optional<std::string> EpSetupModel::Ok(const EpSetupValues& v) {
    // One sweep must fit the capture buffer with its pre-trigger part inside it.
    const auto period = Whole(v.waveformPeriod, 2, 63);
    if (!period) return "The waveform period must be a whole number of ms from 2 to 63.";
    const auto pre = Whole(v.preTrig, 0, *period - 1);
    if (!pre) return "The pre-trigger period must be a whole number of ms below the waveform period.";
    const auto dead = Whole(v.deadzone, 0, 65535);
    if (!dead) return "The dead zone must be a whole number of microseconds.";
    EpCursorSet c;
    if (auto why = ReadCursors(v, *period, c)) return why;
    const auto rate = Real(v.imageRate, 0.01, 1000);
    if (!rate) return "The image rate must be a number from 0.01 to 1000.";
    // Every value has passed by this point, so the whole set is written here and then saved.
    SystemSetup& s = ctx_.setup;
    s.info_subject = v.subject;
    s.info_trial = v.trial;
    s.experimenter = v.experimenter;
    s.trial_comment = v.comment;
    s.fieldtrig = v.stimTrigger ? 1 : 0;
    s.scopestimtrig = static_cast<std::uint16_t>(std::clamp(v.stimLevel, 0, 2));
    s.extin_bit = static_cast<std::uint16_t>(std::clamp(v.extInput, 1, 16));
    s.extin_edge = v.risingEdge ? 1 : 0;
    s.waveform_period = static_cast<std::uint16_t>(*period);
    s.pretrig_period = static_cast<std::uint16_t>(*pre);
    s.deadzone_period = static_cast<std::uint16_t>(*dead);
    c.StoreIn(s);
    s.recordTracker = v.recordTracker ? 1 : 0;
    s.showTracker = v.showTracker ? 1 : 0;
    s.serialColour = static_cast<std::uint16_t>(std::clamp(v.colour, 0, 3));
    s.recordVideo = v.recordVideo ? 1 : 0;
    // Without video there is no companion position stream to take.
    s.zorvtrackPos = v.recordVideo && v.fromZorvTrack ? 1 : 0;
    s.sync_out = v.generateSync ? 1 : 0;
    s.syncRate = *rate;
    // Runs only after every field is stored, so the saved setup holds the complete new set.
    SaveLastSetup(ctx_);
    return std::nullopt;
}

}  // namespace zorv
