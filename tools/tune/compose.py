#!/usr/bin/env python3
"""Builds the card's music module from a score and the instrument recipes.

    python3 tools/tune/compose.py [score.txt] [out.mod]

The score (tools/tune/score.txt) is a list of sections. Each gives its metre,
key and chords and, per channel, either the notes as written or a style that
derives the part from the chords (a pad, a broken chord, a harmony line under
or over the melody, a bass figure). The whole song is laid out row by row on
four channels (lead, harmony, bass, drums), cut into 64-row patterns, equal
patterns are stored once, and the result is written as a four-channel
ProTracker "M.K." module with exactly the file size the card expects.
Python 3 standard library only.
"""

import math
import os
import re
import struct
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import instruments  # noqa: E402

ROWS_PER_BEAT = 4
ROWS_PER_PATTERN = 64
CHANNELS = 4
LEAD, HARM, BASS, DRUMS = range(CHANNELS)
SAMPLE_SLOTS = 31
ORDER_COUNT = 32
PATTERN_COUNT = 31
MODULE_BYTES = 105168
SAMPLE_DATA_BYTES = MODULE_BYTES - 1084 - PATTERN_COUNT * 1024

# ProTracker periods for finetune 0, C-1 .. B-3 (index 0 .. 35).
PERIODS = [856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
           428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
           214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113]
NOTE_NAMES = ["C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"]
LETTERS = {"c": 0, "d": 2, "e": 4, "f": 5, "g": 7, "a": 9, "b": 11}
QUALITIES = {"": (0, 4, 7), "m": (0, 3, 7), "7": (0, 4, 7, 10), "m7": (0, 3, 7, 10),
             "maj7": (0, 4, 7, 11), "dim": (0, 3, 6), "sus4": (0, 5, 7)}


class ScoreError(Exception):
    pass


# ---- parsing -----------------------------------------------------------------

def expand_repeats(text):
    """[ ... ]xN repeats the bracketed tokens N times (innermost first)."""
    pattern = re.compile(r"\[([^\[\]]*)\]x(\d+)")
    while True:
        new = pattern.sub(lambda m: " ".join([m.group(1)] * int(m.group(2))), text)
        if new == text:
            return text
        text = new


def parse_pitch(token, transpose):
    absolute = token.startswith("=")
    if absolute:
        token = token[1:]
    m = re.fullmatch(r"([a-g])(#|b)?(\d)", token)
    if not m:
        raise ScoreError("bad note %r" % token)
    note = 12 * (int(m.group(3)) + 1) + LETTERS[m.group(1)]
    note += {"#": 1, "b": -1, None: 0}[m.group(2)]
    return note if absolute else note + transpose


def parse_chord(token, transpose):
    if token == "x":
        return None
    m = re.fullmatch(r"([A-G])(#|b)?(maj7|m7|m|7|dim|sus4)?", token)
    if not m:
        raise ScoreError("bad chord %r" % token)
    root = LETTERS[m.group(1).lower()] + {"#": 1, "b": -1, None: 0}[m.group(2)]
    quality = m.group(3) or ""
    return ((root + transpose) % 12, quality)


def instrument_name(word):
    """Instruments are named with spaces; the score writes them with underscores."""
    return word.replace("_", " ")


def split_duration(token, current):
    if ":" in token:
        body, dur = token.split(":", 1)
        return body, int(dur)
    return token, current


class Section:
    def __init__(self, name, options):
        self.name = name
        self.meter = int(options.get("meter", 4))
        self.key = int(options.get("key", 0))
        self.tempo = int(options["tempo"]) if "tempo" in options else None
        self.parts = {}

    @property
    def bar_rows(self):
        return self.meter * ROWS_PER_BEAT


def parse_options(words):
    options = {}
    positional = []
    for w in words:
        if "=" in w:
            k, v = w.split("=", 1)
            options[k] = v
        else:
            positional.append(w)
    return positional, options


