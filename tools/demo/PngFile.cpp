/*
 * Writes an RgbImage to PNG through libpng's write structs and reads a PNG back through libpng's
 * png_image interface. Writing goes into a sibling ".part" file, which is renamed over the target
 * only after every row and the end chunk have been flushed without error. Reading converts
 * whatever the file holds to 8-bit RGB. Each failure leaves a one-line reason in error, and the
 * writer removes its temporary file on every failure after creating it.
 */
#include "PngFile.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Runs when a File goes out of scope or is reset, so every early return releases the handle.
struct FileCloser {
  void operator()(FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

} // namespace

bool WritePng(const std::string &path, const RgbImage &image,
              std::string &error) {
  // Written next to its place and renamed, so that no half-written picture
  // is left behind.
  const std::string temporary = path + ".part";
  File file(std::fopen(temporary.c_str(), "wb"));
  if (!file) {
    error = "cannot create " + temporary + ": " + std::strerror(errno);
    return false;
  }
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  // The info struct is created only when the write struct was, so a failure of either lands in the
  // same branch.
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    error = "out of memory";
    return false;
  }
  // libpng reports its errors by longjmp to here; no C++ object with a
  // destructor is created between here and the end of the writing.
  if (setjmp(png_jmpbuf(png))) {
    // Reached by longjmp from any libpng call below; the file is closed before it is removed, so
    // the partial data is discarded.
    png_destroy_write_struct(&png, &info);
    error = "cannot write " + temporary;
    file.reset();
    std::remove(temporary.c_str());
    return false;
  }
  png_init_io(png, file.get());
  // 8 bits per channel, RGB, no interlacing, matching RgbImage's 3 bytes per pixel: a 1024 x 768
  // image gives rows of 3072 bytes.
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Rows go top down, each taken straight from the buffer at pixel (0, y).
  for (int y = 0; y < image.height; ++y)
    png_write_row(png, const_cast<png_bytep>(image.At(0, y)));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Bytes may still sit in stdio's buffer after libpng finishes; flushing here brings out a late
  // write error before the rename could publish a truncated file.
  if (std::fflush(file.get()) != 0 || std::ferror(file.get())) {
    error = "cannot write " + temporary;
    file.reset();
    std::remove(temporary.c_str());
    return false;
  }
  file.reset();
  // On POSIX, rename replaces an existing file at path in one step, so a reader sees either the
  // old picture or the whole new one.
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = "cannot rename " + temporary + " to " + path + ": " +
            std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

bool ReadPng(const std::string &path, RgbImage &image, std::string &error) {
  png_image reader;
  std::memset(&reader, 0, sizeof reader);
  reader.version = PNG_IMAGE_VERSION;
  // Reads only the header: width, height and the source format are known after this, but no pixels
  // yet.
  if (!png_image_begin_read_from_file(&reader, path.c_str())) {
    error = "cannot read " + path + ": " + reader.message;
    return false;
  }
  // Setting format before the finish asks libpng to convert any source to 3-byte RGB, which
  // PNG_IMAGE_SIZE then sizes as width * height * 3.
  reader.format = PNG_FORMAT_RGB;
  image.width = static_cast<int>(reader.width);
  image.height = static_cast<int>(reader.height);
  image.pixels.resize(PNG_IMAGE_SIZE(reader));
  // A row stride of 0 means tightly packed rows, derived from the width and the format.
  if (!png_image_finish_read(&reader, nullptr, image.pixels.data(), 0,
                             nullptr)) {
    error = "cannot decode " + path + ": " + reader.message;
    png_image_free(&reader);
    return false;
  }
  return true;
}
