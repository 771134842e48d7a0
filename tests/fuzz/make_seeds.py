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

# UI movies: the bundled ones, and small ones that reach imports, masks,
# keys, text and handlers.
for name in sorted(os.listdir(os.path.join(data, 'ui'))):
    if name.endswith('.gfx'):
        with open(os.path.join(data, 'ui', name), 'rb') as f:
            write('fuzz_movie_reader', name, f.read())
write('fuzz_movie_reader', 'small.gfx',
      b"local kids = {rect{name = 'm', w = 4, h = 4}, shape{points = {{0, 0}, {4, 0}, {0, 4}}, mask = 'm'},\n"
      b"  bitmap{export = 'star', w = 4, h = 4}, text{w = 40, h = 10, font = 'Parts', html = '<FONT SIZE=\"+2\">a</FONT>'}}\n"
      b"return movie{width = 64, height = 64, imports = {{file = './parts.gfx', names = {'star', 'Parts'}}},\n"
      b"  root = sprite{frames = 3, labels = {two = 2}, children = {sprite{frames = 2, children = kids,\n"
      b"    keys = {{frame = 1, x = 0}, {frame = 3, x = 9, alpha = 0.5}}}},\n"
      b"    actions = {[3] = function(this) this:gotoAndPlay('two') end}},\n"
      b"  script = function(_root) _root.onPress = function() _root._x = 1e300 return 'x' end\n"
      b"    _root.onEnterFrame = function(this) this.n = (this.n or 0) + 1 end end}\n")

# Cut-scene movies: a small demo movie from the demo maker (when it is
# built), cuts of it and a copy with damaged bytes.
demo_tool = os.environ.get('TARN_VIDEO_DEMO') or next(
    (path for path in (os.path.join(root, 'build', folder, 'tools', 'video', 'tarn_video_demo')
                       for folder in ('release', 'test')) if os.path.exists(path)), None)
if demo_tool:
    import subprocess
    import tempfile
    with tempfile.TemporaryDirectory() as folder:
        movie_path = os.path.join(folder, 'small.wmv')
        subprocess.run([demo_tool, movie_path, '64', '48', '1', '5', '50000'], check=True,
                       env=dict(os.environ, ASAN_OPTIONS='detect_leaks=0'))
        with open(movie_path, 'rb') as f:
            movie = f.read()
    write('fuzz_movie_decoder', 'small.wmv', movie)
    for cut in (512, 2048, 6000):
        write('fuzz_movie_decoder', 'cut%05d.wmv' % cut, movie[:cut])
    damaged = bytearray(movie)
    for at in range(900, len(damaged), 997):
        damaged[at] ^= 0x5A
    write('fuzz_movie_decoder', 'damaged.wmv', bytes(damaged))
