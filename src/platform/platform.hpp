// The operating system behind one interface: command line, program and
// current folder, process id, clocks, files, standard streams, the OS error
// text, TXT lookups through the system's DNS resolver, and the crypto:
// HMAC-SHA256, SHA-256, and the private keys that sign mail. posix.cpp and
// win32.cpp implement the system calls, dns_posix.cpp and dns_win32.cpp the
// lookups, crypto_posix.cpp (OpenSSL libcrypto) and crypto_win32.cpp (CNG)
// the crypto; portable.cpp and key_der.cpp hold the pure pieces
// (command-line splitting, UTF-16 conversion, path rules, PEM and DER of
// keys) so that both platforms' rules are tested anywhere.
//
// Failures: every call that touches the system returns a Result whose reason
// is the system's own description in the form "description (os error N)".
// Nothing here throws; nothing above this layer sees errno or GetLastError().
//
// Texts are UTF-8. On Windows every path is converted to UTF-16 at the
// boundary and only the wide ...W calls are used.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace platform {

// ---- Pure, portable (portable.cpp) ----

// The Microsoft C runtime's rules for splitting a command line into
// arguments. The first entry is the program path; an empty line gives just
// an empty program path. Works on UTF-8, since every character the rules
// care about is ASCII.
std::vector<std::string> split_command_line(std::string_view line);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);
// UTF-8 to UTF-16; an invalid byte sequence becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

enum class PathStyle { kPosix, kWindows };
// The style of the system the program runs on (set by posix.cpp / win32.cpp).
extern const PathStyle kNativePathStyle;

// Joins with the style's separator unless `folder` already ends with one (on
// Windows "/" counts as a separator too). An empty folder gives `name`.
std::string join_path(PathStyle style, std::string_view folder, std::string_view name);
// POSIX: begins with "/". Windows: a drive letter, ":" and a separator, or a
// network or device path ("\\server\share", "\\?\...", "//...").
bool is_absolute_path(PathStyle style, std::string_view path);
// The folder part of a path, or nothing when the path has no parent.
std::optional<std::string> parent_folder(PathStyle style, std::string_view path);

inline std::string join_path(std::string_view folder, std::string_view name) {
  return join_path(kNativePathStyle, folder, name);
}
inline bool is_absolute_path(std::string_view path) {
  return is_absolute_path(kNativePathStyle, path);
}

// "description (os error N)".
std::string os_error_text(std::string_view description, long long code);

// What the system says about a file or folder the program is about to trust
// (filled by posix.cpp and win32.cpp, judged here so that both systems'
// rules are tested anywhere).
struct FileFacts {
  bool link = false;          // a symbolic link (POSIX) or a reparse point (Windows)
  bool expected_kind = true;  // a regular file, or a folder when a folder was asked for
  bool folder = false;        // a folder was asked for
  std::uint64_t links = 1;    // names the file has (hard links)
  // POSIX only: the owner, the program's effective user and the permission
  // bits. Windows has none of these.
  std::optional<std::uint32_t> owner;
  std::uint32_t user = 0;
  std::uint32_t mode = 0;
};

// Why a log file may not be appended to, or nothing when it may: a link or
// reparse point (a planted link would point our lines at another file), not
// a regular file, more than one link, or on POSIX an owner other than the
// program's effective user. The texts: "a symbolic link", "a reparse point",
// "not a regular file", "has N links", "owned by user N, not by the
// program's user M".
std::optional<std::string> log_file_problem(PathStyle style, const FileFacts& facts);

// Why a configuration file, template or footer folder may not be trusted, or
// nothing when it may: a link or reparse point, not a regular file (not a
// folder), or on POSIX an owner that is neither root nor the program's
// effective user ("owned by user N, neither root nor the program's user"),
// or permission bits that let the group or others write ("writable by
// others (mode 0666)", "writable by group (mode 0664)").
std::optional<std::string> trusted_file_problem(PathStyle style, const FileFacts& facts);

// Why a private key file may not be used, or nothing when it may:
// trusted_file_problem's reasons, or on POSIX permission bits that let the
// group or others read it ("readable by group or others (mode 0640): chmod
// 600 it").
std::optional<std::string> key_file_problem(PathStyle style, const FileFacts& facts);

