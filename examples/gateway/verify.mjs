#!/usr/bin/env node
// Reference check of quire-stamp's unsubscribe links (Node.js 20, built-in
// modules only).
//
// A link has the layout
//
//     BASE?list=LIST&email=ADDRESS&sig=SIG
//
// where LIST and ADDRESS are percent-encoded UTF-8 text and SIG is 32
// lower-case hexadecimal digits: the first 16 bytes of HMAC-SHA256, keyed
// with the shared secret, over  fold(LIST) + "|" + fold(ADDRESS),  where fold
// turns only the ASCII capitals A-Z into small letters. See docs/gateway.md.
//
// Use as a module:
//
//     import { verify, signedValues } from "./verify.mjs";
//     if (verify(secret, url)) { ... }
//     const pair = signedValues(secret, url); // { list, email } or null
//     signedValues([newSecret, oldSecret], url); // while rotating
//
// or from the command line (for trying links by hand, not for production: a
// command line is visible to other users of the machine):
//
//     node verify.mjs --secret SECRET [--secret SECRET]... URL
//
// which prints "valid" and exits 0 for a genuine link, and prints "invalid"
// and exits 1 for any other. Wrong arguments print a usage line to standard
// error and exit 2.
//
// What this check accepts, and why:
// - The query is everything after the first "?". A link holding a "#" is
//   refused: the program never writes one.
// - The query must be exactly three parameters named list, email and sig,
//   each once, in any order. A repeated, missing, empty or extra parameter
//   makes the link invalid, so that this check and whatever code later reads
//   the request can never pick different values.
// - Values are percent-decoded: "%" must be followed by two hexadecimal
//   digits (either case); "+" is a plain plus sign, never a space (the program
//   writes a space as %20 and a plus sign as %2B). Do not use
//   URLSearchParams here: it turns "+" into a space. The decoded list and
//   email must be valid UTF-8; sig must be exactly 32 characters from 0-9
//   and a-f.
// - An empty secret accepts nothing: anybody can sign with an empty key.
// - Several secrets (while the secret is being changed): a link is genuine
//   when it verifies with any of them. Each is compared in constant time, and
//   all are tried, so the time taken does not tell which one matched.

import { createHmac, timingSafeEqual } from "node:crypto";
import { realpathSync } from "node:fs";
import { fileURLToPath } from "node:url";

const PARAMS = ["list", "email", "sig"];
const SIG_PATTERN = /^[0-9a-f]{32}$/;
// fatal: refuse bytes that are not UTF-8; ignoreBOM: keep a leading U+FEFF
// as part of the value instead of silently dropping it.
const UTF8 = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true });

function toBytes(value) {
  if (typeof value === "string") return Buffer.from(value, "utf8");
  if (value instanceof Uint8Array) return Buffer.from(value);
  throw new TypeError("expected a string, a Buffer or a Uint8Array");
}

// ASCII folding: only 'A'-'Z' change. String.prototype.toLowerCase would
// also change letters such as "É" or the Kelvin sign, which the program keeps.
function fold(bytes) {
  const out = Buffer.from(bytes);
  for (let i = 0; i < out.length; i++) {
    if (out[i] >= 0x41 && out[i] <= 0x5a) out[i] += 0x20;
  }
  return out;
}

/**
 * The 32-digit signature that the program writes for this pair. Strings are
 * taken as their UTF-8 bytes. Pass the decoded values exactly as the link
 * carries them; this function folds its own copies.
 */
export function signature(secret, list, email) {
  const mac = createHmac("sha256", toBytes(secret));
  mac.update(fold(toBytes(list)));
  mac.update(Buffer.from("|"));
  mac.update(fold(toBytes(email)));
  return mac.digest().subarray(0, 16).toString("hex");
}

function isHexDigit(byte) {
  return (byte >= 0x30 && byte <= 0x39) || (byte >= 0x41 && byte <= 0x46) || (byte >= 0x61 && byte <= 0x66);
}

