#pragma once

// The window-system structures as a 32-bit DLL lays them out, where they differ from the 64-bit
// ones Wine uses: every handle and pointer is 32 bits. The emulator server copies them out of
// and into emulated memory by these definitions, and the x86 bridge DLL translates them to and
// from the native structures by the same ones. Structures that keep their layout on both sides
// are named by their sizes only.

#include <cstddef>
#include <cstdint>

struct Rect32 {
    std::int32_t left, top, right, bottom;
};

struct Point32 {
    std::int32_t x, y;
};

struct Paint32 { // PAINTSTRUCT
    std::uint32_t deviceContext;
    std::int32_t erase;
    Rect32 paint;
    std::int32_t restore;
    std::int32_t incrementalUpdate;
    std::uint8_t reserved[32];
};

struct Message32 { // MSG
    std::uint32_t window;
    std::uint32_t message;
    std::uint32_t wordParameter;
    std::uint32_t longParameter;
    std::uint32_t time;
    Point32 point;
};

struct Class32 { // WNDCLASSA
    std::uint32_t style;
    std::uint32_t procedure;
    std::int32_t classExtra;
    std::int32_t windowExtra;
    std::uint32_t instance;
    std::uint32_t icon;
    std::uint32_t cursor;
    std::uint32_t background;
    std::uint32_t menuName;
    std::uint32_t className;
};

struct Brush32 { // LOGBRUSH
    std::uint32_t style;
    std::uint32_t colour;
    std::uint32_t hatch;
};

struct Bitmap32 { // BITMAP; its bits stay null, as they live in the host's process
    std::int32_t type;
    std::int32_t width;
    std::int32_t height;
    std::int32_t widthBytes;
    std::uint16_t planes;
    std::uint16_t bitsPerPixel;
    std::uint32_t bits;
};

struct Format32 { // FORMATETC
    std::uint16_t clipboardFormat;
    std::uint16_t padding;
    std::uint32_t targetDevice;
    std::uint32_t aspect;
    std::int32_t index;
    std::uint32_t media;
};

// STGMEDIUM with a global block; across the bridges its block and releasing object are tokens.
struct Medium32 {
    std::uint32_t media;
    std::uint32_t block;
    std::uint32_t releaser;
};

// What crosses for an object a call hands out: its token and its interface's number.
struct HandedObject {
    std::uint32_t token;
    std::uint32_t comInterface;
};

// Structures of the same layout in both worlds.
constexpr std::size_t Size32Bytes = 8;       // SIZE
constexpr std::size_t LogFont32Bytes = 60;   // LOGFONTA
constexpr std::size_t LogPen32Bytes = 16;    // LOGPEN
constexpr std::size_t Guid32Bytes = 16;      // GUID, CLSID, IID
constexpr std::size_t FindData32Bytes = 320; // WIN32_FIND_DATAA

static_assert(sizeof(Rect32) == 16 && sizeof(Point32) == 8);
static_assert(sizeof(Paint32) == 64);
static_assert(offsetof(Paint32, erase) == 4 && offsetof(Paint32, paint) == 8);
static_assert(offsetof(Paint32, restore) == 24 && offsetof(Paint32, incrementalUpdate) == 28);
static_assert(offsetof(Paint32, reserved) == 32);
static_assert(sizeof(Message32) == 28);
static_assert(offsetof(Message32, message) == 4 && offsetof(Message32, wordParameter) == 8);
static_assert(offsetof(Message32, longParameter) == 12 && offsetof(Message32, time) == 16);
static_assert(offsetof(Message32, point) == 20);
static_assert(sizeof(Class32) == 40);
static_assert(offsetof(Class32, procedure) == 4 && offsetof(Class32, classExtra) == 8);
static_assert(offsetof(Class32, windowExtra) == 12 && offsetof(Class32, instance) == 16);
static_assert(offsetof(Class32, icon) == 20 && offsetof(Class32, cursor) == 24);
static_assert(offsetof(Class32, background) == 28 && offsetof(Class32, menuName) == 32);
static_assert(offsetof(Class32, className) == 36);
static_assert(sizeof(Brush32) == 12);
static_assert(offsetof(Brush32, colour) == 4 && offsetof(Brush32, hatch) == 8);
static_assert(sizeof(Bitmap32) == 24);
static_assert(offsetof(Bitmap32, width) == 4 && offsetof(Bitmap32, height) == 8);
static_assert(offsetof(Bitmap32, widthBytes) == 12 && offsetof(Bitmap32, planes) == 16);
static_assert(offsetof(Bitmap32, bitsPerPixel) == 18 && offsetof(Bitmap32, bits) == 20);
static_assert(sizeof(Format32) == 20);
static_assert(offsetof(Format32, targetDevice) == 4 && offsetof(Format32, aspect) == 8);
static_assert(offsetof(Format32, index) == 12 && offsetof(Format32, media) == 16);
static_assert(sizeof(Medium32) == 12);
static_assert(offsetof(Medium32, block) == 4 && offsetof(Medium32, releaser) == 8);
static_assert(sizeof(HandedObject) == 8);