// ---- System (posix.cpp / win32.cpp) ----

// The whole command line as the process received it, split as the program's
// own rules say on Windows (argc/argv are used on POSIX only).
std::vector<std::string> command_line(int argc, char** argv);

// Full path of the running executable.
base::Result<std::string> executable_path();
// The process's current folder.
base::Result<std::string> current_folder();
std::uint64_t process_id();

// Wall-clock time in nanoseconds since 1970-01-01 UTC, at the finest
// resolution the system offers; 0 for a reading before 1970.
std::uint64_t now_ns();
// The resolution of now_ns(): 100 on Windows, 1 elsewhere.
std::uint64_t clock_step_ns();
// The local date and time of day as "%Y-%m-%d %H:%M:%S".
std::string local_time_stamp();

// Whether the path's attributes can be read at all.
bool path_exists(std::string_view path);
// What the path names (following symbolic links). kAbsent when the system
// says nothing is there (also when a folder on the way is missing or is a
// file); a failure when it cannot tell (no access, a malformed name).
enum class PathKind { kAbsent, kFile, kFolder, kOther };
base::Result<PathKind> path_kind(std::string_view path);
// Whether the last part of the path is itself a symbolic link (POSIX) or a
// reparse point (Windows), a dangling one included; it is not followed.
// False when nothing is there or the system cannot tell.
bool path_is_link(std::string_view path);
// POSIX: the permission bits of what the path names (07777). Windows has
// none: nothing. Nothing too when the path cannot be examined.
std::optional<std::uint32_t> permission_bits(std::string_view path);
// Whether the program can list the folder's entries: the system's reason
// when it cannot (a missing folder, no access, not a folder).
base::Status check_folder_listable(std::string_view path);
// Removes one file; a folder is a failure.
base::Status remove_file(std::string_view path);
// The reason read_file gives for a path that is neither a regular file nor
// a folder.
inline constexpr std::string_view kNotRegularFile = "not a regular file";
// Reads a whole regular file. Anything else is a failure before a byte is
// read: a folder with the system's error, a FIFO, device or socket with
// kNotRegularFile (a FIFO without waiting for a writer, so the call never
// hangs; a device such as /dev/zero or NUL is never read).
base::Result<std::string> read_file(std::string_view path);
// Reads a whole regular file that an administrator's settings name, refusing
// one that someone else could have planted or changed: the path's last part
// is never followed when it is a link, and what was opened is judged by
// trusted_file_problem before a byte is read; that reason is the failure.
// Other failures are read_file's. Reads at most `max_bytes` + 1 bytes, so a
// caller with a limit tells a file above it by the size it gets back.
base::Result<std::string> read_trusted_file(std::string_view path, std::size_t max_bytes);
// Whether a folder may be trusted to hold files the program reads: the path
// itself must not be a link (it is not followed), must be a folder, and must
// pass trusted_file_problem. Fails with that reason, or with the system's
// when the folder cannot be examined (a missing folder included).
base::Status check_trusted_folder(std::string_view path);
// Reads standard input to its end, in binary.
base::Result<std::string> read_stdin();
// Writes bytes to standard output, in binary; errors are ignored.
void write_stdout(std::string_view bytes);
// Writes bytes to standard error, in binary; errors are ignored.
void write_stderr(std::string_view bytes);
// Whether standard input is a terminal (a console on Windows), so that
// reading it would wait for a person to type. Pipes, files and the null
// device are not; neither is a missing standard input.
bool stdin_is_terminal();
// Creates the folder and every missing parent; an existing folder is fine,
// an existing file of that name is a failure. On POSIX the folders made here
// get mode 0700 whatever the umask: they hold private list mail.
base::Status create_folders(std::string_view path);

