#pragma once

// A bitmap file carried inside a library built without Windows resources, found by the resource
// id the Windows resource script gives the same file.

#include <cstddef>
#include <cstdint>

struct BitmapResource {
    std::int32_t id;
    const unsigned char* data; // the whole .bmp file
    std::size_t size;          // bytes
};

// The library's bitmaps, ended by an entry of id 0. The library or program that links the toolkit
// defines it, as a Windows one carries its own resources.
extern const BitmapResource bitmapResources[];
