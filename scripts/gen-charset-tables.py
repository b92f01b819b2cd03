#!/usr/bin/env python3
"""Writes src/message/charset_tables.cpp: the charset names the footer step
recognises and the tables of the single-byte charsets it transcodes into.

Usage:
  scripts/gen-charset-tables.py           print the file to standard output
  scripts/gen-charset-tables.py --write   rewrite src/message/charset_tables.cpp
  scripts/gen-charset-tables.py --check   exit 1 when the committed file differs
                                          from what this script writes now

The data comes from Python's own codec set (the `codecs` module and the alias
table of the `encodings` package), so the program needs no conversion library
at run time and both platforms carry the same bytes. Before it writes
anything the script checks its output against Python: every name it lists
resolves, through codecs.lookup, to the codec it is filed under; the lookup
rule the C++ side applies agrees with codecs.lookup on many spellings of
every name; and encoding a sample of code points through the tables gives
what Python's encoder gives. A disagreement stops the script with a message
and exit status 1, and nothing is written.

The alias table of `encodings` changes rarely between Python releases; run
--check with the Python that wrote the committed file (3.11) when in doubt.
"""

import codecs
import encodings
import encodings.aliases
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
OUTPUT = ROOT / "src" / "message" / "charset_tables.cpp"

# The single-byte charsets a plain footer is transcoded into: the name the
# tables carry (the charset's preferred MIME name) and Python's codec module.
SINGLE_BYTE = (
    [("ISO-8859-1", "latin_1")]
    + [("ISO-8859-%d" % n, "iso8859_%d" % n) for n in range(2, 17) if n != 12]
    + [("windows-125%d" % n, "cp125%d" % n) for n in range(9)]
    + [("KOI8-R", "koi8_r"), ("KOI8-U", "koi8_u")]
)

# Codecs whose text takes UTF-8 bytes as they are (UTF-8 with or without the
# signature, and the ASCII it extends).
UTF8_COMPATIBLE = ["utf_8", "utf_8_sig", "ascii"]

# Codecs that are not ASCII-compatible: even an all-ASCII footer appended to
# their text reads as garbage, so their parts take no footer.
NO_FOOTER = ["utf_16", "utf_16_be", "utf_16_le", "utf_32", "utf_32_be", "utf_32_le", "utf_7"]

# Registered names (the character-set registry's names and "cs" aliases, and
# the UCS-2 / UCS-4 names mail still uses) that Python's alias table lacks.
# The no-footer ones matter most: guessed wrong, such a part would get ASCII
# bytes in the middle of 16- or 32-bit text.
EXTRA_NAMES = {
    "utf_8": ["csutf8"],
    "utf_16": ["csutf16", "ucs-2", "ucs2", "iso-10646-ucs-2", "csunicode", "unicode-1-1",
               "csunicode11", "unicode"],
    "utf_16_be": ["csutf16be", "utf16be", "ucs-2be", "unicodefffe"],
    "utf_16_le": ["csutf16le", "utf16le", "ucs-2le"],
    "utf_32": ["csutf32", "ucs-4", "ucs4", "iso-10646-ucs-4", "csucs4"],
    "utf_32_be": ["csutf32be", "utf32be", "ucs-4be"],
    "utf_32_le": ["csutf32le", "utf32le", "ucs-4le"],
    "utf_7": ["csutf7", "utf-7-imap", "csutf7imap", "csunicode11utf7"],
    "iso8859_13": ["csiso885913"],
    "iso8859_14": ["csiso885914"],
    "iso8859_15": ["csiso885915", "latin-9"],
    "iso8859_16": ["csiso885916"],
    "koi8_u": ["cskoi8u"],
}
EXTRA_NAMES.update({"cp125%d" % n: ["cswindows125%d" % n] for n in range(9)})


def fail(message):
    print("gen-charset-tables: " + message, file=sys.stderr)
    sys.exit(1)


