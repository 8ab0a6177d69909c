// SPDX-License-Identifier: MIT
#include <png.h>

#include <cstdio>

#include "platform/viewer/graphics.h"
#include "platform/viewer/textformat.h"

bool writeScreenPng(const std::string& path, std::string& errorText) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        errorText = formatText("cannot create %s", path.c_str());
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        errorText = "out of memory for the PNG writer";
        return false;
    }
    // libpng reports write errors through longjmp; nothing here owns memory
    // that the jump would skip.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        errorText = formatText("cannot write %s", path.c_str());
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, screenWidth, screenHeight, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[16];
    for (int i = 0; i < 16; ++i) {
        std::uint32_t rgb = egaRgb(i);
        palette[i].red = static_cast<png_byte>(rgb >> 16);
        palette[i].green = static_cast<png_byte>(rgb >> 8);
        palette[i].blue = static_cast<png_byte>(rgb);
    }
    png_set_PLTE(png, info, palette, 16);
    png_write_info(png, info);
    const Framebuffer& fb = framebuffer();
    for (int y = 0; y < screenHeight; ++y)
        png_write_row(png, const_cast<png_bytep>(fb.data() + static_cast<std::size_t>(y) * screenWidth));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fclose(f) != 0) {
        errorText = formatText("cannot write %s", path.c_str());
        return false;
    }
    return true;
}
