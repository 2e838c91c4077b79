#include "web/file_signature.h"

#include <gtest/gtest.h>

#include <string>

namespace vorlena::web {
namespace {

using namespace std::string_literals;

// A ZIP local file header whose first entry has the given name.
std::string zip_entry(const std::string& name, const std::string& rest = "") {
  std::string header = "PK\3\4"s + std::string(22, '\0');
  header += static_cast<char>(name.size());
  header += '\0';
  header += "\0\0"s;
  return header + name + rest;
}

TEST(FileSignature, RecognisesBinaryFormats) {
  struct Case {
    std::string bytes;
    std::string_view mime;
  } cases[] = {
      {"MZ\x90\0\3\0"s, "application/vnd.microsoft.portable-executable"},
      {"\x7F"
       "ELF\2\1\1"s,
       "application/x-executable"},
      {"\0asm\1\0\0\0"s, "application/wasm"},
      {"\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, "image/png"},
      {"\xFF\xD8\xFF\xE0\0\x10JFIF"s, "image/jpeg"},
      {"GIF89a\1\0"s, "image/gif"},
      {"RIFF\x24\0\0\0WEBPVP8 "s, "image/webp"},
      {"BM\x36\0\0\0\0\0\0\0\x36\0"s, "image/bmp"},
      {"\0\0\1\0\1\0\x20\x20"s, "image/vnd.microsoft.icon"},
      {"\0\0\0\x1C"
       "ftypavif\0\0\0\0"s,
       "image/avif"},
      {"\0\0\0\x20"
       "ftypisom\0\0\2\0"s,
       "video/mp4"},
      {"\0\0\0\x14"
       "ftypqt  \0\0\0\0"s,
       "video/quicktime"},
      {"\x1A\x45\xDF\xA3\x9F\x42\x86\x81"s, "video/webm"},
      {"RIFF\x24\0\0\0AVI LIST"s, "video/x-msvideo"},
      {"RIFF\x24\0\0\0WAVEfmt "s, "audio/wav"},
      {"ID3\4\0\0"s, "audio/mpeg"},
      {"OggS\0\2"s, "audio/ogg"},
      {"fLaC\0\0\0\x22"s, "audio/flac"},
      {"#!AMR\n"s, "audio/amr"},  // before the script signature
      {"wOF2\0\1\0\0"s, "font/woff2"},
      {"\0\1\0\0\0\x10\0\x80"s, "font/ttf"},
      {"OTTO\0\x0A"s, "font/otf"},
      {"%PDF-1.7\n"s, "application/pdf"},
      {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0"s, "application/x-ole-storage"},
      {zip_entry("[Content_Types].xml", "....word/document.xml"),
       "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {zip_entry("[Content_Types].xml", "....xl/workbook.xml"),
       "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {zip_entry("mimetypeapplication/vnd.oasis.opendocument.text"), "application/vnd.oasis.opendocument.text"},
      {zip_entry("mimetypeapplication/epub+zip"), "application/epub+zip"},
      {zip_entry("readme.txt", "hello"), "application/zip"},
      {"\x1F\x8B\x08\0\0\0\0\0"s, "application/gzip"},
      {"\xFD"
       "7zXZ\0\0"s,
       "application/x-xz"},
      {"7z\xBC\xAF\x27\x1C\0\4"s, "application/x-7z-compressed"},
      {"Rar!\x1A\x07\1\0"s, "application/vnd.rar"},
      {"\x28\xB5\x2F\xFD\0"s, "application/zstd"},
      {std::string(257, '\0') + "ustar\0"
                                "00"s,
       "application/x-tar"},
  };
  for (const auto& c : cases) EXPECT_EQ(detect_mime_type(c.bytes), c.mime) << testing::PrintToString(c.bytes);
}

TEST(FileSignature, RecognisesHtmlByLeadingTag) {
  for (std::string_view html : {"<!DOCTYPE html>",
                                "<!doctype HTML>\r\n<html>",
                                "  \r\n\t<html lang=\"es\">",
                                "<HTML>",
                                "<head>",
                                "<script src=x>",
                                "<iframe ",
                                "<h1>T</h1>",
                                "<div>",
                                "<font>",
                                "<table>",
                                "<a href=x>",
                                "<style>",
                                "<title>",
                                "<b>",
                                "<body>",
                                "<br>",
                                "<p>",
                                "<!-- c -->",
                                "\f<p>"}) {
    EXPECT_EQ(detect_mime_type(html), "text/html") << html;
  }
  // The tag must end at ">" or a space: "<a" is not "<abbr", "<b" is not "<base".
  for (std::string_view not_html :
       {"<abbr>", "<base href=x>", "<html", "<br/>", "<p\n>", "x<html>", "<htm>", "<!---->", "<!DOCTYPEhtml>"}) {
    EXPECT_NE(detect_mime_type(not_html), "text/html") << not_html;
  }
}

TEST(FileSignature, RecognisesXmlAndScriptsButNotPlainText) {
  EXPECT_EQ(detect_mime_type("<?xml version=\"1.0\"?><svg/>"), "text/xml");
  EXPECT_EQ(detect_mime_type("\n <?xml version=\"1.0\"?>"), "text/xml");
  EXPECT_EQ(detect_mime_type("#!/bin/sh\necho hi\n"), "text/x-shellscript");
  for (std::string_view text :
       {"", "hello world", "true", "{\"a\":1}", "console.log(1)", "body { color: red }", "BMW 320i", "M", "#"}) {
    EXPECT_FALSE(detect_mime_type(text).has_value()) << text;
  }
}

TEST(FileSignature, NeedsTheWholeSignature) {
  for (std::string truncated : {"\x89PNG\r\n\x1A"s, "GIF89"s, "%PDF"s, "RIFF\0\0\0\0WEB"s, std::string(260, '\0')}) {
    EXPECT_FALSE(detect_mime_type(truncated).has_value()) << testing::PrintToString(truncated);
  }
  const std::uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_EQ(detect_mime_type(std::span<const std::uint8_t>(png)), "image/png");
}

}  // namespace
}  // namespace vorlena::web
