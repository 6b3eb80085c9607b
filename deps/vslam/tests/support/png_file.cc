/*
 * Moves 8-bit images between OpenCV matrices and PNG files, turning a libpng error into false or
 * an empty matrix. Writing checks the matrix and picks the colour type before the file is opened,
 * then hands the open FILE to write_rows, which feeds libpng row by row. Reading takes the header
 * first, lets its format decide the matrix type, and decodes straight into the matrix.
 */
#include "png_file.h"

#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>

namespace vslam_test {

namespace {

// libpng reports its errors by a long jump back to the setjmp below, so nothing in this frame
// has a destructor.
bool write_rows(FILE* file, const cv::Mat& image, int colour_type) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // Must come before the first libpng call that can fail: a later error lands here with a
    // nonzero value and both structs are released.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    // The settings OpenCV writes its PNG files with: speed over size.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png, Z_BEST_SPEED);
    png_set_compression_strategy(png, Z_RLE);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.cols), static_cast<png_uint_32>(image.rows), 8, colour_type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    if (colour_type & PNG_COLOR_MASK_COLOR) {
        // The matrix holds blue first while PNG stores red first; grey has no colour bit and skips
        // this.
        png_set_bgr(png);
    }
    for (int y = 0; y < image.rows; ++y) {
        png_write_row(png, image.ptr(y));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool write_png(const std::string& path, const cv::Mat& image) {
    if (image.empty() || image.depth() != CV_8U || image.dims != 2) {
        return false;
    }
    int colour_type = 0;
    switch (image.channels()) {
    case 1:
        colour_type = PNG_COLOR_TYPE_GRAY;
        break;
    case 3:
        colour_type = PNG_COLOR_TYPE_RGB;
        break;
    case 4:
        colour_type = PNG_COLOR_TYPE_RGB_ALPHA;
        break;
    default:
        return false;
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = write_rows(file, image, colour_type);
    // fclose comes first in the condition so the file is closed even after a failed write, and a
    // failed final flush also counts as failure.
    return std::fclose(file) == 0 && written;
}

cv::Mat read_png(const std::string& path) {
    png_image png;
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
        return {};
    }
    if (png.format & PNG_FORMAT_FLAG_LINEAR) {
        png_image_free(&png);
        return {};
    }
    int type = CV_8UC1;
    if (png.format & PNG_FORMAT_FLAG_COLOR) {
        const bool alpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
        // Setting the format asks libpng to convert while decoding, so palette images also arrive
        // as plain BGR or BGRA.
        png.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
        type = alpha ? CV_8UC4 : CV_8UC3;
    } else if (png.format & PNG_FORMAT_FLAG_ALPHA) {
        png_image_free(&png);
        return {};
    } else {
        png.format = PNG_FORMAT_GRAY;
    }
    cv::Mat image(static_cast<int>(png.height), static_cast<int>(png.width), type);
    // libpng counts the stride in components; with 8-bit samples that equals the matrix's step in
    // bytes.
    const auto stride = static_cast<png_int_32>(image.step[0]);
    if (png_image_finish_read(&png, nullptr, image.data, stride, nullptr) == 0) {
        png_image_free(&png);
        return {};
    }
    return image;
}

}  // namespace vslam_test