def cpp_normalize(name):
    """The lookup key the C++ side makes of a charset name (charset.cpp):
    ASCII white space and one pair of enclosing quotes removed, ASCII letters
    lowered; each run of bytes other than letters, digits and "." becomes one
    "_" between the pieces it separates, and disappears at either end. None
    for a name with a character outside ASCII."""
    name = name.strip(" \t\n\v\f\r")
    if len(name) >= 2 and name[0] == '"' and name[-1] == '"':
        name = name[1:-1].strip(" \t\n\v\f\r")
    if any(ord(c) >= 0x80 for c in name):
        return None
    out = []
    gap = False
    for c in name.lower():
        if c.isalnum() or c == ".":
            if gap and out:
                out.append("_")
            out.append(c)
            gap = False
        else:
            gap = True
    return "".join(out)


def cpp_lookup(table, name):
    """The C++ lookup: the normalized name, then the same with every "." as
    "_" (as Python's encodings search does)."""
    key = cpp_normalize(name)
    if key is None:
        return None
    if key in table:
        return table[key]
    return table.get(key.replace(".", "_"))


def names_for(codec):
    """Every name Python resolves to `codec` through its alias table or its
    module name, as the C++ side spells lookup keys."""
    names = {codec}
    names.update(a for a, c in encodings.aliases.aliases.items() if c == codec)
    return names


def python_codec(name):
    try:
        return codecs.lookup(name).name
    except LookupError:
        return None


def build_names():
    """key -> (class, table index, codec module), for every recognised name."""
    groups = [(c, "kUtf8Compatible", 0) for c in UTF8_COMPATIBLE]
    groups += [(c, "kNoFooter", 0) for c in NO_FOOTER]
    groups += [(module, "kSingleByte", i) for i, (_, module) in enumerate(SINGLE_BYTE)]
    table = {}
    for codec, cls, index in groups:
        want = codecs.lookup(codec).name
        for name in sorted(names_for(codec)):
            if python_codec(name) != want:
                fail("%r does not resolve to %s in this Python" % (name, want))
            key = cpp_normalize(name)
            if key in table and table[key][2] != codec:
                fail("%r is listed under %s and %s" % (key, table[key][2], codec))
            table[key] = (cls, index, codec)
        for name in EXTRA_NAMES.get(codec, []):
            other = python_codec(name)
            if other is not None:
                fail("extra name %r is known to Python (as %s): drop it from EXTRA_NAMES"
                     % (name, other))
            key = cpp_normalize(name)
            if key in table:
                fail("extra name %r is listed twice" % name)
            table[key] = (cls, index, codec)
    return table


def check_lookup_rule(table):
    """The C++ rule must find, for many spellings of each name Python knows,
    the codec Python finds; and no name Python resolves elsewhere may land in
    the table."""
    spellings = set()
    for key in table:
        for variant in (key, key.upper(), key.replace("_", "-"), key.replace("_", " "),
                        key.replace(".", "_"), key.replace("_", "--").upper(),
                        " " + key.replace("_", "-") + " ", key.replace("_", ":"),
                        key.replace("_", "\t"), '"' + key + '"'):
            spellings.add(variant)
    for alias in encodings.aliases.aliases:
        spellings.add(alias)
        spellings.add(alias.replace("_", "-").upper())
    for name in sorted(spellings):
        python = python_codec(name)
        ours = cpp_lookup(table, name)
        if ours is None:
            if python is not None and any(python == codecs.lookup(c).name for c in
                                          {v[2] for v in table.values()}):
                fail("%r: Python finds %s, the C++ rule finds nothing" % (name, python))
            continue
        if python is None:
            if cpp_normalize(name) not in {cpp_normalize(n) for names in EXTRA_NAMES.values()
                                           for n in names}:
                fail("%r: the C++ rule finds %s, Python finds nothing" % (name, ours[2]))
            continue
        if python != codecs.lookup(ours[2]).name:
            fail("%r: Python finds %s, the C++ rule finds %s" % (name, python, ours[2]))