def read_score(path):
    header = {"drums": {}}
    sections = []
    section = None
    part = None
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, start=1):
            line = re.sub(r"(^|\s)#(\s.*|$)", "", raw.rstrip("\n")).rstrip()
            if not line.strip():
                continue
            words = line.split()
            try:
                if section is None:
                    if words[0] == "section":
                        _, options = parse_options(words[2:])
                        section = Section(words[1], options)
                    elif words[0] == "title":
                        header["title"] = line.split(None, 1)[1]
                    elif words[0] == "names":
                        header.setdefault("names", []).append(line[len("names"):].strip())
                    elif words[0] == "tempo":
                        header["tempo"] = int(words[1])
                    elif words[0] == "drum":
                        header["drums"][words[1]] = (instrument_name(words[2]), int(words[3]))
                    else:
                        raise ScoreError("unknown directive %r" % words[0])
                    continue
                if words[0] == "end":
                    sections.append(section)
                    section = None
                    part = None
                    continue
                key = words[0].rstrip(":")
                if key in ("chords", "lead", "harm", "bass", "drums") and (":" in line):
                    head, tokens = line.split(":", 1)
                    positional, options = parse_options(head.split()[1:])
                    part = dict(kind=key, args=positional, options=options, text=tokens, line=number)
                    section.parts[key] = part
                elif part is not None:
                    part["text"] += " " + line
                else:
                    raise ScoreError("text outside a part")
            except ScoreError as e:
                raise ScoreError("%s:%d: %s" % (path, number, e))
    if section is not None:
        raise ScoreError("%s: section %s has no end" % (path, section.name))
    return header, sections


# ---- events ------------------------------------------------------------------
# An event: (row, kind, data) where kind is "note" (midi, instrument, volume),
# "cut" (fade out whatever sounds) or "fx" (effect, param) for the channel.

def bar_check(section, pos, where):
    if pos % section.bar_rows:
        raise ScoreError("%s %s: bar line at row %d is not on a bar" % (section.name, where, pos))


def parse_notes(section, part, default_instr):
    """Notes as written: pitch:rows, r (rest), - (hold), @instr, vN, | bar check."""
    events = []
    pos = 0
    dur = 4
    instr = instrument_name(part["args"][0]) if part["args"] else default_instr
    volume = int(part["options"]["vol"]) if "vol" in part["options"] else None
    for token in expand_repeats(part["text"]).split():
        if token == "|":
            bar_check(section, pos, part["kind"])
            continue
        if token.startswith("@"):
            instr = instrument_name(token[1:])
            continue
        if re.fullmatch(r"v\d+", token):
            volume = int(token[1:])
            continue
        body, dur = split_duration(token, dur)
        if body == "r":
            events.append((pos, "cut", None))
        elif body == "-":
            pass
        else:
            events.append((pos, "note", (parse_pitch(body, section.key), instr, volume, dur)))
        pos += dur
    return events, pos


def parse_chords(section):
    part = section.parts.get("chords")
    if part is None:
        raise ScoreError("section %s has no chords" % section.name)
    chords = []   # (row, chord or None, rows)
    pos = 0
    dur = section.bar_rows
    for token in expand_repeats(part["text"]).split():
        if token == "|":
            bar_check(section, pos, "chords")
            continue
        body, dur = split_duration(token, dur)
        chords.append((pos, parse_chord(body, section.key), dur))
        pos += dur
    return chords, pos


def chord_at(chords, row):
    for start, chord, rows in chords:
        if start <= row < start + rows:
            return chord
    return chords[-1][1]


def chord_tones(chord):
    root, quality = chord
    return [(root + i) % 12 for i in QUALITIES[quality]]


def place(pitch_class, low):
    """The pitch of `pitch_class` at or above MIDI note `low`, within an octave."""
    return low + (pitch_class - low) % 12


def voice_under(melody, chord, gap, low):
    """Highest chord tone at least `gap` semitones under the melody note."""
    best = None
    for pc in chord_tones(chord):
        p = place(pc, low)
        while p + 12 <= melody - gap:
            p += 12
        if p <= melody - gap and (best is None or p > best):
            best = p
    return best if best is not None else melody - 12


def voice_over(melody, chord, gap):
    best = None
    for pc in chord_tones(chord):
        p = place(pc, melody + gap)
        if best is None or p < best:
            best = p
    return best


