#pragma once
// The one in-memory record of every setting of the acquisition system. It is owned by the
// application object and handed by reference to whatever needs it. Loaded, saved and
// changed on the main thread only; recording threads read it while a trial runs.

#include "settings/stim_types.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zorv {

inline constexpr int kMaxChannels = 128;
struct SystemSetup {
    template <class T>
    using PerChannel = std::array<T, kMaxChannels>;

    // Not loaded from a file.
    std::uint32_t ChannelCount = 64;
    bool HasChannel128Entries = false;
    std::uint16_t FreeReferencing = 0;
    std::uint16_t preamptype = 0;
    std::string ChangedReferenceChannels;
    std::string SetFileName;
    double duration = 0.0;  // seconds of the current or last trial

    // Hardware versions (written, never loaded).
    std::uint16_t ADC_fullscale_mv = 1500;
    std::uint8_t tracker_version = 0;
    std::uint8_t stim_version = 1;
    std::uint8_t audio_version = 0;

    // Per channel.
    PerChannel<std::uint32_t> gain_ch{};
    PerChannel<std::uint8_t> filter_ch{};
    PerChannel<std::uint16_t> a_in_ch{};
    PerChannel<std::uint16_t> b_in_ch{};
    PerChannel<std::uint8_t> mode_ch{};
    PerChannel<std::uint8_t> filtresp_ch{};
    PerChannel<std::uint8_t> filtkind_ch{};
    PerChannel<std::uint16_t> filtfreq1_ch{};
    PerChannel<std::uint16_t> filtfreq2_ch{};
    PerChannel<double> filtripple_ch{};
    PerChannel<std::uint16_t> filtdcblock_ch{};
    PerChannel<std::uint8_t> dispmode_ch{};
    PerChannel<std::string> channame_ch{};

    // Audio, default filter designs, notch.
    std::int32_t second_audio = -1;
    std::uint8_t default_filtresp_hp = 2, default_filtkind_hp = 0;
    std::uint16_t default_filtfreq1_hp = 300, default_filtfreq2_hp = 7000;
    double default_filtripple_hp = 0.1;
    std::uint16_t default_filtdcblock_hp = 1;
    std::uint8_t default_filtresp_lp = 0, default_filtkind_lp = 1;
    std::uint16_t default_filtfreq1_lp = 500, default_filtfreq2_lp = 0;
    double default_filtripple_lp = 0.1;
    std::uint16_t default_filtdcblock_lp = 1;
    std::int32_t notch_frequency = 50;

    // References of the eight slots (limited referencing).
    std::array<std::int32_t, 8> ref{};
    std::array<std::int32_t, 8> ref128{};

    // Oscilloscope.
    std::uint16_t trigger_chan = 0, selected_slot = 0, sweeprate = 3, trig_point = 5;
    std::int32_t trig_slope = 1, threshold = 0, leftthreshold = 0, rightthreshold = 0, aud_threshold = 1;
    std::uint16_t chan_group = 1;
    std::array<std::array<std::int32_t, 10>, 18> groups{};  // [1..17][0..9]; row 0 unused
    std::array<std::int32_t, 10> slot_chan{};
    std::uint16_t extin_port = 4, extin_bit = 1, extin_edge = 1, trigholdwait = 1, overlap = 0;

    // Camera tracker.
    std::uint16_t xmin = 50, xmax = 763, ymin = 18, ymax = 558;
    std::int32_t brightness = 0, contrast = 128, saturation = 128, hue = 0, gamma = 0;
    std::array<std::array<std::int32_t, 6>, 5> colmap{};  // [1..4][rmin rmax gmin gmax bmin bmax]
    std::array<std::uint16_t, 5> colactive{};           // [1..4]
    std::uint16_t tracked_spots = 1, colmap_algorithm = 1, cluster_delta = 10, tracker_pixels_per_metre = 300;
    std::uint16_t two_cameras = 0, xcoordsrc = 0, ycoordsrc = 1, zcoordsrc = 3, twocammode = 0;