function percentDecode(raw) {
  const out = [];
  for (let i = 0; i < raw.length; ) {
    const byte = raw[i];
    if (byte === 0x25) {
      // "%"
      if (i + 2 >= raw.length || !isHexDigit(raw[i + 1]) || !isHexDigit(raw[i + 2])) return null;
      out.push(parseInt(String.fromCharCode(raw[i + 1], raw[i + 2]), 16));
      i += 3;
    } else {
      out.push(byte); // "+" included: it is a plus sign, not a space
      i += 1;
    }
  }
  return Buffer.from(out);
}

function splitAt(bytes, separator) {
  const pieces = [];
  let start = 0;
  for (let i = 0; i <= bytes.length; i++) {
    if (i === bytes.length || bytes[i] === separator) {
      pieces.push(bytes.subarray(start, i));
      start = i + 1;
    }
  }
  return pieces;
}

/**
 * The decoded { list, email, sig } of a link, or null when it is malformed.
 * This checks only the form, not the signature: never act on its result
 * without signedValues() or verify().
 */
export function parseLink(url) {
  const raw = toBytes(url);
  if (raw.includes(0x23)) return null; // "#"
  const question = raw.indexOf(0x3f); // "?"
  if (question < 0) return null;
  const values = new Map();
  for (const piece of splitAt(raw.subarray(question + 1), 0x26)) {
    // "&"
    const equals = piece.indexOf(0x3d); // "="
    if (equals < 0) return null;
    const name = piece.subarray(0, equals).toString("latin1");
    if (!PARAMS.includes(name) || values.has(name)) return null;
    const decoded = percentDecode(piece.subarray(equals + 1));
    if (decoded === null) return null;
    values.set(name, decoded);
  }
  if (values.size !== PARAMS.length) return null;
  const sig = values.get("sig").toString("latin1");
  if (!SIG_PATTERN.test(sig)) return null;
  try {
    return { list: UTF8.decode(values.get("list")), email: UTF8.decode(values.get("email")), sig };
  } catch {
    return null;
  }
}

// The usable keys among one secret or an array of them: an empty secret is
// no key at all.
function keys(secret) {
  const many = Array.isArray(secret) ? secret : [secret];
  return many.map(toBytes).filter((key) => key.length > 0);
}

/**
 * The { list, email } of a genuine link, as the link carries them; else null.
 * secret is one secret or an array of them; the link is genuine when it
 * verifies with any. Act on the values returned only, never on a list or
 * address taken from anywhere else in the request.
 */
export function signedValues(secret, url) {
  const usable = keys(secret);
  const parsed = parseLink(url);
  if (usable.length === 0 || parsed === null) return null;
  const got = Buffer.from(parsed.sig, "latin1");
  let genuine = false;
  for (const key of usable) {
    // Every key, without stopping at a match. Both sides are 32 bytes here;
    // timingSafeEqual needs equal lengths.
    const want = Buffer.from(signature(key, parsed.list, parsed.email), "latin1");
    genuine = timingSafeEqual(want, got) || genuine;
  }
  return genuine ? { list: parsed.list, email: parsed.email } : null;
}

/**
 * True when url is a well-formed link whose sig matches its list and email
 * with the secret, or with any of the secrets of an array.
 */
export function verify(secret, url) {
  return signedValues(secret, url) !== null;
}

export function main(args) {
  // --secret SECRET, once or more, then the link: an odd count of at least 3.
  const flags = args.slice(0, -1).filter((_, i) => i % 2 === 0);
  const secrets = args.slice(0, -1).filter((_, i) => i % 2 === 1);
  if (args.length < 3 || args.length % 2 === 0 || flags.some((flag) => flag !== "--secret")) {
    process.stderr.write("usage: verify.mjs --secret SECRET [--secret SECRET]... URL\n");
    return 2;
  }
  const ok = verify(secrets, args[args.length - 1]);
  process.stdout.write(ok ? "valid\n" : "invalid\n");
  return ok ? 0 : 1;
}

function runAsProgram() {
  if (!process.argv[1]) return false;
  try {
    return realpathSync(process.argv[1]) === fileURLToPath(import.meta.url);
  } catch {
    return false;
  }
}

if (runAsProgram()) {
  process.exitCode = main(process.argv.slice(2));
}
