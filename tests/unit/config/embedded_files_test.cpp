// The files compiled into the program: the start page in the asset table, the
// window icon, and the committed icon images they come from.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/asset_table.h"
#include "config/embedded.h"

namespace vorlena::config {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Binary mode keeps the CR LF pairs that the start page comparison depends on. A file that cannot
// be opened records a failure and yields an empty vector, which the size checks in the callers
// then stop before any indexing.
Bytes read_source_file(const std::string& relative) {
  std::ifstream in(std::string(DESK_SOURCE_DIR) + "/" + relative, std::ios::binary);
  EXPECT_TRUE(in.good()) << relative;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The ellipsis is written as its three UTF-8 bytes. The array ends in a null that sizeof counts
// and a string_view does not, hence the minus one in the size check below.
const char kStartPage[] =
    "<!doctype html>\r\n<html lang=\"es\">\r\n<head>\r\n  <meta charset=\"utf-8\" />\r\n"
    "  <title>Vorlena</title>\r\n</head>\r\n<body>\r\n  <p>Cargando Vorlena\xE2\x80\xA6</p>\r\n"
    "</body>\r\n</html>\r\n";

TEST(StartPage, SourceHasTheExactBytes) { EXPECT_EQ(read_source_file("www/index.html"), bytes_of(kStartPage)); }

TEST(AssetTable, ServesTheStartPageUnderItsKeyOnly) {
  const AssetTable table(built_in_assets());
  ASSERT_EQ(table.entries().size(), 1u);
  EXPECT_EQ(table.entries()[0].key, "/index.html");
  EXPECT_LT(table.entries()[0].compressed.size(), sizeof kStartPage - 1);  // stored compressed

  EXPECT_EQ(table.get("/index.html"), bytes_of(kStartPage));
  EXPECT_EQ(table.get("/index.html"), bytes_of(kStartPage));  // every get decompresses afresh
  // Keys are compared whole: no slash is added or collapsed, no case is folded, and "/" does not
  // stand for the index page.
  for (const char* absent :
       {"index.html", "/INDEX.html", "/index.htm", "/index.html/", "/", "", "//index.html", "/www/index.html"}) {
    EXPECT_EQ(table.get(absent), std::nullopt) << absent;
  }
}

TEST(AssetTable, EntriesThatDoNotDecompressAreAbsent) {
  const std::span<const std::uint8_t> good = built_in_assets()[0].compressed;
  const Bytes garbage = bytes_of("this is not brotli at all");
  // Without its last three bytes the stream starts well but never finishes, so partial output must
  // not be returned as the page.
  const Bytes truncated(good.begin(), good.end() - 3);
  // Here the stream is complete but one byte is left over, and that has to count as a failure too.
  Bytes trailing(good.begin(), good.end());
  trailing.push_back(0x00);
  const Bytes empty;

  // The good entry comes last, which shows that broken neighbours do not spoil the table.
  const EmbeddedAsset entries[] = {
      {"/garbage", garbage}, {"/truncated", truncated}, {"/trailing", trailing}, {"/empty", empty}, {"/good", good},
  };
  const AssetTable table(entries);
  for (const char* key : {"/garbage", "/truncated", "/trailing", "/empty"}) {
    EXPECT_EQ(table.get(key), std::nullopt) << key;
  }
  EXPECT_EQ(table.get("/good"), bytes_of(kStartPage));
}

TEST(WindowIcon, IsThirtyTwoSquareStraightAlphaWithTransparentCorners) {
  const std::span<const std::uint8_t, kWindowIconBytes> icon = built_in_window_icon();
  ASSERT_EQ(icon.size(), 4096u);
  // Rows of 32 pixels, four bytes each: (31, 0) starts at byte 124, (0, 31) at 3968 and (31, 31)
  // at 4092, the last pixel of the 4096 bytes.
  auto pixel = [&](std::size_t x, std::size_t y) { return icon.subspan((y * 32 + x) * 4, 4); };
  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) {
    const auto p = pixel(x, y);
    EXPECT_TRUE(std::all_of(p.begin(), p.end(), [](std::uint8_t b) { return b == 0; })) << x << "," << y;
  }
  // Counts opaque pixels whose channels each lie within 11 of 223, 181 and 90, so red passes from
  // 212 to 234.
  std::size_t opaque_gold = 0;
  for (std::size_t i = 0; i < icon.size(); i += 4) {
    const std::uint8_t r = icon[i], g = icon[i + 1], b = icon[i + 2], a = icon[i + 3];
    if (a == 0) {
      EXPECT_EQ(r | g | b, 0) << "pixel " << i / 4;  // transparent pixels are four zeros
    }
    // Straight alpha: colour keeps its full strength even where alpha is partial.
    if (a == 255 && std::abs(r - 223) < 12 && std::abs(g - 181) < 12 && std::abs(b - 90) < 12) ++opaque_gold;
    // Premultiplied colour shrinks with alpha: red 223 at alpha 128 would be stored as about 112
    // and fall below the limit, while straight alpha keeps it at 223.
    if (a > 0 && a < 255) {
      EXPECT_GT(r, 150) << "pixel " << i / 4 << " looks premultiplied";
    }
  }
  EXPECT_GT(opaque_gold, 50u);  // the gold circle, star and arcs
}

// PNG layout checks: signature, chunk sequence, IHDR fields.
struct PngInfo {
  std::uint32_t width = 0, height = 0;
  // The value -1 means that no IHDR was read, so a missing header cannot pass for a real value
  // such as interlace 0.
  int bit_depth = -1, colour_type = -1, interlace = -1;
  // Chunk types in file order, with a run of equal types held as one entry.
  std::vector<std::string> chunks;
};

// PNG integers are big-endian. Widening to unsigned before the shift matters for a first byte
// above 127, which would not fit in a shifted int.
std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
// Reads n little-endian bytes, as ICO files use, from the highest down: 06 00 gives 6. The caller
// keeps n to at most 4 and the range inside b.
std::uint32_t le(const Bytes& b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}

// Checks structure only: it walks from chunk to chunk and gives nullopt for a wrong signature, a
// chunk that overruns the data, or leftover bytes. Checksums are not compared and pixels are not
// decoded.
std::optional<PngInfo> read_png(std::span<const std::uint8_t> png) {
  static const std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (png.size() < 8 || !std::equal(std::begin(kSignature), std::end(kSignature), png.begin())) return std::nullopt;
  PngInfo info;
  std::size_t at = 8;
  // Besides its data a chunk takes 12 bytes: length, type and checksum, four each. The condition
  // also keeps the subtraction below from wrapping.
  while (at + 12 <= png.size()) {
    const std::uint32_t length = be32(&png[at]);
    if (length > png.size() - at - 12) return std::nullopt;
    const std::string type(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                           png.begin() + static_cast<std::ptrdiff_t>(at + 8));
    // The header fields start at offset 8 of the chunk: two 4-byte sizes, then five single bytes,
    // of which interlace is the last, at 20.
    if (type == "IHDR" && length == 13) {
      info.width = be32(&png[at + 8]);
      info.height = be32(&png[at + 12]);
      info.bit_depth = png[at + 16];
      info.colour_type = png[at + 17];
      info.interlace = png[at + 20];
    }
    // Image data may be split over several IDAT chunks; folding them makes the list independent of
    // how the encoder split it.
    if (info.chunks.empty() || info.chunks.back() != type) info.chunks.push_back(type);
    at += 12 + length;
  }
  // Up to 11 stray bytes end the loop without forming a chunk and are caught here.
  if (at != png.size()) return std::nullopt;
  return info;
}

void expect_clean_rgba_png(std::span<const std::uint8_t> png, std::uint32_t side, const std::string& what) {
  const std::optional<PngInfo> info = read_png(png);
  ASSERT_TRUE(info.has_value()) << what << " is not a well-formed PNG";
  EXPECT_EQ(info->width, side) << what;
  EXPECT_EQ(info->height, side) << what;
  EXPECT_EQ(info->bit_depth, 8) << what;
  EXPECT_EQ(info->colour_type, 6) << what << " is not RGBA";
  EXPECT_EQ(info->interlace, 0) << what;
  // Exact equality also rules out extra chunks, such as text or timestamps, wherever they stand.
  EXPECT_EQ(info->chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"})) << what;
}

TEST(IconImages, PackagingPngsAreCleanRgba) {
  const std::pair<const char*, std::uint32_t> files[] = {
      {"icons/32x32.png", 32}, {"icons/128x128.png", 128}, {"icons/128x128@2x.png", 256}};
  // The temporary vector lives until the call returns, so the span made from it stays valid
  // throughout.
  for (const auto& [path, side] : files) expect_clean_rgba_png(read_source_file(path), side, path);
}

TEST(IconImages, IcoHoldsSixPngImagesInOrder) {
  const Bytes ico = read_source_file("icons/icon.ico");
  // Six header bytes and six 16-byte directory entries make 102, which covers the fixed reads
  // below.
  ASSERT_GE(ico.size(), 6u + 6 * 16);
  EXPECT_EQ(le(ico, 0, 2), 0u);
  EXPECT_EQ(le(ico, 2, 2), 1u);
  ASSERT_EQ(le(ico, 4, 2), 6u);
  // Directory order, not size order: the 32-pixel image comes first.
  const std::uint32_t sides[] = {32, 16, 24, 48, 64, 256};
  for (std::size_t i = 0; i < 6; ++i) {
    const std::size_t entry = 6 + i * 16;
    const std::string what = "image " + std::to_string(i + 1);
    EXPECT_EQ(ico[entry], sides[i] % 256) << what;      // width, 0 for 256
    EXPECT_EQ(ico[entry + 1], sides[i] % 256) << what;  // height
    EXPECT_EQ(ico[entry + 2], 0) << what;               // colour count
    EXPECT_EQ(le(ico, entry + 4, 2), 1u) << what;       // planes
    EXPECT_EQ(le(ico, entry + 6, 2), 32u) << what;      // bit count
    const std::uint32_t size = le(ico, entry + 8, 4);
    const std::uint32_t offset = le(ico, entry + 12, 4);
    // The sum is made in 64 bits, because two large 32-bit values could wrap round and pass.
    ASSERT_LE(std::uint64_t{offset} + size, ico.size()) << what;
    expect_clean_rgba_png(std::span(ico).subspan(offset, size), sides[i], what);
  }
}

}  // namespace
}  // namespace vorlena::config