    // Stimulator.
    StimPattern stim;  // the active pattern: stim_pwidth .. stim_gnumber
    std::int32_t single_pulse_width = 100, single_pulse_amp = 100000;
    std::array<std::uint16_t, 6> stim_patternmask{};    // [1..5]
    std::array<std::uint16_t, 6> stim_patterntimes{};   // [1..5]
    std::array<std::string, 6> stim_patternnames{};     // [1..5]
    std::uint16_t scopestimtrig = 1, stim_start_delay = 1, biphasic = 0, use_dacstim = 0, stimscript = 0;
    std::string stimfile;
    std::vector<LibraryPattern> patterns;    // the library, 1..100 entries
    std::vector<StimProtocol> protocols;     // stored protocols, 1..40 entries
    std::uint16_t stim_during_rec = 0;

    // Evoked potentials.
    std::string info_subject, info_trial;
    std::uint16_t waveform_period = 32, pretrig_period = 4, deadzone_period = 500, fieldtrig = 0;
    std::uint16_t sa_manauto = 1, sl_levlat = 0, sp_manauto = 0;
    double sa_time = 1.0, sl_levstart = 0.0, sl_levend = 0.5, sl_latstart = 2.0, sl_latend = 2.5;
    double sp_startt = 3.0, sp_endt = 10.0, resp_endt = 32.0;
    std::uint16_t recordcol = 4;

    // Unit recording: electrodes and EEG.
    std::array<std::uint8_t, 17> collectMask{}, stereoMask{}, monoMask{}, EEGmap{};  // [1..16]
    std::array<std::uint16_t, 65> EEG_ch{}, saveEEG_ch{};                             // [1..64]
    std::uint16_t nullEEG = 0, EEGdisplay = 0;
    std::array<std::uint16_t, 5> lightBearing{};  // [1..4]
    std::uint16_t artefactReject = 1, artefactRejectSave = 0;

    // Inputs, position and trial options.
    std::uint16_t remoteStart = 0, remoteChan = 16, remoteStop = 0, remoteStopChan = 14, endBeep = 1;
    std::uint16_t recordExtin = 0, recordTracker = 1, showTracker = 0, trackerSerial = 0, serialColour = 0;
    std::uint16_t recordVideo = 0, zorvtrackPos = 0, stimSerial = 0, recordSerial = 0, useScript = 0;
    std::string script;
    std::uint16_t postProcess = 0;
    std::string postProcessor, postProcessorParams;
    std::string dataDir;
    std::uint16_t sync_out = 0;
    double syncRate = 1.0;
    std::uint16_t autoTrial = 0, numTrials = 10;
    std::string trialPrefix = "trial";
    std::uint16_t autoPrompt = 0, saveEGF = 0, rejstart = 30;
    std::int32_t rejthreshtail = 43, rejthreshupper = 100, rejthreshlower = -100;
    std::uint16_t rawGate = 0, rawGateChan = 0, rawGatePol = 1;
    std::int32_t defaultTime = 120;
    std::uint16_t defaultMode = 0;
    std::string trial_comment, experimenter;
    std::uint16_t digout_state = 0;
    std::uint16_t stim_phase = 90, stim_period = 100, bp1lowcut = 0, bp1highcut = 10, thresh_lookback = 2;
    std::string palette;
    std::uint16_t checkUpdates = 1;

    // Spike, BPF and raw recording options.
    std::uint16_t Spike2msMode = 0, DIOTimeBase = 0, pretrigSamps = 10, spikeLockout = 50;
    std::uint16_t BPFspikelen = 2, BPFspikeLockout = 96;
    std::array<std::uint16_t, 65> BPFEEG_ch{};  // [1..64]
    std::array<std::uint16_t, 4> BPFrecord{}, BPFbit{}, BPFEEGin{};  // [1..3]
    std::uint16_t BPFsyncin1 = 31, BPFrecordSyncin1 = 1, BPFunitrecord = 0, BPFinsightmode = 0;
    double BPFcaladjust = 1.0;
    std::uint16_t BPFcaladjustmode = 0;
    std::uint16_t rawRate = 0;  // 0 = 48 kHz, 1 = 24 kHz
    std::uint16_t RawRename = 1, RawScope = 1, RawScopeMode = 0;

    // Program state and preferences.
    std::string lastfileext = "set";
    std::int64_t lasttrialdatetime = 0;  // seconds from 1970-01-01 to the local wall-clock time
    std::int64_t lastupdatecheck = 0;
    std::uint16_t useupdateproxy = 0;
    std::string updateproxy, updateproxyid, updateproxypw;
    std::uint16_t contaudio = 0, mode128channels = 0;
    std::int32_t USBpackets = 100;
};

// The library and protocol list defaults: one entry each.

}  // namespace zorv
