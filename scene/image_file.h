// Image files read as separate 8-bit colour planes (stb_image underneath).
//
// image_file_size answers 0 and the size of a readable image file, non-zero
// otherwise. image_file_read_planes decodes the file into three caller-owned
// planes of width * height bytes (red, green, blue; rows bottom first, as
// OpenGL's texture rows), answering 0, or non-zero when the file cannot be
// decoded or its size differs from width x height (planes then unspecified).
// Grey and grey-alpha images give three equal planes; alpha is dropped.
// image_file_error names the reason of the calling thread's last failure.
#pragma once

#include <cstdint>

int image_file_size(const char* path, int* width, int* height);
int image_file_read_planes(const char* path, int width, int height, uint8_t* red, uint8_t* green, uint8_t* blue);
const char* image_file_error();
