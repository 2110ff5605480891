// Screenshots from the screen's device context, written as PNG or BMP.
#include <cstdio>
#include <functional>

#include "tests/winkit/winkit.h"

namespace winkit {

// Gives paint a 32-bit bitmap that it can draw on through the DC or write as plain pixels; both
// reach the same memory. The result is empty if a side is not positive or paint returns false.
Image PaintImage(int width, int height, const std::function<bool(HDC dc, uint32_t* pixels)>& paint) {
  Image image;
  if (width <= 0 || height <= 0) return image;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bitmap);
  auto* px = static_cast<uint32_t*>(bits);
  if (paint(dc, px)) {
    // GDI may still hold drawing calls in its batch; they must land before the memory is read
    // directly.
    GdiFlush();
    image.width = width;
    image.height = height;
    image.pixels.assign(px, px + width * height);
    // The top byte is no colour, and drawing can leave different values in it. Cleared, equal
    // colours compare equal: SaveScreenshot compares whole pictures, and ImageShowsIcon uses
    // pixels as map keys.
    for (auto& p : image.pixels) p &= 0xFFFFFF;
  }
  // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return image;
}

// The rectangle is in screen coordinates and the copy comes from the screen itself, so anything
// lying over a window is in the picture too.
Image CaptureScreen(const RECT& rect) {
  HDC screen = GetDC(nullptr);
  Image image = PaintImage(rect.right - rect.left, rect.bottom - rect.top, [&](HDC dc, uint32_t*) {
    return BitBlt(dc, 0, 0, rect.right - rect.left, rect.bottom - rect.top, screen, rect.left, rect.top,
                  SRCCOPY) != FALSE;
  });
  ReleaseDC(nullptr, screen);
  return image;
}

bool SaveScreenshot(HWND wnd, const std::string& path) {
  RECT rect;
  if (wnd) {
    if (!GetWindowRect(wnd, &rect)) return false;
  } else {
    rect = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  }
  // Once painting has settled: the same picture twice, 100 ms apart.
  Image image = CaptureScreen(rect);
  // Each new picture becomes the one to compare with next. If the screen keeps changing for 2 s,
  // the latest picture is saved all the same.
  WaitUntil(
      [&] {
        Image again = CaptureScreen(rect);
        bool same = again.pixels == image.pixels;
        image = again;
        return same;
      },
      2000, 100);
  return !image.pixels.empty() && SaveImage(image, path);
}

// ---- file formats ----------------------------------------------------------

static void Put32(std::string& out, uint32_t v, bool bigEndian) {
  // 0x01020304 goes out as 01 02 03 04 for PNG (big-endian) and as 04 03 02 01 for BMP.
  for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (bigEndian ? 24 - 8 * i : 8 * i));
}
static void Put16(std::string& out, uint16_t v) {
  out += static_cast<char>(v);
  out += static_cast<char>(v >> 8);
}

static std::string Bmp(const Image& image) {
  // BMP rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes, and (15 + 3) & ~3 = 16.
  uint32_t row = (image.width * 3 + 3) & ~3u;
  uint32_t size = row * image.height;
  std::string out = "BM";
  // The pixels start at 54: a file header of 14 bytes and an info header of 40.
  Put32(out, 54 + size, false);
  Put32(out, 0, false);
  Put32(out, 54, false);
  Put32(out, 40, false);
  Put32(out, image.width, false);
  Put32(out, image.height, false);  // bottom row first
  Put16(out, 1);
  Put16(out, 24);
  for (int i = 0; i < 6; ++i) Put32(out, 0, false);
  for (int y = image.height - 1; y >= 0; --y) {
    std::string line;
    for (int x = 0; x < image.width; ++x) {
      uint32_t p = image.pixels[y * image.width + x];
      // BMP stores blue, green, red, which is the pixel's low byte first; Png writes them the
      // other way round.
      line += static_cast<char>(p);
      line += static_cast<char>(p >> 8);
      line += static_cast<char>(p >> 16);
    }
    line.resize(row, '\0');
    out += line;
  }
  return out;
}

static uint32_t Crc32(const std::string& data) {
  uint32_t crc = 0xFFFFFFFF;
  // The bytes must be unsigned: a negative char would be sign-extended and spoil the upper bits of
  // crc.
  for (unsigned char c : data) {
    crc ^= c;
    // 0u - (crc & 1) is all ones or zero, so the polynomial is applied only when the bit shifted
    // out is 1.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

static void Chunk(std::string& out, const char* type, const std::string& data) {
  Put32(out, static_cast<uint32_t>(data.size()), true);
  // The checksum covers the type and the data, but not the length before them.
  std::string body = std::string(type, 4) + data;
  out += body;
  Put32(out, Crc32(body), true);
}

// PNG with stored (uncompressed) deflate blocks: no zlib needed, and the
// screenshots are small enough that size does not matter.
static std::string Png(const Image& image) {
  std::string raw;
  for (int y = 0; y < image.height; ++y) {
    raw += '\0';  // filter: none
    for (int x = 0; x < image.width; ++x) {
      uint32_t p = image.pixels[y * image.width + x];
      raw += static_cast<char>(p >> 16);
      raw += static_cast<char>(p >> 8);
      raw += static_cast<char>(p);
    }
  }
  std::string z = "\x78\x01";
  // A stored block's length has 16 bits, hence 65535 at most. 70000 bytes make blocks of 65535 and
  // 4465, and only the second has the final flag. Empty input still gets one final block.
  for (size_t pos = 0; pos < raw.size() || pos == 0; pos += 65535) {
    size_t n = raw.size() - pos < 65535 ? raw.size() - pos : 65535;
    z += static_cast<char>(pos + n >= raw.size() ? 1 : 0);
    Put16(z, static_cast<uint16_t>(n));
    Put16(z, static_cast<uint16_t>(~n));
    z.append(raw, pos, n);
    if (raw.empty()) break;
  }
  // Adler-32 of the unpacked bytes, which ends the zlib stream; it is big-endian, unlike the block
  // lengths.
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  Put32(z, (b << 16) | a, true);

  std::string out = "\x89PNG\r\n\x1a\n";
  std::string header;
  Put32(header, image.width, true);
  Put32(header, image.height, true);
  // The length is passed because the literal holds zero bytes, which would otherwise cut it short.
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
  Chunk(out, "IHDR", header);
  Chunk(out, "IDAT", z);
  Chunk(out, "IEND", "");
  return out;
}

// Writes PNG for a name ending in .png, in any case, and BMP for all others.
bool SaveImage(const Image& image, const std::string& path) {
  bool png = path.size() > 4 && _stricmp(path.c_str() + path.size() - 4, ".png") == 0;
  std::string data = png ? Png(image) : Bmp(image);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  // fclose comes first so that the file is closed even after a short write; it can also fail
  // itself when it flushes the last buffered bytes.
  return std::fclose(f) == 0 && ok;
}

}  // namespace winkit
