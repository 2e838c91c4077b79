/*
 * Maps the first bytes of a file to a MIME type by trying an ordered table of byte patterns and
 * then a few text checks. The table scan stops at the first hit, so position in the table decides
 * between overlapping patterns. A hit on the Office Open XML entry is refined by a search of the
 * archive's leading bytes, and input that hits no entry goes on to the script, HTML and XML
 * checks. Nothing is shared but constant tables, and the results view string literals, so they
 * stay valid after the input buffer is gone.
 */
#include "web/file_signature.h"

#include <array>

namespace vorlena::web {

namespace {

// One magic number: `pattern` must appear at `offset`, a "?" in it standing
// for any byte; a ZIP-based format also needs the ZIP local-header magic at 0.
struct Signature {
  // Counted from the start of the input. The ZIP-based entries use 30 because a ZIP local header
  // has 30 fixed bytes before the first entry's name, so they test the name of the first entry
  // only.
  std::size_t offset;
  // Needs the sv suffix in the table: many patterns hold zero bytes, and a view built from a plain
  // C string would end at the first one.
  std::string_view pattern;
  std::string_view mime;
  // Defaults to false so that ordinary table entries can leave it out.
  bool in_zip = false;
};

using namespace std::string_view_literals;

// Order matters where signatures overlap: the more specific come first
// (an ISO media file's brand before the generic container, OOXML and
// OpenDocument before plain ZIP).
constexpr std::array kSignatures = {
    // executables and libraries
    Signature{0, "MZ"sv, "application/vnd.microsoft.portable-executable"},
    Signature{0,
              "\x7F"
              "ELF"sv,
              "application/x-executable"},
    Signature{0, "\xCF\xFA\xED\xFE"sv, "application/x-mach-binary"},
    Signature{0, "\xCE\xFA\xED\xFE"sv, "application/x-mach-binary"},
    Signature{0, "\xCA\xFE\xBA\xBE"sv, "application/x-mach-binary"},
    Signature{0, "\0asm"sv, "application/wasm"},
    Signature{0, "dex\n"sv, "application/vnd.android.dex"},
    // images
    Signature{0, "\x89PNG\r\n\x1A\n"sv, "image/png"},
    Signature{0, "\xFF\xD8\xFF"sv, "image/jpeg"},
    Signature{0, "GIF87a"sv, "image/gif"},
    Signature{0, "GIF89a"sv, "image/gif"},
    Signature{0, "RIFF????WEBPVP"sv, "image/webp"},
    Signature{0, "BM????\0\0\0\0"sv, "image/bmp"},
    Signature{0, "\0\0\1\0"sv, "image/vnd.microsoft.icon"},
    Signature{0, "\0\0\2\0"sv, "image/vnd.microsoft.icon"},
    Signature{0, "II*\0"sv, "image/tiff"},
    Signature{0, "MM\0*"sv, "image/tiff"},
    Signature{4, "ftypavif"sv, "image/avif"},
    Signature{4, "ftypavis"sv, "image/avif"},
    Signature{4, "ftypheic"sv, "image/heic"},
    Signature{4, "ftypheix"sv, "image/heic"},
    Signature{4, "ftypmif1"sv, "image/heif"},
    Signature{0, "\xFF\x0A"sv, "image/jxl"},
    Signature{0, "\0\0\0\x0CJXL \r\n\x87\n"sv, "image/jxl"},
    Signature{0, "8BPS"sv, "image/vnd.adobe.photoshop"},
    Signature{0, "\0\0\0\x0CjP  \r\n\x87\n"sv, "image/jp2"},
    // audio (before video: "ftypM4A" is audio, "RIFF....WAVE" too)
    Signature{4, "ftypM4A "sv, "audio/mp4"},
    Signature{0, "RIFF????WAVE"sv, "audio/wav"},
    Signature{0, "RIFF????AVI "sv, "video/x-msvideo"},
    Signature{0, "FORM????AIFF"sv, "audio/aiff"},
    Signature{0, "ID3"sv, "audio/mpeg"},
    Signature{0, "fLaC"sv, "audio/flac"},
    Signature{0, "OggS\0"sv, "audio/ogg"},
    Signature{0, "MThd"sv, "audio/midi"},
    Signature{0, "#!AMR"sv, "audio/amr"},
    Signature{0, "\xFF\xF1"sv, "audio/aac"},
    Signature{0, "\xFF\xF9"sv, "audio/aac"},
    Signature{0, "\xFF\xFB"sv, "audio/mpeg"},
    Signature{0, "\xFF\xF3"sv, "audio/mpeg"},
    Signature{0, "\xFF\xF2"sv, "audio/mpeg"},
    // video
    Signature{4, "ftypqt  "sv, "video/quicktime"},
    Signature{4, "ftyp3g"sv, "video/3gpp"},
    Signature{4, "ftyp"sv, "video/mp4"},
    Signature{0, "\x1A\x45\xDF\xA3"sv, "video/webm"},
    Signature{0, "FLV\1"sv, "video/x-flv"},
    Signature{0, "\0\0\1\xBA"sv, "video/mpeg"},
    Signature{0, "\0\0\1\xB3"sv, "video/mpeg"},
    Signature{0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11"sv, "video/x-ms-asf"},
    // fonts
    Signature{0, "wOFF"sv, "font/woff"},
    Signature{0, "wOF2"sv, "font/woff2"},
    Signature{0, "\0\1\0\0\0"sv, "font/ttf"},
    Signature{0, "OTTO"sv, "font/otf"},
    Signature{0, "ttcf"sv, "font/collection"},
    // documents
    Signature{0, "%PDF-"sv, "application/pdf"},
    Signature{0, "%!PS-Adobe-"sv, "application/postscript"},
    Signature{0, "{\\rtf"sv, "application/rtf"},
    Signature{0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv, "application/x-ole-storage"},
    Signature{30, "[Content_Types].xml"sv, "application/vnd.openxmlformats-officedocument", true},
    Signature{30, "mimetypeapplication/vnd.oasis.opendocument.text"sv, "application/vnd.oasis.opendocument.text", true},
    Signature{30, "mimetypeapplication/vnd.oasis.opendocument.spreadsheet"sv,
              "application/vnd.oasis.opendocument.spreadsheet", true},
    Signature{30, "mimetypeapplication/vnd.oasis.opendocument.presentation"sv,
              "application/vnd.oasis.opendocument.presentation", true},
    Signature{30, "mimetypeapplication/epub+zip"sv, "application/epub+zip", true},
    // archives and compressed data
    Signature{0, "PK\3\4"sv, "application/zip"},
    Signature{0, "PK\5\6"sv, "application/zip"},
    Signature{0, "PK\7\x08"sv, "application/zip"},
    Signature{0, "\x1F\x8B\x08"sv, "application/gzip"},
    Signature{0, "BZh"sv, "application/x-bzip2"},
    Signature{0,
              "\xFD"
              "7zXZ\0"sv,
              "application/x-xz"},
    Signature{0, "7z\xBC\xAF\x27\x1C"sv, "application/x-7z-compressed"},
    Signature{0, "Rar!\x1A\x07"sv, "application/vnd.rar"},
    Signature{0, "\x28\xB5\x2F\xFD"sv, "application/zstd"},
    Signature{0, "LZIP"sv, "application/x-lzip"},
    Signature{0, "\x04\x22\x4D\x18"sv, "application/x-lz4"},
    Signature{0, "MSCF\0\0\0\0"sv, "application/vnd.ms-cab-compressed"},
    Signature{0, "!<arch>\ndebian"sv, "application/vnd.debian.binary-package"},
    Signature{0, "!<arch>\n"sv, "application/x-archive"},
    Signature{0, "\xED\xAB\xEE\xDB"sv, "application/x-rpm"},
    Signature{257, "ustar"sv, "application/x-tar"},
    Signature{0, "\x1F\x9D"sv, "application/x-compress"},
    Signature{0, "SQLite format 3\0"sv, "application/vnd.sqlite3"},
};

// Leading tags that make text HTML, each followed by ">" or a space.
constexpr std::array kHtmlTags = {
    "<!DOCTYPE HTML"sv, "<HTML"sv, "<HEAD"sv,  "<SCRIPT"sv, "<IFRAME"sv, "<H1"sv,   "<DIV"sv, "<FONT"sv,
    "<TABLE"sv,         "<A"sv,    "<STYLE"sv, "<TITLE"sv,  "<B"sv,      "<BODY"sv, "<BR"sv,  "<P"sv,
    "<!--"sv,
};

// Must equal the mime text of the "[Content_Types].xml" entry, since the lookup compares the two
// by content. It is only a marker: callers get one of the results of ooxml_kind instead.
constexpr std::string_view kOoxml = "application/vnd.openxmlformats-officedocument";

bool matches(std::string_view bytes, const Signature& s) {
  if (s.in_zip && !bytes.starts_with("PK\3\4")) return false;
  // Keeps the loop below in bounds, and makes input that is too short a plain mismatch. For
  // example, "ustar" at offset 257 needs at least 262 bytes.
  if (bytes.size() < s.offset + s.pattern.size()) return false;
  for (std::size_t i = 0; i < s.pattern.size(); ++i) {
    if (s.pattern[i] != '?' && bytes[s.offset + i] != s.pattern[i]) return false;
  }
  return true;
}

// An Office Open XML package names its parts near the start of the archive;
// the folder of the main part tells the three document kinds apart.
std::string_view ooxml_kind(std::string_view bytes) {
  // Bounds the search on large inputs; substr shortens the count when fewer bytes are there. The
  // names can be found by a raw search because ZIP stores entry names uncompressed even when the
  // contents are compressed.
  const std::string_view head = bytes.substr(0, 8192);
  if (head.find("word/") != std::string_view::npos) {
    return "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
  }
  if (head.find("xl/") != std::string_view::npos) {
    return "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
  }
  if (head.find("ppt/") != std::string_view::npos) {
    return "application/vnd.openxmlformats-officedocument.presentationml.presentation";
  }
  // None of the folders showed up in the searched bytes, so only the container is certain. A
  // caller that passes a very short prefix can end up here for a real document.
  return "application/zip";
}

// Leaves everything outside a to z alone, including bytes above 0x7F, and does not depend on the
// locale.
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Only the text is folded, so the prefix must already be in upper case; a lower-case letter in it
// could never match.
bool starts_with_ignoring_case(std::string_view text, std::string_view upper_prefix) {
  if (text.size() < upper_prefix.size()) return false;
  for (std::size_t i = 0; i < upper_prefix.size(); ++i) {
    if (ascii_upper(text[i]) != upper_prefix[i]) return false;
  }
  return true;
}

std::optional<std::string_view> detect_text(std::string_view bytes) {
  // Tested before white space is skipped, because a script line counts only at byte 0. "#!AMR"
  // also starts this way but is caught earlier by the signature table.
  if (bytes.starts_with("#!")) return "text/x-shellscript"sv;
  std::size_t i = 0;
  while (i < bytes.size() &&
         (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\n' || bytes[i] == '\r' || bytes[i] == '\f')) {
    ++i;
  }
  // If the input is all white space, i equals the size and this is an empty view, which fails
  // every test below.
  const std::string_view text = bytes.substr(i);
  for (std::string_view tag : kHtmlTags) {
    // The size test must come before the indexing, as the byte after the tag has to exist. That
    // byte keeps short tags from matching longer names: "<p>" matches "<P", but "<pre>" does not
    // because "r" follows. Input that ends right after the tag name does not count either.
    if (starts_with_ignoring_case(text, tag) && text.size() > tag.size() &&
        (text[tag.size()] == ' ' || text[tag.size()] == '>')) {
      return "text/html"sv;
    }
  }
  // Unlike the HTML tags, this is case-sensitive and puts no condition on the byte that follows.
  if (text.starts_with("<?xml")) return "text/xml"sv;
  return std::nullopt;
}

}  // namespace

// Empty input passes through both stages and gives nothing, since every signature needs at least
// one byte.
std::optional<std::string_view> detect_mime_type(std::string_view bytes) {
  for (const Signature& s : kSignatures) {
    // Returns at the first hit, so a new entry must stand before any broader one that would also
    // match. An ISO media file with the brand "avif" stops at its own entry and does not reach the
    // bare "ftyp" one, which would call it video/mp4.
    if (matches(bytes, s)) return s.mime == kOoxml ? ooxml_kind(bytes) : s.mime;
  }
  // Text checks come last, so a binary signature wins over them.
  return detect_text(bytes);
}

std::optional<std::string_view> detect_mime_type(std::span<const std::uint8_t> bytes) {
  // Views the same bytes as char without copying, which the aliasing rules allow. The explicit
  // length keeps zero bytes in the data from cutting it short.
  return detect_mime_type(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace vorlena::web
