#!/usr/bin/env python3
"""Writes the default setup file from the key tables, independently of the C++ code.

The tests keep its output as golden files (tests/settings/data/default64.set and
default128.set); run it again only when a key table changes on purpose:

    tools/default_setup.py 64 PROGRAMFOLDER > tests/settings/data/default64.set
"""
import sys


def lines(channels, program_folder):
    out = []
    add = lambda k, v: out.append(f"{k} {v}")
    add("ADC_fullscale_mv", 1500)
    add("tracker_version", 0)
    add("stim_version", 1)
    add("audio_version", 0)
    for c in range(channels):
        add(f"gain_ch_{c}", 10000)
        add(f"filter_ch_{c}", 2)
        add(f"a_in_ch_{c}", c)
        add(f"b_in_ch_{c}", 0)
        add(f"mode_ch_{c}", 0)
        add(f"filtresp_ch_{c}", 2)
        add(f"filtkind_ch_{c}", 0)
        add(f"filtfreq1_ch_{c}", 300)
        add(f"filtfreq2_ch_{c}", 7000)
        add(f"filtripple_ch_{c}", "0.10")
        add(f"filtdcblock_ch_{c}", 1)
        add(f"dispmode_ch_{c}", 1)
        add(f"channame_ch_{c}", "")
    add("second_audio", -1)
    for sx, vals in (("hp", (2, 0, 300, 7000, "0.10", 1)), ("lp", (0, 1, 500, 0, "0.10", 1))):
        for name, v in zip(("filtresp", "filtkind", "filtfreq1", "filtfreq2", "filtripple", "filtdcblock"), vals):
            add(f"default_{name}_{sx}", v)
    add("notch_frequency", 50)
    for k in range(8):
        add(f"ref_{k}", 8 * k)
    if channels == 128:
        for k in range(8):
            add(f"ref128_{k}", 8 * k)
    for k, v in (("trigger_chan", 0), ("selected_slot", 0), ("sweeprate", 3), ("trig_point", 5),
                 ("trig_slope", 1), ("threshold", 0), ("leftthreshold", 0), ("rightthreshold", 0),
                 ("aud_threshold", 1), ("chan_group", 1)):
        add(k, v)
    for g in range(1, 18):
        for s in range(10):
            v = -1
            if g <= 16:
                if s <= 3:
                    v = 8 * (g - 1) + s
                elif 5 <= s <= 8:
                    v = 8 * (g - 1) + 4 + (s - 5)
            elif s == 3:
                v = 0
            add(f"groups_{g}_{s}", v)
    for s in range(10):
        add(f"slot_chan_{s}", s)
    for k, v in (("extin_port", 4), ("extin_bit", 1), ("extin_edge", 1), ("trigholdwait", 1), ("overlap", 0)):
        add(k, v)
    for k, v in (("xmin", 50), ("xmax", 763), ("ymin", 18), ("ymax", 558), ("brightness", 0), ("contrast", 128),
                 ("saturation", 128), ("hue", 0), ("gamma", 0)):
        add(k, v)
    colmaps = [(120, 120, 0, 0, 0, 0), (0, 0, 2, 31, 0, 0), (0, 0, 0, 0, 11, 31), (28, 31, 28, 31, 28, 31)]
    for k in range(1, 5):
        for sfx, v in zip(("rmin", "rmax", "gmin", "gmax", "bmin", "bmax"), colmaps[k - 1]):
            add(f"colmap_{k}_{sfx}", v)
    for k, v in zip(range(1, 5), (1, 0, 0, 0)):
        add(f"colactive_{k}", v)
    for k, v in (("tracked_spots", 1), ("colmap_algorithm", 1), ("cluster_delta", 10),
                 ("tracker_pixels_per_metre", 300), ("two_cameras", 0), ("xcoordsrc", 0), ("ycoordsrc", 1),
                 ("zcoordsrc", 3), ("twocammode", 0)):
        add(k, v)
    pattern = ("stim_pwidth", "stim_pamp", "stim_pperiod", "stim_prepeat", "stim_tnumber", "stim_tperiod",
               "stim_trepeat", "stim_bnumber", "stim_bperiod", "stim_brepeat", "stim_gnumber")
    for k, v in zip(pattern, (100, 1, 30000000, 0, 1, 1000, 0, 1, 1000000, 0, 1)):
        add(k, v)
    add("single_pulse_width", 100)
    add("single_pulse_amp", 100000)
    for k in range(1, 6):
        add(f"stim_patternmask_{k}", 1 if k == 1 else 0)
        add(f"stim_patterntimes_{k}", 600 if k == 1 else 0)
        add(f"stim_patternnames_{k}", "One 100 us pulse every 30 s" if k == 1 else "Pause (no stimulation)")
    for k, v in (("scopestimtrig", 1), ("stim_start_delay", 1), ("biphasic", 0), ("use_dacstim", 0),
                 ("stimscript", 0), ("stimfile", "")):
        add(k, v)
    add("numPatterns", 1)
    add("stim_patt_1", '"One 100 us pulse every 30 s" 100 100 30000000 0 1 1000 0 1 1000000 0 1')
    add("numProtocols", 1)
    add("stim_prot_1", '"Ten minutes of 30 s pulse baseline" 1 600 "One 100 us pulse every 30 s"'
        + ' 0 0 "Pause (no stimulation)"' * 4)
    add("stim_during_rec", 0)
    for k, v in (("info_subject", ""), ("info_trial", ""), ("waveform_period", 32), ("pretrig_period", 4),
                 ("deadzone_period", 500), ("fieldtrig", 0), ("sa_manauto", 1), ("sl_levlat", 0),
                 ("sp_manauto", 0), ("sa_time", "1.00000"), ("sl_levstart", "0.00000"), ("sl_levend", "0.50000"),
                 ("sl_latstart", "2.00000"), ("sl_latend", "2.50000"), ("sp_startt", "3.00000"),
                 ("sp_endt", "10.00000"), ("resp_endt", "32.00000"), ("recordcol", 4)):
        add(k, v)
    for name in ("collectMask", "stereoMask", "monoMask", "EEGmap"):
        for k in range(1, 17):
            add(f"{name}_{k}", 1 if (k == 1 and name in ("collectMask", "EEGmap")) else 0)
    add("EEG_ch_1", 16)
    add("saveEEG_ch_1", 1)
    add("nullEEG", 0)
    for k in range(2, 65):
        add(f"EEG_ch_{k}", 0)
        add(f"saveEEG_ch_{k}", 0)
    add("EEGdisplay", 0)
    for k in range(1, 5):
        add(f"lightBearing_{k}", 0)
    add("artefactReject", 1)
    add("artefactRejectSave", 0)
    for k, v in (("remoteStart", 0), ("remoteChan", 16), ("remoteStop", 0), ("remoteStopChan", 14), ("endBeep", 1),
                 ("recordExtin", 0), ("recordTracker", 1), ("showTracker", 0), ("trackerSerial", 0),
                 ("serialColour", 0), ("recordVideo", 0), ("zorvtrackPos", 0), ("stimSerial", 0),
                 ("recordSerial", 0), ("useScript", 0), ("script", ""), ("postProcess", 0), ("postProcessor", ""),
                 ("postProcessorParams", ""),
                 # dataDir is written only when not empty
                 ("sync_out", 0), ("syncRate", "1.00000"), ("autoTrial", 0), ("numTrials", 10),
                 ("trialPrefix", "trial"), ("autoPrompt", 0), ("saveEGF", 0), ("rejstart", 30),
                 ("rejthreshtail", 43), ("rejthreshupper", 100), ("rejthreshlower", -100), ("rawGate", 0),
                 ("rawGateChan", 0), ("rawGatePol", 1), ("defaultTime", 120), ("defaultMode", 0),
                 ("trial_comment", ""), ("experimenter", ""), ("digout_state", 0), ("stim_phase", 90),
                 ("stim_period", 100), ("bp1lowcut", 0), ("bp1highcut", 10), ("thresh_lookback", 2),
                 ("palette", program_folder + "default.gvp"), ("checkUpdates", 1)):
        add(k, v)
    for k, v in (("Spike2msMode", 0), ("DIOTimeBase", 0), ("pretrigSamps", 10), ("spikeLockout", 50),
                 ("BPFspikelen", 2), ("BPFspikeLockout", 96)):
        add(k, v)
    for k in range(1, 65):
        add(f"BPFEEG_ch_{k}", 30 if k == 1 else k + 30)
    for n, vals in (("BPFrecord", (1, 0, 0)), ("BPFbit", (0, 1, 2)), ("BPFEEGin", (28, 27, 26))):
        for k, v in zip(range(1, 4), vals):
            add(f"{n}{k}", v)
    for k, v in (("BPFsyncin1", 31), ("BPFrecordSyncin1", 1), ("BPFunitrecord", 0), ("BPFinsightmode", 0),
                 ("BPFcaladjust", "1.00000000"), ("BPFcaladjustmode", 0), ("rawRate", 48000), ("RawRename", 1),
                 ("RawScope", 1), ("RawScopeMode", 0)):
        add(k, v)
    for k, v in (("lastfileext", "set"), ("lasttrialdatetime", 0), ("lastupdatecheck", 0), ("useupdateproxy", 0),
                 ("updateproxy", ""), ("updateproxyid", ""), ("updateproxypw", ""), ("contaudio", 0),
                 ("mode128channels", 1 if channels == 128 else 0), ("modeanalog32", 0)):
        add(k, v)
    # USBpackets is written only when it differs from 100
    return out


if __name__ == "__main__":
    channels = int(sys.argv[1])
    folder = sys.argv[2]
    sys.stdout.buffer.write("".join(l + "\r\n" for l in lines(channels, folder)).encode("cp1252"))