// An open file we write to. Owns its handle; closes it on destruction (the
// result of that close is lost, so callers that care call close()).
class File {
 public:
  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  // Creates or empties the file for writing. Other processes keep read,
  // write and delete access.
  static base::Result<File> create_truncate(std::string_view path);
  // Creates a file for writing that must not exist yet: nothing when any
  // entry of that name is there, a symbolic link (dangling or not) included,
  // which is never followed, so a planted link cannot point our bytes at
  // another file. On POSIX the file gets mode 0600 whatever the umask; on
  // Windows it inherits the folder's access rules. Other processes keep
  // read, write and delete access.
  static base::Result<std::optional<File>> create_new(std::string_view path);
  // Opens the log for appending, creating it when missing; every write lands
  // at the end of the file. Other processes may read, write, rename and
  // delete it. A link or reparse point in the last part of the path is never
  // followed, and an existing file is used only when log_file_problem finds
  // nothing wrong with it; otherwise that reason is the failure, so a
  // planted link or second name cannot point our lines at another file. On
  // POSIX a file it creates has mode 0600 whatever the umask; an existing
  // file keeps its mode. On Windows a new file takes its folder's ACL.
  static base::Result<File> open_append(std::string_view path);

  bool is_open() const;
  // Writes every byte, repeating interrupted and short writes. A write the
  // system accepts without taking a byte fails with "failed to write whole
  // buffer".
  base::Status write_all(std::string_view bytes);
  // Writes the pieces in order, with as few system calls as it can.
  base::Status write_all(std::span<const std::string_view> pieces);
  // One write call, for log lines that must not mix with another process's.
  base::Status write_once(std::string_view bytes);
  // Forces the contents to the disk (fsync / FlushFileBuffers).
  base::Status sync();
  base::Status close();

 private:
  // A file descriptor or a HANDLE, as the implementation keeps it; kNone when
  // closed.
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t handle_ = kNone;
};

enum class RenameOutcome { kRenamed, kTargetExists };
// Renames within one folder, never replacing an existing file: an existing
// target gives kTargetExists and leaves both files as they were. On Windows
// the move is written through to the disk before the call returns. On a
// POSIX file system that cannot rename without replacing, the file gets the
// new name as a hard link and loses the old one; when only that last step
// fails, the file has its new name all the same, so the rename counts as
// done and the old name stays behind as a second name of the same file.
base::Result<RenameOutcome> rename_no_replace(std::string_view from, std::string_view to);

// Forces a folder's entries (the renames into it) to the disk. A no-op where
// the system has no such call (Windows).
base::Status sync_folder(std::string_view path);

// Sets standard input and output to binary where the system distinguishes.
void set_binary_stdio();

// The reason hmac_sha256 gives when the system cannot compute the MAC.
inline constexpr std::string_view kHmacUnavailable =
    "HMAC-SHA256 failed in the system's crypto library";

// HMAC-SHA256 (RFC 2104, FIPS 180-4) over the pieces, in order, as one
// message. From the system's crypto library, never hand-written. Declines
// with kHmacUnavailable: code kOutOfMemory where the system says plainly
// that memory ran out (CNG), kUnavailable otherwise (the library lacks the
// algorithm, or libcrypto, which reports both alike, lacks memory). Safe to
// call from several threads at once.
base::Result<std::array<std::uint8_t, 32>> hmac_sha256(std::string_view key,
                                                       std::span<const std::string_view> pieces);

// What the system's resolver said about one TXT query.
enum class TxtStatus {
  kRecords,   // the name has TXT records: `records` holds them
  kNoData,    // the name exists but has no TXT record
  kNxDomain,  // the name does not exist
  kFailed,    // no answer: a server failure, a refusal, a timeout, no resolver
};
struct TxtAnswer {
  TxtStatus status = TxtStatus::kFailed;
  // Each TXT record of the answer, its character-strings joined without
  // separator (as DMARC and DKIM read them). Bytes as the server sent them.
  std::vector<std::string> records;
  // kFailed: what went wrong, for a DEBUG line ("timed out", "server
  // failure"...). Empty otherwise.
  std::string detail;
};

