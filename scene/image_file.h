// Image files read as separate 8-bit colour planes (common/still_image.h
// underneath: its formats, limits and messages).
//
// image_file_size answers 0 and the size of a readable image file, non-zero
// otherwise. image_file_read_planes decodes the file into three caller-owned
// planes of width * height bytes (red, green, blue; rows bottom first, as
// OpenGL's texture rows), answering 0, or non-zero when the file cannot be
// decoded or its size differs from width x height (planes then unspecified).
// Grey and grey-alpha images give three equal planes; alpha is dropped.
// image_file_decode decodes the file into one buffer of width * height * 3
// bytes (red, green, blue per pixel, rows bottom first) that the caller frees
// with image_file_free, answering its size; null when the file cannot be
// decoded. Decoding before any plane is allocated means that a file whose
// header claims a size its data do not hold costs no planes.
// image_file_error names the reason of the calling thread's last failure.
#pragma once

#include <cstdint>

int image_file_size(const char* path, int* width, int* height);
int image_file_read_planes(const char* path, int width, int height, uint8_t* red, uint8_t* green, uint8_t* blue);
uint8_t* image_file_decode(const char* path, int* width, int* height);
void image_file_free(uint8_t* pixels);
const char* image_file_error();