def build_tables():
    tables = []
    for label, module in SINGLE_BYTE:
        for b in range(0x80):
            if bytes([b]).decode(module) != chr(b):
                fail("%s does not keep byte %#04x as ASCII" % (label, b))
        high = []
        for b in range(0x80, 0x100):
            try:
                cp = ord(bytes([b]).decode(module))
            except UnicodeDecodeError:
                cp = 0  # the byte stands for nothing
            if cp > 0xFFFF or (0 < cp < 0x80):
                fail("%s byte %#04x decodes to U+%04X, outside what a table holds"
                     % (label, b, cp))
            high.append(cp)
        mapped = [cp for cp in high if cp]
        if len(mapped) != len(set(mapped)):
            fail("%s maps two bytes to one character" % label)
        tables.append((label, module, high))
    return tables


def encode_like_cpp(high, text):
    out = bytearray()
    for ch in text:
        cp = ord(ch)
        if cp < 0x80:
            out.append(cp)
        elif cp in high:
            out.append(0x80 + high.index(cp))
        else:
            out.append(ord("?"))
    return bytes(out)


def check_tables(tables):
    """Encoding through each table must give Python's bytes, with "?" for what
    the charset lacks, for every character any table holds and a spread of
    others (letters, punctuation, symbols, CJK, a non-BMP character)."""
    sample = set(range(0x80, 0x800))
    for _, _, high in tables:
        sample.update(cp for cp in high if cp)
    sample.update(range(0x2000, 0x2200))
    sample.update([0x20AC, 0x2116, 0x3042, 0x4E2D, 0xFEFF, 0xFFFD, 0x1F600])
    text = "".join(chr(cp) for cp in sorted(sample) if not 0xD800 <= cp <= 0xDFFF)
    for label, module, high in tables:
        if encode_like_cpp(high, text) != text.encode(module, errors="replace"):
            fail("%s: the table encodes differently from Python's %s codec" % (label, module))


def render(table, tables):
    lines = [
        "// The charset names the footer step recognises and the tables of the",
        "// single-byte charsets it transcodes into, taken from Python's codec set.",
        "// Written by scripts/gen-charset-tables.py; do not edit by hand: change the",
        "// script and run it with --write (its --check tells whether this file is",
        "// what it writes).",
        '#include "message/charset_tables.hpp"',
        "",
        "namespace message {",
        "",
        "namespace {",
        "",
        "// clang-format off",
        "",
        "// Sorted by name, for binary search. Names are lookup keys: lower case,",
        "// each run of other characters than letters, digits and \".\" as one \"_\".",
        "constexpr CharsetName kNames[] = {",
    ]
    for key in sorted(table):
        cls, index, codec = table[key]
        lines.append('    {"%s", CharsetClass::%s, %d},  // %s' % (key, cls, index, codec))
    lines += [
        "};",
        "",
        "// Bytes 0x80..0xFF of each charset as code points; 0 where the byte",
        "// stands for nothing. Bytes 0x00..0x7F are ASCII in every one.",
        "constexpr SingleByteTable kTables[] = {",
    ]
    for label, module, high in tables:
        lines.append('    {"%s", {  // %s' % (label, module))
        for row in range(0, 128, 8):
            lines.append("        " + " ".join("0x%04X," % cp for cp in high[row:row + 8]))
        lines.append("    }},")
    lines += [
        "};",
        "",
        "// clang-format on",
        "",
        "}  // namespace",
        "",
        "std::span<const CharsetName> charset_names() {",
        "  return kNames;",
        "}",
        "",
        "std::span<const SingleByteTable> single_byte_tables() {",
        "  return kTables;",
        "}",
        "",
        "}  // namespace message",
    ]
    return "\n".join(lines) + "\n"


def main(argv):
    if len(argv) > 1 or (argv and argv[0] not in ("--write", "--check")):
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    table = build_names()
    check_lookup_rule(table)
    tables = build_tables()
    check_tables(tables)
    text = render(table, tables)
    if not argv:
        sys.stdout.write(text)
    elif argv[0] == "--write":
        OUTPUT.write_text(text, encoding="utf-8", newline="\n")
    else:
        committed = OUTPUT.read_text(encoding="utf-8") if OUTPUT.exists() else ""
        if committed != text:
            print("%s is not what scripts/gen-charset-tables.py writes; run it with --write"
                  % OUTPUT.relative_to(ROOT), file=sys.stderr)
            return 1
        print("%s matches its generator" % OUTPUT.relative_to(ROOT))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