def harmony_line(section, part, lead_events, chords, length):
    """A second voice on the melody's rhythm: chord tones under (or over) it."""
    instr = instrument_name(part["args"][0])
    opts = part["options"]
    volume = int(opts["vol"]) if "vol" in opts else None
    over = opts.get("style") == "over"
    low = parse_pitch(opts.get("low", "g3"), 0)
    events = []
    for row, kind, data in lead_events:
        if kind == "note":
            chord = chord_at(chords, row)
            if chord is None:
                continue
            melody = data[0]
            pitch = voice_over(melody, chord, 3) if over else voice_under(melody, chord, 3, low)
            events.append((row, "note", (pitch, instr, volume, data[3])))
        elif kind == "cut":
            events.append((row, kind, data))
    return events


DEGREES = {"1": 0, "3": 1, "5": 2, "7": 3, "8": 4, "0": 5}


def degree_pitch(chord, degree, root_pitch):
    tones = QUALITIES[chord[1]]
    if degree == "1":
        return root_pitch
    if degree == "3":
        return root_pitch + tones[1]
    if degree == "5":
        return root_pitch + tones[2]
    if degree == "7":
        return root_pitch + (tones[3] if len(tones) > 3 else 12)
    if degree == "8":
        return root_pitch + 12
    if degree == "0":
        return root_pitch + 12 + tones[1]
    raise ScoreError("bad degree %r" % degree)


