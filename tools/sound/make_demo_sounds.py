#!/usr/bin/env python3
"""Synthesises the demo game's sound media into data/sound/.

Writes small 8-bit mono WAV files at 11025 Hz:
  menu_decide.wav  a short two-tone blip for menu confirmations
  online_challenger.wav  a rising three-tone chime: a challenger entered
                   the player's online room or lobby
  bgm_part_a.wav   the background track, calm part (4 s loop, 120 bpm, 2 bars)
  bgm_part_b.wav   the same chords as a driving part, same length, so a
                   following switch changes between them in step
  f_00_blow.wav    the brawler's blows: a low, heavy thump
  f_01_blow.wav    the kicker's blows: a higher, snappier slap

The output is deterministic (the noise generator is seeded), so running the
script again rewrites identical files. Usage: make_demo_sounds.py [out_dir]
"""

import math
import random
import sys
import wave
from pathlib import Path

RATE = 11025
BEATS_PER_SECOND = 2.0  # 120 bpm
LOOP_BEATS = 8
LOOP_FRAMES = int(RATE * LOOP_BEATS / BEATS_PER_SECOND)

# A minor, F major, C major, G major; two beats each. Frequencies in Hz.
CHORDS = [
    (110.00, [220.00, 261.63, 329.63]),
    (87.31, [174.61, 220.00, 261.63]),
    (130.81, [261.63, 329.63, 392.00]),
    (98.00, [196.00, 246.94, 293.66]),
]
BEATS_PER_CHORD = 2


def beat_frames(beats):
    return int(round(RATE * beats / BEATS_PER_SECOND))


def envelope(i, length, attack, release):
    """Linear attack and release in frames, so every note starts and ends at 0 (no clicks at the loop point)."""
    if i < attack:
        return i / attack
    if i > length - release:
        return max(0.0, (length - i) / release)
    return 1.0


def add_note(buffer, start, length, frequency, amplitude, shape="sine", attack=40, release=200):
    for i in range(length):
        at = start + i
        if at >= len(buffer):
            break
        phase = 2.0 * math.pi * frequency * i / RATE
        if shape == "sine":
            value = math.sin(phase) + 0.25 * math.sin(2.0 * phase)
        else:  # a soft square: odd harmonics only
            value = math.sin(phase) + math.sin(3.0 * phase) / 3.0 + math.sin(5.0 * phase) / 5.0
        buffer[at] += amplitude * value * envelope(i, length, attack, release)


def add_noise_hit(buffer, start, length, amplitude, rng):
    for i in range(length):
        at = start + i
        if at >= len(buffer):
            break
        decay = math.exp(-8.0 * i / length)
        buffer[at] += amplitude * (rng.random() * 2.0 - 1.0) * decay


def make_part(driving):
    buffer = [0.0] * LOOP_FRAMES
    rng = random.Random(7)
    for index, (bass, triad) in enumerate(CHORDS):
        start = beat_frames(index * BEATS_PER_CHORD)
        length = beat_frames(BEATS_PER_CHORD)
        if driving:
            # Eighth-note bass pulses, an arpeggio above, hi-hats on the off-beats.
            eighth = beat_frames(0.5)
            for step in range(BEATS_PER_CHORD * 2):
                at = start + step * eighth
                add_note(buffer, at, eighth, bass, 0.30, "square", attack=20, release=300)
                add_note(buffer, at, eighth, triad[step % 3] * 2.0, 0.12, "square", attack=20, release=400)
                if step % 2 == 1:
                    add_noise_hit(buffer, at, eighth // 2, 0.10, rng)
        else:
            # A held bass note and a soft pad of the triad.
            add_note(buffer, start, length, bass, 0.30, attack=200, release=800)
            for note in triad:
                add_note(buffer, start, length, note, 0.10, attack=1200, release=1500)
    return buffer


def make_menu_decide():
    length = int(RATE * 0.12)
    half = length // 2
    buffer = [0.0] * length
    add_note(buffer, 0, half, 880.0, 0.5, attack=10, release=60)
    add_note(buffer, half, length - half, 1320.0, 0.5, attack=10, release=300)
    return buffer


def make_online_challenger():
    step = int(RATE * 0.08)
    buffer = [0.0] * (step * 4)
    for k, frequency in enumerate((660.0, 880.0, 1320.0)):
        add_note(buffer, k * step, step * (2 if k == 2 else 1), frequency, 0.5, attack=10, release=200)
    return buffer


def make_hit(pitch, length_seconds, seed):
    """A blow: a burst of noise over a sine that drops an octave."""
    length = int(RATE * length_seconds)
    buffer = [0.0] * length
    add_noise_hit(buffer, 0, length, 0.6, random.Random(seed))
    for i in range(length):
        frequency = pitch * (1.0 - 0.5 * i / length)
        decay = math.exp(-6.0 * i / length)
        buffer[i] += 0.7 * math.sin(2.0 * math.pi * frequency * i / RATE) * decay
    return buffer


def write_wav(path, samples):
    peak = max(1e-9, max(abs(s) for s in samples))
    scale = min(1.0, 0.8 / peak)
    data = bytes(max(0, min(255, int(round(128 + 127 * s * scale)))) for s in samples)
    with wave.open(str(path), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(1)  # 8-bit unsigned
        out.setframerate(RATE)
        out.writeframes(data)


def main():
    root = Path(__file__).resolve().parents[2]
    out_dir = Path(sys.argv[1]) if len(sys.argv) > 1 else root / "data" / "sound"
    out_dir.mkdir(parents=True, exist_ok=True)
    write_wav(out_dir / "menu_decide.wav", make_menu_decide())
    write_wav(out_dir / "online_challenger.wav", make_online_challenger())
    write_wav(out_dir / "bgm_part_a.wav", make_part(driving=False))
    write_wav(out_dir / "bgm_part_b.wav", make_part(driving=True))
    write_wav(out_dir / "f_00_blow.wav", make_hit(110.0, 0.18, 11))
    write_wav(out_dir / "f_01_blow.wav", make_hit(220.0, 0.12, 12))


if __name__ == "__main__":
    main()
