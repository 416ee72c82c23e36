#!/usr/bin/python3
"""Reads an export for spike sorting back with numpy, as a sorter reads a binary recording,
and compares it with the raw recording decoded here on its own.
Usage: sorting_readback.py OUTDIR SRC.bin TETRODES (comma-separated, ascending).
Prints "ok", or what differs (exit status 1)."""
import json
import re
import sys

import numpy as np

out, bin_path, tetrodes = sys.argv[1], sys.argv[2], [int(t) for t in sys.argv[3].split(',')]
problems = []


def check(ok, what):
    if not ok:
        problems.append(what)


with open(out + '/params.json') as f:
    params = json.load(f)
with open(out + '/probe.json') as f:
    probe_file = json.load(f)

channels = [4 * (t - 1) + k for t in tetrodes for k in range(4)]
n = len(channels)
check(params['num_channels'] == n, 'num_channels %r' % params['num_channels'])
check(params['dtype'] == 'int16', 'dtype')
check(params['time_axis'] == 0, 'time_axis')
check(params['offset_to_uV'] == 0, 'offset_to_uV')
check(params['sampling_frequency'] == 48000, 'sampling_frequency')
ids = [str(c + 1) for c in channels]
check(params['channel_ids'] == ids, 'channel_ids %r' % params['channel_ids'])

# The unit's packets: 432 bytes, three frames of 64 little-endian words from byte 32;
# channel c sits at word 8 * (g div 2) + (32 when g is even) + c mod 8, g = c div 8.
raw = np.fromfile(bin_path, dtype=np.uint8)
packets = raw[: len(raw) // 432 * 432].reshape(-1, 432)
frames = np.ascontiguousarray(packets[:, 32:32 + 3 * 128]).view('<i2').reshape(-1, 64)


def word(c):
    g, k = divmod(c, 8)
    return 8 * (g // 2) + (32 if g % 2 == 0 else 0) + k


expected = frames[:, [word(c) for c in channels]]
traces = np.fromfile(out + '/traces.dat', dtype=params['dtype'])
check(traces.size == expected.size, 'traces hold %d samples, expected %d' % (traces.size, expected.size))
if traces.size == expected.size:
    traces = traces.reshape(-1, params['num_channels'])
    bad = np.argwhere(traces != expected)
    check(bad.size == 0, 'samples differ, first at frame/column %r' % (bad[:1].tolist(),))

# The format's own rules: its keys and no others, a version of three numbers, and the
# model name and maker among the annotations.
check(set(probe_file) == {'specification', 'version', 'probes'}, 'top-level keys %r' % sorted(probe_file))
allowed = {'ndim', 'si_units', 'annotations', 'contact_annotations', 'contact_positions', 'contact_plane_axes',
           'contact_shapes', 'contact_shape_params', 'probe_planar_contour', 'contact_ids', 'shank_ids',
           'device_channel_indices'}
required = {'ndim', 'si_units', 'annotations', 'contact_positions', 'contact_shapes', 'contact_shape_params'}
for probe in probe_file['probes']:
    check(set(probe) <= allowed, 'unknown probe keys %r' % sorted(set(probe) - allowed))
    check(required <= set(probe), 'missing probe keys %r' % sorted(required - set(probe)))
    check(all(isinstance(probe['annotations'].get(k), str) for k in ('model_name', 'manufacturer')), 'annotations')
    check(all(s in ('circle', 'rect', 'square') for s in probe['contact_shapes']), 'contact_shapes')
check(re.fullmatch(r'\d+\.\d+\.\d+', str(probe_file.get('version'))) is not None, 'version')
check(probe_file.get('specification') == 'probeinterface', 'specification')
check(len(probe_file['probes']) == 1, 'one probe')
p = probe_file['probes'][0]
check(p['ndim'] == 2 and p['si_units'] == 'um', 'ndim / si_units')
check(p['device_channel_indices'] == list(range(n)), 'device_channel_indices %r' % p['device_channel_indices'])
check(p['contact_ids'] == ids, 'contact_ids %r' % p['contact_ids'])
check(p['shank_ids'] == [str(t) for t in tetrodes for _ in range(4)], 'shank_ids %r' % p['shank_ids'])
for key in ('contact_positions', 'contact_plane_axes', 'contact_shapes', 'contact_shape_params'):
    check(len(p[key]) == n, key + ' length')
pos = np.array(p['contact_positions'], dtype=float)
check(pos.shape == (n, 2), 'contact_positions shape')
if pos.shape == (n, 2):
    d = np.linalg.norm(pos[:, None, :] - pos[None, :, :], axis=2)
    shank = np.repeat(np.arange(n // 4), 4)
    same = shank[:, None] == shank[None, :]
    off = ~np.eye(n, dtype=bool)
    check(d[same & off].min() > 0, 'two contacts at one place')
    if n > 4:
        check(d[~same].min() > 5 * d[same & off].max(), 'tetrodes not apart from each other')

if problems:
    print('\n'.join(problems))
    sys.exit(1)
print('ok')