def figure(section, part, chords, length, is_bass):
    """A repeating figure over the chords, one character per `step` rows.

    Harmony: 1 3 5 7 8 0 (root, third, fifth, seventh, octave, tenth).
    Bass: R 3 5 8 and A (a half step next to the next chord's root).
    '.' plays nothing. A chord change on a played step plays the root.
    """
    instr = instrument_name(part["args"][0])
    opts = part["options"]
    step = int(opts.get("step", 2))
    volume = int(opts["vol"]) if "vol" in opts else None
    low = parse_pitch(opts.get("low", "c2" if is_bass else "c4"), 0)
    pattern = opts["pattern"]
    bar_steps = section.bar_rows // step
    if len(pattern) != bar_steps:
        raise ScoreError("%s %s: pattern %r is not %d steps" % (section.name, part["kind"], pattern, bar_steps))
    events = []
    previous = None
    starts = {start for start, _, _ in chords}
    for row in range(0, length, step):
        c = pattern[(row // step) % bar_steps]
        if c == ".":
            continue
        chord = chord_at(chords, row)
        if chord is None:
            events.append((row, "cut", None))
            previous = None
            continue
        root = place(chord[0], low)
        if row in starts and row > 0 and c != "A":
            c = "R" if is_bass else "1"
        if c == "A":
            nxt = chord_at(chords, row + step) or chord
            target = place(nxt[0], low)
            pitch = target - 1 if previous is None or previous <= target else target + 1
        elif c == "R":
            pitch = root
        else:
            pitch = degree_pitch(chord, c, root)
        events.append((row, "note", (pitch, instr, volume, step)))
        previous = pitch
    return events


def pad_part(section, part, chords):
    """The chord pads: the major or minor pad on each new chord's root."""
    opts = part["options"]
    volume = int(opts["vol"]) if "vol" in opts else None
    low = parse_pitch(opts.get("low", "f3"), 0)
    events = []
    last = ()
    for start, chord, rows in chords:
        if chord is None:
            events.append((start, "cut", None))
            last = None
            continue
        minor = chord[1] in ("m", "m7", "dim")
        if (chord[0], minor) == last and opts.get("retrig") != "bar":
            continue
        instr = "pad minor" if minor else "pad major"
        events.append((start, "note", (place(chord[0], low), instr, volume, rows)))
        last = (chord[0], minor)
    return events


def drum_part(section, part, kit):
    events = []
    pos = 0
    for token in expand_repeats(part["text"]).split():
        if token == "|":
            bar_check(section, pos, "drums")
            continue
        for c in token:
            if c != ".":
                if c not in kit:
                    raise ScoreError("%s: unknown drum %r" % (section.name, c))
                instr, volume = kit[c]
                events.append((pos, "note", (None, instr, volume, 1)))
            pos += 1
    return events, pos


def section_events(section, kit):
    chords, length = parse_chords(section)
    channels = [[] for _ in range(CHANNELS)]
    lead_events = []
    if "lead" in section.parts:
        lead_events, n = parse_notes(section, section.parts["lead"], None)
        if n != length:
            raise ScoreError("%s: lead is %d rows, chords %d" % (section.name, n, length))
    channels[LEAD] = lead_events
    for kind, channel in (("harm", HARM), ("bass", BASS)):
        part = section.parts.get(kind)
        if part is None:
            continue
        style = part["options"].get("style", "notes")
        if style == "notes":
            events, n = parse_notes(section, part, None)
            if n != length:
                raise ScoreError("%s: %s is %d rows, chords %d" % (section.name, kind, n, length))
        elif style in ("under", "over"):
            events = harmony_line(section, part, lead_events, chords, length)
        elif style == "figure":
            events = figure(section, part, chords, length, kind == "bass")
        elif style == "pad":
            events = pad_part(section, part, chords)
        else:
            raise ScoreError("%s: unknown style %r" % (section.name, style))
        channels[channel] = events
    if "drums" in section.parts:
        events, n = drum_part(section, section.parts["drums"], kit)
        if n != length:
            raise ScoreError("%s: drums are %d rows, chords %d" % (section.name, n, length))
        channels[DRUMS] = events
    return channels, length


# ---- layout ------------------------------------------------------------------

class Cell:
    __slots__ = ("sample", "period", "effect", "param")

    def __init__(self):
        self.sample = 0
        self.period = 0
        self.effect = 0
        self.param = 0

    def key(self):
        return (self.sample, self.period, self.effect, self.param)


def pt_index(note, info, where):
    if "note" in info:
        name = info["note"]
        return NOTE_NAMES.index(name[:2]) + 12 * (int(name[2]) - 1)
    index = note - info["base"] + 12
    if not 0 <= index < len(PERIODS):
        raise ScoreError("%s: note %d out of range for %s" % (where, note, info["name"]))
    return index


def lay_out(header, sections, samples):
    by_name = {s["name"]: (slot + 1, s) for slot, s in enumerate(samples)}
    kit = header["drums"]
    total = sum(parse_chords(s)[1] for s in sections)
    grid = [[Cell() for _ in range(CHANNELS)] for _ in range(total)]
    sounding = [None] * CHANNELS   # instrument info of the note each channel holds
    global_fx = {0: [(0xF, 6), (0xF, header.get("tempo", 125))]}
    at = 0
    for section in sections:
        channels, length = section_events(section, kit)
        if section.tempo is not None:
            global_fx.setdefault(at, []).append((0xF, section.tempo))
        for ch, events in enumerate(channels):
            for row, kind, data in sorted(events, key=lambda e: e[0]):
                cell = grid[at + row][ch]
                where = "%s row %d ch %d" % (section.name, row, ch + 1)
                if kind == "note":
                    pitch, instr, volume, dur = data
                    if instr not in by_name:
                        raise ScoreError("%s: unknown instrument %r" % (where, instr))
                    slot, info = by_name[instr]
                    cell.sample = slot
                    cell.period = PERIODS[pt_index(pitch, info, where)]
                    if volume is not None and volume != info["volume"]:
                        cell.effect, cell.param = 0xC, volume
                    sounding[ch] = info
                    vib = info.get("vibrato")
                    if vib and dur > 6:
                        for r in range(at + row + 4, min(at + row + dur, total)):
                            c = grid[r][ch]
                            if c.sample == 0 and c.effect == 0:
                                c.effect, c.param = 0x4, vib
                elif kind == "cut":
                    # Sustained samples fade in one row; struck ones ring on.
                    if sounding[ch] is not None and sounding[ch].get("looped"):
                        cell.effect, cell.param = 0xA, 0x0F
                    sounding[ch] = None
        at += length
    for row, effects in global_fx.items():
        for effect, param in effects:
            for ch in (BASS, DRUMS, HARM, LEAD):
                cell = grid[row][ch]
                if cell.effect in (0, 0x4):
                    cell.effect, cell.param = effect, param
                    break
            else:
                raise ScoreError("no free effect column for F%02X at row %d" % (param, row))
    return grid


# ---- samples -----------------------------------------------------------------

def build_samples():
    recipes = instruments.recipes()
    made = []
    used = 0
    for r in recipes:
        if "fill" in r:
            made.append(None)
            continue
        if "looped" in r:
            data, loop_start, loop_len, finetune = r["looped"]()
        else:
            data = r["make"](r["seconds"])
            loop_start, loop_len, finetune = 0, 0, 0
        q = instruments.quantise(data)
        if len(q) % 2:
            q.append(0)
        if not loop_len:
            q[0] = q[1] = 0
        made.append((q, loop_start, loop_len, finetune))
        used += len(q)
    left = SAMPLE_DATA_BYTES - used
    if left < 2000 or left % 2:
        raise ScoreError("sample budget: %d bytes left for the fill sample" % left)
    for i, r in enumerate(recipes):
        if made[i] is None:
            q = instruments.quantise(r["make"](left / instruments.PAL_RATE))
            q = (q + [0] * left)[:left]
            q[0] = q[1] = 0
            q[-1] = 0
            made[i] = (q, 0, 0, 0)
    return recipes, made


# ---- writing -----------------------------------------------------------------

def text_field(text, size):
    raw = text.encode("ascii")[:size]
    return raw + b"\0" * (size - len(raw))


def write_module(path, header, recipes, made, grid):
    patterns = []
    order = []
    index = {}
    for start in range(0, len(grid), ROWS_PER_PATTERN):
        rows = grid[start:start + ROWS_PER_PATTERN]
        key = tuple(c.key() for row in rows for c in row)
        if key not in index:
            index[key] = len(patterns)
            patterns.append(rows)
        order.append(index[key])
    if len(grid) != ORDER_COUNT * ROWS_PER_PATTERN:
        raise ScoreError("the song is %d rows, not %d" % (len(grid), ORDER_COUNT * ROWS_PER_PATTERN))
    if len(patterns) != PATTERN_COUNT:
        raise ScoreError("%d distinct patterns, not %d (order list %s)" % (len(patterns), PATTERN_COUNT, order))

    out = bytearray(text_field(header.get("title", ""), 20))
    names = [r["name"] for r in recipes] + header.get("names", [])
    for slot in range(SAMPLE_SLOTS):
        name = names[slot] if slot < len(names) else ""
        if slot < len(made):
            q, loop_start, loop_len, finetune = made[slot]
            volume = recipes[slot]["volume"]
            if loop_len:
                repeat = (loop_start // 2, loop_len // 2)
            else:
                repeat = (0, 1)
            out += text_field(name, 22)
            out += struct.pack(">HBBHH", len(q) // 2, finetune & 0x0F, volume, repeat[0], repeat[1])
        else:
            out += text_field(name, 22) + struct.pack(">HBBHH", 0, 0, 0, 0, 1)
    out += bytes([ORDER_COUNT, 0x7F])
    out += bytes(order) + bytes(128 - len(order))
    out += b"M.K."
    for rows in patterns:
        for row in rows:
            for c in row:
                out += bytes([(c.sample & 0xF0) | (c.period >> 8), c.period & 0xFF,
                              ((c.sample & 0x0F) << 4) | c.effect, c.param])
    for q, _, _, _ in made:
        out += bytes(v & 0xFF for v in q)
    if len(out) != MODULE_BYTES:
        raise ScoreError("module is %d bytes, not %d" % (len(out), MODULE_BYTES))
    with open(path, "wb") as f:
        f.write(out)
    return order


def describe(header, sections, recipes, made, order):
    rows = 0
    seconds = 0.0
    tempo = header.get("tempo", 125)
    for s in sections:
        length = parse_chords(s)[1]
        tempo = s.tempo or tempo
        seconds += length * 6 * 2.5 / tempo
        rows += length
        print("  %-12s %4d rows  meter %d  key %+d" % (s.name, length, s.meter, s.key))
    print("  %d rows, about %d:%02d; order list %s" % (rows, seconds // 60, seconds % 60, order))
    for r, (q, ls, ll, ft) in zip(recipes, made):
        print("  sample %-12s %6d bytes%s" % (r["name"], len(q), "  loop %d+%d ft %d" % (ls, ll, ft) if ll else ""))


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    score = argv[1] if len(argv) > 1 else os.path.join(here, "score.txt")
    target = argv[2] if len(argv) > 2 else os.path.join(here, "..", "..", "assets", "tune.mod")
    try:
        header, sections = read_score(score)
        recipes, made = build_samples()
        grid = lay_out(header, sections, recipes)
        order = write_module(target, header, recipes, made, grid)
    except ScoreError as e:
        print("compose: %s" % e, file=sys.stderr)
        return 1
    print("wrote %s" % os.path.normpath(target))
    describe(header, sections, recipes, made, order)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