// Asks the system's resolver (res_nquery on POSIX, DnsQuery_W on Windows)
// for the TXT records of `name` (a domain name without trailing dot), never
// using a search list. Never blocks much past `budget`: on POSIX the
// resolver's retry timer is set from the whole seconds left (less than one
// second left gives kFailed "time budget spent" without asking); on Windows
// the query runs on a helper thread that is abandoned when the budget runs
// out (it ends on its own once Windows' own timeouts expire). Safe to call
// from several threads at once.
TxtAnswer query_txt(std::string_view name, std::chrono::milliseconds budget);

// ---- Key files (posix.cpp / win32.cpp) ----

// The largest key file read: a 4096-bit PEM key is about 3.3 KB.
inline constexpr long long kMaxKeyFileBytes = 64 * 1024;

// The names of the entries of a folder, "." and ".." left out, in no order.
base::Result<std::vector<std::string>> list_folder(std::string_view path);
// The bytes of a private key file, read through the same open file that was
// judged: the last part of the path is never followed when it is a link,
// and the file must pass key_file_problem; that reason is the failure, else
// the system's error or "too large for a key file" (above 64 KB). The folder
// that holds the keys is judged by check_trusted_folder. The caller wipes
// the bytes (wipe_secret) when it is done with them.
base::Result<std::string> read_private_key_file(std::string_view path);

// ---- SHA-256 and signing keys (crypto_posix.cpp / crypto_win32.cpp) ----

using Sha256Digest = std::array<std::uint8_t, 32>;

// The reason Sha256::finish gives when the system cannot hash.
inline constexpr std::string_view kSha256Unavailable =
    "SHA-256 failed in the system's crypto library";

// SHA-256 fed in pieces. A copy carries the state so far (OpenSSL
// EVP_MD_CTX_copy_ex, CNG BCryptDuplicateHash): the hash of bytes many
// messages share is computed once and continued per message. A copy throws
// std::bad_alloc when the system has no memory for it; any other failure of
// the system's library shows in finish(). One object is used by one thread
// at a time.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256& other);
  Sha256& operator=(const Sha256& other);
  Sha256(Sha256&& other) noexcept;
  Sha256& operator=(Sha256&& other) noexcept;

  void update(std::string_view bytes);
  // The digest of everything fed so far; the object is used up (a later
  // update or finish declines). Declines with kSha256Unavailable: code
  // kOutOfMemory when this object is a copy that could not get the memory
  // for its state (a copy never throws), kUnavailable otherwise.
  [[nodiscard]] base::Result<Sha256Digest> finish();

 private:
  void* state_ = nullptr;  // EVP_MD_CTX* or a CNG hash handle; null: failed
  bool out_of_memory_ = false;
};

enum class KeyAlgorithm { kRsa, kEd25519 };

// Whether this platform's crypto signs with Ed25519 keys (OpenSSL does, CNG
// does not).
extern const bool kSignsEd25519;

// A private key the system's crypto holds, ready to sign. Owns the system's
// key object; the key's bytes never leave it, and no text about it (a log
// line, a reason) ever carries them. Movable, not copyable. Signing with one
// key from several threads at once is safe (CNG, which documents no thread
// safety for key objects, takes the calls in turn).
class PrivateKey {
 public:
  PrivateKey() = default;
  ~PrivateKey();
  PrivateKey(const PrivateKey&) = delete;
  PrivateKey& operator=(const PrivateKey&) = delete;
  PrivateKey(PrivateKey&& other) noexcept;
  PrivateKey& operator=(PrivateKey&& other) noexcept;

  bool is_loaded() const { return handle_ != nullptr; }
  KeyAlgorithm algorithm() const { return algorithm_; }
  // The modulus length for RSA; 256 for Ed25519.
  unsigned bits() const { return bits_; }

  // Loads a PEM private key: PKCS#8 ("BEGIN PRIVATE KEY") or PKCS#1 ("BEGIN
  // RSA PRIVATE KEY"), RSA of kMinRsaBits to kMaxRsaBits, or Ed25519 where
  // kSignsEd25519. Declines with the reasons of decode_pem_private_key and
  // parse_rsa_private_key, a "too short"/"too long" text for an RSA key
  // outside the bounds, kEd25519Unsupported, or "the system's crypto library
  // refused the key".
  [[nodiscard]] static base::Result<PrivateKey> load_pem(std::string_view pem);

