#!/usr/bin/env python3
"""Reference check of quire-stamp's unsubscribe links (Python 3, standard library only).

A link has the layout

    BASE?list=LIST&email=ADDRESS&sig=SIG

where LIST and ADDRESS are percent-encoded UTF-8 text and SIG is 32 lower-case
hexadecimal digits: the first 16 bytes of HMAC-SHA256, keyed with the shared
secret, over  fold(LIST) + "|" + fold(ADDRESS),  where fold turns only the
ASCII capitals A-Z into small letters. See docs/gateway.md.

Use as a library:

    from verify import verify, signed_values
    if verify(secret, url): ...
    pair = signed_values(secret, url)   # (list, email) or None
    pair = signed_values([new_secret, old_secret], url)   # while rotating

or from the command line (for trying links by hand, not for production: a
command line is visible to other users of the machine):

    python3 verify.py --secret SECRET [--secret SECRET]... URL

which prints "valid" and exits 0 for a genuine link, and prints "invalid" and
exits 1 for any other. Wrong arguments print a usage line to standard error
and exit 2.

What this check accepts, and why:
- The query is everything after the first "?". A link holding a "#" is
  refused: the program never writes one.
- The query must be exactly three parameters named list, email and sig, each
  once, in any order. A repeated, missing, empty or extra parameter makes the
  link invalid, so that this check and whatever code later reads the request
  can never pick different values.
- Values are percent-decoded: "%" must be followed by two hexadecimal digits
  (either case); "+" is a plain plus sign, never a space (the program writes
  a space as %20 and a plus sign as %2B). The decoded list and email must be
  valid UTF-8; sig must be exactly 32 characters from 0-9 and a-f.
- An empty secret accepts nothing: anybody can sign with an empty key.
- Several secrets (while the secret is being changed): a link is genuine when
  it verifies with any of them. Each is compared in constant time, and all
  are tried, so the time taken does not tell which one matched.
"""

from __future__ import annotations

import hashlib
import hmac
import os
import sys
from typing import List, Optional, Sequence, Tuple, Union

__all__ = ["signature", "parse_link", "signed_values", "verify", "main"]

BytesOrText = Union[str, bytes, bytearray]
# One secret, or a list or tuple of them.
Secrets = Union[BytesOrText, Sequence[BytesOrText]]

_PARAMS = (b"list", b"email", b"sig")
_HEX_DIGITS = frozenset(b"0123456789abcdefABCDEF")
_SIG_DIGITS = frozenset(b"0123456789abcdef")
_SIG_LENGTH = 32
# ASCII folding: only 'A'-'Z' change. Unicode lower-casing (str.lower) would
# also change letters such as "É" or the Kelvin sign, which the program keeps.
_FOLD = bytes.maketrans(b"ABCDEFGHIJKLMNOPQRSTUVWXYZ", b"abcdefghijklmnopqrstuvwxyz")


def _to_bytes(value: BytesOrText) -> Optional[bytes]:
    if isinstance(value, (bytes, bytearray)):
        return bytes(value)
    try:
        return value.encode("utf-8")
    except UnicodeEncodeError:  # a lone surrogate: no UTF-8 text at all
        return None


def signature(secret: BytesOrText, list_id: BytesOrText, email: BytesOrText) -> str:
    """The 32-digit signature that the program writes for this pair.

    Texts are taken as their UTF-8 bytes. Pass the decoded values exactly as
    the link carries them; this function folds its own copies.
    """
    key, lst, addr = (_to_bytes(v) for v in (secret, list_id, email))
    if key is None or lst is None or addr is None:
        raise ValueError("secret, list and email must be UTF-8 text or bytes")
    mac = hmac.new(key, lst.translate(_FOLD) + b"|" + addr.translate(_FOLD), hashlib.sha256)
    return mac.digest()[:16].hex()


def _percent_decode(raw: bytes) -> Optional[bytes]:
    out = bytearray()
    i = 0
    while i < len(raw):
        byte = raw[i]
        if byte == 0x25:  # "%"
            pair = raw[i + 1 : i + 3]
            if len(pair) != 2 or not all(c in _HEX_DIGITS for c in pair):
                return None
            out.append(int(pair, 16))
            i += 3
        else:
            out.append(byte)  # "+" included: it is a plus sign, not a space
            i += 1
    return bytes(out)


def parse_link(url: BytesOrText) -> Optional[Tuple[str, str, str]]:
    """The decoded (list, email, sig) of a link, or None when it is malformed.

    This checks only the form, not the signature: never act on its result
    without signed_values() or verify().
    """
    raw = _to_bytes(url)
    if raw is None or b"#" in raw:
        return None
    _, question, query = raw.partition(b"?")
    if not question:
        return None
    values: dict = {}
    for piece in query.split(b"&"):
        name, equals, value = piece.partition(b"=")
        if not equals or name not in _PARAMS or name in values:
            return None
        decoded = _percent_decode(value)
        if decoded is None:
            return None
        values[name] = decoded
    if len(values) != len(_PARAMS):
        return None
    sig = values[b"sig"]
    if len(sig) != _SIG_LENGTH or not all(c in _SIG_DIGITS for c in sig):
        return None
    try:
        return (values[b"list"].decode("utf-8"), values[b"email"].decode("utf-8"), sig.decode("ascii"))
    except UnicodeDecodeError:
        return None


def _keys(secret: Secrets) -> List[bytes]:
    """The usable keys among one secret or a list or tuple of them.

    An empty secret, or text that has no UTF-8 form, is no key at all.
    """
    many = secret if isinstance(secret, (list, tuple)) else [secret]
    keys = (_to_bytes(one) for one in many)
    return [key for key in keys if key]


def signed_values(secret: Secrets, url: BytesOrText) -> Optional[Tuple[str, str]]:
    """The (list, email) of a genuine link, as the link carries them; else None.

    secret is one secret or a list or tuple of them; the link is genuine when
    it verifies with any. Act on the values returned only, never on a list
    or address taken from anywhere else in the request.
    """
    keys = _keys(secret)
    parsed = parse_link(url)
    if not keys or parsed is None:
        return None
    list_id, email, sig = parsed
    genuine = False
    for key in keys:  # every key, without stopping at a match
        want = signature(key, list_id, email)
        genuine |= hmac.compare_digest(want.encode("ascii"), sig.encode("ascii"))
    return (list_id, email) if genuine else None


def verify(secret: Secrets, url: BytesOrText) -> bool:
    """True when url is a well-formed link whose sig matches its list and email
    with the secret, or with any of the secrets of a list or tuple."""
    return signed_values(secret, url) is not None


def main(argv: Optional[list] = None) -> int:
    args = sys.argv[1:] if argv is None else list(argv)
    # --secret SECRET, once or more, then the link: an odd count of at least 3.
    flags, secrets = args[0:-1:2], args[1:-1:2]
    if len(args) < 3 or len(args) % 2 == 0 or any(flag != "--secret" for flag in flags):
        print("usage: verify.py --secret SECRET [--secret SECRET]... URL", file=sys.stderr)
        return 2
    # os.fsencode gives back the bytes the command line held, even non-UTF-8 ones.
    ok = verify([os.fsencode(one) for one in secrets], os.fsencode(args[-1]))
    print("valid" if ok else "invalid")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
