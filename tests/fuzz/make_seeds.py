#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into tests/fuzz/corpus: copies
and cuts of the bundled data, and record files built here. Run again after
the bundled data changes; crash inputs added by hand are kept."""
import os
import re
import shutil
import struct

root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
corpus = os.path.join(root, 'tests', 'fuzz', 'corpus')
data = os.path.join(root, 'data')


def write(target, name, payload):
    folder = os.path.join(corpus, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(payload)


def record(name, value):
    return name.encode().ljust(20, b'\0') + struct.pack('<i', value)


# Sprite containers: the stage's and the common effects' files.
for path in ('bg/bg00_object.pcs', 'bg/bg00_panel.pcs', 'fighter/common_fx.pcs'):
    with open(os.path.join(data, path), 'rb') as f:
        write('fuzz_pcs_container', os.path.basename(path), f.read())

# Strokes of the bundled command table, with a history that ends in a 6 and
# a press of p; and a few of every token kind.
with open(os.path.join(data, 'fighter', 'command_table.lua')) as f:
    strokes = sorted(set(re.findall(r"stroke\s*=\s*['\"]([^'\"]*)['\"]", f.read())))
history = struct.pack('<4I', 0x10101, 0x101, 0x8080, 0x4040)
strokes += ['[8]^2,p', '<6p>,-(pk)', '/p,%k', 's6,s4,b,d,f,u', '[|2]?5,~n,!Z', '(2<3(6)>)K']
for index, stroke in enumerate(strokes):
    write('fuzz_command_stroke', 'stroke%02d' % index, stroke.encode() + b'\0' + history)

# Controller settings, unscrambled: the tag, both keyboards and a pad, the
# end record; an older file without the tag.
keys = b''.join(record('keyboard_p%d_%d' % (p, part), 0x11223344 + part) for p in (0, 1) for part in range(1, 6))
pad = b''.join(record('Fuzz pad_p0%d' % part, 0x01020304 * part) for part in range(1, 6))
end = record('TERM', 255)
write('fuzz_controller_settings', 'keyboards_and_pad', b'enc2' + keys + pad + end)
write('fuzz_controller_settings', 'untagged', keys + record('ZZZZZ_TERM', 255))

# Profile records in name order, as the program writes them (no end record).
profile = {'battle': 60, 'frameRate': 1, 'bgRender': 1, 'displayMode': 2, 'language': 1, 'Difficulty': 2,
           'TrainingLimit': 7, 'VsLimit': 0, 'Round': 2, 'Brightness': 0, 'Scaling': 0, 'Resolution': 5,
           'InputDelayFrame': 2, 'keyboard_p0_1': 0x11223344}
image = b''.join(record(name, profile[name]) for name in sorted(profile, key=lambda n: n.encode()))
write('fuzz_profile_records', 'settings', image + b'\0' * 48)

# Stage configuration: the bundled stage's, and a small one of each
# constructor.
with open(os.path.join(data, 'bg', 'bg00_conf.lua'), 'rb') as f:
    write('fuzz_stage_config', 'bg00_conf.lua', f.read())
write('fuzz_stage_config', 'small.lua',
      b"BattleField{ FG = Scrolls{ Scroll{ Panel{ Image{} } } },\n"
      b"  BG = Scrolls{ Scroll{ ScrollRateX = 0.5, XMOVE = { METHOD = 'sin', AMPLITUDE = 4, WAVE_LENGTH = 60 },\n"
      b"    YMOVE = { METHOD = 'sowtooth', AMPLITUDE = 2 }, TRANSLATE = { METHOD = 'rotate', PHASE = 45, ANGULAR_RATE = 1 },\n"
      b"    Panel{ Image{} }, Objects{ Object{ ID = 'a' } } } } }\n")