  // The public half as DKIM's key record carries it in p=: the DER of the
  // SubjectPublicKeyInfo for RSA, the raw 32 bytes for Ed25519.
  [[nodiscard]] base::Result<std::string> public_key_bytes() const;
  // The signature over a SHA-256 digest: RSASSA-PKCS1-v1_5 with SHA-256 for
  // RSA (the digest is the message's hash), Ed25519 over the 32 digest bytes
  // as its message (so a DKIM ed25519-sha256 signature). Declines with the
  // library's failure, code kOutOfMemory where the system says plainly that
  // memory ran out (CNG).
  [[nodiscard]] base::Result<std::string> sign_digest(const Sha256Digest& digest) const;
  // Whether `signature` is this key's signature of `digest`, checked with the
  // key's own public half. Declines with "the signature does not verify".
  [[nodiscard]] base::Status verify_digest(const Sha256Digest& digest,
                                           std::string_view signature) const;

 private:
  void* handle_ = nullptr;  // EVP_PKEY* or BCRYPT_KEY_HANDLE
  KeyAlgorithm algorithm_ = KeyAlgorithm::kRsa;
  unsigned bits_ = 0;
};

// ---- PEM and DER of keys (key_der.cpp, pure) ----

inline constexpr unsigned kMinRsaBits = 2048;  // what receivers accept
inline constexpr unsigned kMaxRsaBits = 4096;  // what a TXT record carries well
inline constexpr std::string_view kEd25519Unsupported =
    "an Ed25519 key, which this system's crypto cannot sign with";

// A private key's DER as its PEM file carries it.
struct PemPrivateKey {
  KeyAlgorithm algorithm = KeyAlgorithm::kRsa;
  // The whole DER: a PKCS#8 PrivateKeyInfo or a PKCS#1 RSAPrivateKey.
  std::string der;
  // For RSA the PKCS#1 RSAPrivateKey (inside the PKCS#8 wrapper or the whole
  // DER); for Ed25519 the 32-byte private key.
  std::string key;

  PemPrivateKey() = default;
  PemPrivateKey(const PemPrivateKey&) = delete;
  PemPrivateKey& operator=(const PemPrivateKey&) = delete;
  PemPrivateKey(PemPrivateKey&&) = default;
  PemPrivateKey& operator=(PemPrivateKey&&) = default;
  ~PemPrivateKey();
};

// The first private key of a PEM text. Declines, naming what it found:
// "protected by a passphrase", "a certificate, not a private key", "a public
// key, not a private key", "not an RSA or Ed25519 key" (an EC or DSA key),
// "not a PEM private key" (no BEGIN line at all: garbage), "malformed PEM"
// or "malformed DER" (a damaged key). No reason quotes the key's bytes.
[[nodiscard]] base::Result<PemPrivateKey> decode_pem_private_key(std::string_view text);

// The numbers of an RSA private key (big-endian, without leading zeros).
struct RsaPrivateNumbers {
  std::string n, e, d, p, q, dp, dq, qinv;
  RsaPrivateNumbers() = default;
  RsaPrivateNumbers(const RsaPrivateNumbers&) = delete;
  RsaPrivateNumbers& operator=(const RsaPrivateNumbers&) = delete;
  ~RsaPrivateNumbers();
};
// Parses a PKCS#1 RSAPrivateKey (two-prime). Declines with "malformed DER".
[[nodiscard]] base::Status parse_rsa_private_key(std::string_view der, RsaPrivateNumbers& out);
// The DER SubjectPublicKeyInfo of the RSA public key (n, e): big-endian
// unsigned numbers.
std::string rsa_public_key_info(std::string_view n, std::string_view e);
// Declines an RSA key of `bits` outside kMinRsaBits..kMaxRsaBits: "too short:
// an RSA key of N bits, at least 2048 are needed" or "too long: ...".
[[nodiscard]] base::Status check_rsa_bits(unsigned bits);
// Overwrites the bytes (so a key does not linger in freed memory), then
// empties the string.
void wipe_secret(std::string& bytes);

}  // namespace platform
