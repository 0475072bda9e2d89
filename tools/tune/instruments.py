"""Instrument recipes for the card's tune and the synthesiser that renders them.

Every instrument is an 8-bit signed sample as a ProTracker module stores it.
Tonal samples are made so that the module's note C-2 (period 428, which the
Amiga plays at PAL_RATE samples a second) sounds the recipe's `base` MIDI
note. One-shot samples fade to zero at their end; looped samples repeat a
stretch whose every partial completes a whole number of cycles, so the loop
joins without a step. Everything is deterministic: noise comes from a fixed
xorshift generator, never from the clock.
"""

import math

PAL_RATE = 3546895.0 / 428.0   # playback rate of note C-2, samples per second


def midi_hz(note):
    return 440.0 * 2.0 ** ((note - 69) / 12.0)


class Noise:
    """xorshift32: the same sequence on every Python, every run."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF or 1

    def next(self):
        x = self.state
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        self.state = x
        return x / 2147483648.0 - 1.0   # -1 .. 1


def attack_release(n, rate, attack_s, release_s):
    """Envelope: a raised-cosine rise over attack_s and fall over release_s."""
    env = [1.0] * n
    a = max(1, int(attack_s * rate))
    r = max(1, int(release_s * rate))
    for i in range(min(a, n)):
        env[i] = 0.5 - 0.5 * math.cos(math.pi * i / a)
    for i in range(min(r, n)):
        env[n - 1 - i] *= 0.5 - 0.5 * math.cos(math.pi * i / r)
    return env


def partials_one_shot(base, seconds, partials, attack_s=0.002, release_s=0.05, seed=1):
    """Struck or plucked tone: partials as (ratio, amplitude, decay time)."""
    rate = PAL_RATE
    f0 = midi_hz(base)
    n = int(seconds * rate)
    out = [0.0] * n
    rnd = Noise(seed)
    for ratio, amp, decay in partials:
        f = f0 * ratio
        if f >= 0.45 * rate:
            continue
        w = 2.0 * math.pi * f / rate
        phase = (rnd.next() + 1.0) * math.pi * 0.1
        k = math.exp(-1.0 / (decay * rate))
        e = amp
        for i in range(n):
            out[i] += e * math.sin(w * i + phase)
            e *= k
    env = attack_release(n, rate, attack_s, release_s)
    return [s * g for s, g in zip(out, env)]


def harmonic_pluck(base, seconds, count, brightness, decay, position=0.18, seed=2):
    """Plucked string: harmonics shaped by the plucking point, higher ones dying sooner."""
    parts = []
    for h in range(1, count + 1):
        amp = abs(math.sin(math.pi * h * position)) / h ** brightness
        parts.append((float(h), amp, decay / h ** 0.65))
    return partials_one_shot(base, seconds, parts, attack_s=0.003, release_s=0.08, seed=seed)


def best_loop(freq, rate, low, high):
    """Loop length and cycle count whose pitch lies nearest freq (in cents)."""
    best = None
    for length in range(low, high + 1, 2):
        cycles = round(freq * length / rate)
        if cycles < 1:
            continue
        got = cycles * rate / length
        cents = 1200.0 * math.log2(got / freq)
        if best is None or abs(cents) < abs(best[2]):
            best = (length, cycles, cents)
    return best


def finetune_for(cents):
    """ProTracker finetune step (1/8 semitone, -8..7) that best undoes `cents` of error."""
    return max(-8, min(7, round(-cents / 12.5)))


def looped_tone(base, harmonics, attack_s, loop_low, loop_high, breath=0.0, seed=3):
    """Sustained tone: a rise into a loop of whole cycles. Returns (samples, loop_start, loop_len, finetune)."""
    rate = PAL_RATE
    length, cycles, cents = best_loop(midi_hz(base), rate, loop_low, loop_high)
    attack = int(attack_s * rate) // 2 * 2
    n = attack + length
    rnd = Noise(seed)
    out = [0.0] * n
    for h, amp in enumerate(harmonics, start=1):
        if h * cycles * rate / length >= 0.45 * rate:
            continue
        w = 2.0 * math.pi * h * cycles / length
        phase = (rnd.next() + 1.0) * math.pi
        for i in range(n):
            out[i] += amp * math.sin(w * (i - attack) + phase)
    for i in range(attack):
        rise = 0.5 - 0.5 * math.cos(math.pi * i / attack)
        chiff = breath * rnd.next() * math.sin(math.pi * i / attack)
        out[i] = out[i] * rise + chiff
    return out, attack, length, finetune_for(cents)


def chord_pad(base, intervals, attack_s, loop_len, seed=4):
    """Soft pad holding a whole chord, each tone doubled a little sharp for a slow beat.

    Every partial sits on a whole number of cycles of loop_len samples, so the
    loop is seamless; the root is tuned with finetune, the other tones lie
    within half a step of loop_len's frequency grid (a few cents).
    """
    rate = PAL_RATE
    grid = rate / loop_len
    root_cycles = round(midi_hz(base) / grid)
    cents = 1200.0 * math.log2(root_cycles * grid / midi_hz(base))
    attack = int(attack_s * rate) // 2 * 2
    n = attack + loop_len
    rnd = Noise(seed)
    out = [0.0] * n
    for interval in intervals:
        cycles = round(root_cycles * 2.0 ** (interval / 12.0))
        for h in range(1, 7):
            for detune, weight in ((0, 1.0), (1, 0.55)):
                c = h * cycles + detune
                if c * grid >= 0.42 * rate:
                    continue
                amp = weight / h ** 1.7
                w = 2.0 * math.pi * c / loop_len
                phase = (rnd.next() + 1.0) * math.pi
                for i in range(n):
                    out[i] += amp * math.sin(w * (i - attack) + phase)
    for i in range(attack):
        out[i] *= 0.5 - 0.5 * math.cos(math.pi * i / attack)
    return out, attack, loop_len, finetune_for(cents)


def kick(seconds=0.26, seed=5):
    rate = PAL_RATE
    n = int(seconds * rate)
    out = []
    phase = 0.0
    rnd = Noise(seed)
    for i in range(n):
        t = i / rate
        f = 44.0 + 95.0 * math.exp(-t / 0.028)
        phase += 2.0 * math.pi * f / rate
        click = rnd.next() * math.exp(-t / 0.002) * 0.25
        out.append(math.sin(phase) * math.exp(-t / 0.11) + click)
    env = attack_release(n, rate, 0.0008, 0.04)
    return [s * g for s, g in zip(out, env)]


def snare(seconds=0.20, seed=6):
    """Played at C-3: made at twice the base rate for a brighter rattle."""
    rate = 2.0 * PAL_RATE
    n = int(seconds * rate)
    rnd = Noise(seed)
    out = []
    prev = 0.0
    low = 0.0
    for i in range(n):
        t = i / rate
        x = rnd.next()
        high = x - prev           # first difference: tilts the noise toward the top
        prev = x
        low += 0.35 * (high - low)
        tone = math.sin(2.0 * math.pi * 185.0 * t) * math.exp(-t / 0.045)
        out.append(0.8 * tone + 0.9 * low * math.exp(-t / 0.065))
    env = attack_release(n, rate, 0.0006, 0.04)
    return [s * g for s, g in zip(out, env)]


def hat(seconds=0.06, seed=7):
    rate = 2.0 * PAL_RATE
    n = int(seconds * rate)
    rnd = Noise(seed)
    out = []
    prev = 0.0
    for i in range(n):
        t = i / rate
        x = rnd.next()
        out.append((x - prev) * math.exp(-t / 0.016))
        prev = x
    env = attack_release(n, rate, 0.0004, 0.015)
    return [s * g for s, g in zip(out, env)]


def sleigh(seconds=0.28, jingles=7, seed=8):
    """A shaken strap of small bells: jingles a few milliseconds apart, each a
    cluster of high inharmonic partials, over a little high noise."""
    rate = 2.0 * PAL_RATE
    n = int(seconds * rate)
    rnd = Noise(seed)
    out = [0.0] * n
    for j in range(jingles):
        start = int((0.004 + 0.030 * (rnd.next() + 1.0) / 2.0) * rate) + j * int(0.004 * rate)
        for _ in range(4):
            f = 2600.0 + 4200.0 * (rnd.next() + 1.0) / 2.0
            amp = 0.35 + 0.25 * (rnd.next() + 1.0) / 2.0
            decay = 0.035 + 0.05 * (rnd.next() + 1.0) / 2.0
            w = 2.0 * math.pi * f / rate
            k = math.exp(-1.0 / (decay * rate))
            e = amp
            for i in range(start, n):
                out[i] += e * math.sin(w * (i - start))
                e *= k
    prev = 0.0
    for i in range(n):
        x = rnd.next()
        out[i] += 0.35 * (x - prev) * math.exp(-i / rate / 0.05)
        prev = x
    env = attack_release(n, rate, 0.001, 0.06)
    return [s * g for s, g in zip(out, env)]


# The instruments, in sample-slot order. `volume` is the sample's default
# volume (0..64); `base` the MIDI note sounded by note C-2 (tonal ones) or
# `note` the fixed note a drum is struck with. One recipe has `fill`: its
# length is whatever the sample data budget leaves.
def recipes():
    return [
        dict(name="bells", base=72, volume=64,
             make=lambda s: partials_one_shot(72, s, [(1.0, 1.0, 0.55), (2.0, 0.12, 0.3), (2.76, 0.45, 0.22),
                                                     (5.40, 0.22, 0.09)], seed=11),
             seconds=1.0),
        dict(name="music box", base=72, volume=64,
             make=lambda s: partials_one_shot(72, s, [(1.0, 1.0, 0.6), (2.0, 0.22, 0.25), (3.0, 0.1, 0.15),
                                                     (4.0, 0.12, 0.08), (6.8, 0.05, 0.03)], seed=12),
             seconds=0.8),
        dict(name="harp pluck", base=60, volume=58,
             make=lambda s: harmonic_pluck(60, s, 14, 1.1, 0.6, seed=13), seconds=0.9),
        dict(name="marimba", base=72, volume=64,
             make=lambda s: partials_one_shot(72, s, [(1.0, 1.0, 0.28), (3.9, 0.25, 0.06), (9.2, 0.08, 0.02)],
                                              attack_s=0.003, release_s=0.06, seed=14),
             seconds=0.5),
        dict(name="round bass", base=36, volume=57,
             make=lambda s: harmonic_pluck(36, s, 12, 1.25, 1.1, position=0.3, seed=15), seconds=1.3),
        dict(name="soft flute", base=72, volume=58, vibrato=0x42,
             looped=lambda: looped_tone(72, [1.0, 0.22, 0.07, 0.03], 0.07, 200, 640, breath=0.15, seed=16)),
        dict(name="pad major", base=60, volume=40,
             looped=lambda: chord_pad(60, [0, 4, 7, 12], 0.16, 4096, seed=17)),
        dict(name="pad minor", base=60, volume=40,
             looped=lambda: chord_pad(60, [0, 3, 7, 12], 0.16, 4096, seed=18)),
        dict(name="kick", note="C-2", volume=64, make=lambda s: kick(s), seconds=0.26),
        dict(name="snare", note="C-3", volume=52, make=lambda s: snare(s), seconds=0.2),
        dict(name="hat", note="C-3", volume=42, make=lambda s: hat(s), seconds=0.06),
        dict(name="sleigh bells", note="C-3", volume=46, make=lambda s: sleigh(s), seconds=0.28),
        dict(name="chime", base=72, volume=58, fill=True,
             make=lambda s: partials_one_shot(72, s, [(1.0, 1.0, 1.1), (2.0, 0.35, 0.7), (3.0, 0.25, 0.45),
                                                     (4.2, 0.18, 0.25), (5.4, 0.1, 0.15)],
                                              release_s=0.2, seed=19)),
    ]


def quantise(samples, peak=0.96):
    """Scale to `peak` of full range and round to signed 8-bit values."""
    top = max(1e-9, max(abs(s) for s in samples))
    scale = peak * 127.0 / top
    return [max(-128, min(127, int(round(s * scale)))) for s in samples]
