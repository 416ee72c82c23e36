#!/usr/bin/python3
"""Reads a .plx file with an independent reader and prints what it found, one line each:
spike NAME COUNT, event NAME COUNT, signal NAME SAMPLES, wave NAME s1 s2 ... (first waveform).
Exit status 77 when the reader is not installed."""
import sys

try:
    from neo.rawio import PlexonRawIO
except ImportError:
    sys.exit(77)

r = PlexonRawIO(filename=sys.argv[1])
r.parse_header()
h = r.header
for i, ch in enumerate(h['spike_channels']):
    name = ch['name'].split('#')[0].replace(' ', '_')
    print('spike', name, r.spike_count(0, 0, i))
    if r.spike_count(0, 0, i) > 0:
        # Its default end is the last block's time, not the header's; ask for everything.
        w = r.get_spike_raw_waveforms(0, 0, i, 0.0, 1e6)
        print('wave', name, ' '.join(str(int(v)) for v in w[0, 0, :]))
for i, ch in enumerate(h['event_channels']):
    print('event', ch['name'], r.event_count(0, 0, i))
for s, stream in enumerate(h['signal_streams']):
    size = r.get_signal_size(0, 0, s)
    for ch in h['signal_channels']:
        if ch['stream_id'] == stream['id']:
            print('signal', ch['name'], size)
