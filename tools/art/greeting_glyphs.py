"""The glyphs of the greeting font strip: the card's 48, then the letters,
signs and pictures that personal greetings use, in strip order.

Shared by greeting_font.py (which draws the strip) and greeting_tables.py
(which writes the C++ tables). The characters are listed here once; their
case pairs, decompositions and names come from Python's unicodedata in
greeting_tables.py."""

# The card's own strip, in its order (its 0x92 apostrophe drawn as U+2019).
CARD = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!\"&()-\u2019:,./?"

# Capitals of the Latin-script languages of the European Union and of
# Norwegian, Icelandic, Faroese, Turkish, Albanian, Catalan, Basque, Galician,
# Welsh and Esperanto that the card's strip lacks.
LATIN = ("ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖØÙÚÛÜÝÞ"
         "ẞŒŸ"
         "ĀĂĄĆĈĊČĎĒĖĘĚĜĞĠĢĤĦĪĮİĴĶĹĻĽŁŃŅŇŐŔŘŚŜŞŠŢŤŪŬŮŰŲŴŶŹŻŽ"
         "ȘȚ"
         "ẀẂẄỲ")

# Greek capitals that look like no Latin capital.
GREEK = "ΓΔΘΛΞΠΣΦΨΩ"

# Cyrillic capitals of Russian, Ukrainian, Belarusian, Bulgarian, Serbian and
# Macedonian that look like no Latin or Greek capital.
CYRILLIC = "БДЖЗИЙЛУЦЧШЩЪЫЬЭЮЯЄҐЎЂЉЊЋЏЃЌЍ"

# Punctuation and signs, then the small pictures.
SIGNS = ";¡¿«»„“”‚–—…€£$%+=*#@~·"
PICTURES = "♥★❄☃♪"

NEW = LATIN + GREEK + CYRILLIC + SIGNS + PICTURES

# Look-alikes that draw with another character's glyph on purpose: the same
# capital in another script, and the typographic apostrophes.
SHARED = {
    "Đ": "Ð",
    "Α": "A", "Β": "B", "Ε": "E", "Ζ": "Z", "Η": "H", "Ι": "I", "Κ": "K", "Μ": "M",
    "Ν": "N", "Ο": "O", "Ρ": "P", "Τ": "T", "Υ": "Y", "Χ": "X", "Ϊ": "Ï", "Ϋ": "Ÿ",
    "А": "A", "В": "B", "Е": "E", "К": "K", "М": "M", "Н": "H", "О": "O", "Р": "P",
    "С": "C", "Т": "T", "Х": "X", "Ѕ": "S", "І": "I", "Ј": "J", "Ё": "Ë", "Ї": "Ï",
    "Ѐ": "È", "Г": "Γ", "П": "Π", "Ф": "Φ",
    "\u2018": "\u2019", "\u02BC": "\u2019",
}

assert len(set(CARD + NEW)) == len(CARD + NEW), "a glyph listed twice"
assert all(v in CARD + NEW for v in SHARED.values())
assert not set(SHARED) & set(CARD + NEW)
