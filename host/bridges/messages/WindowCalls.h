#pragma once

// The window-system functions a 32-bit plug-in DLL may call through the x86 bridge, and how each
// crosses from the DLL's 32-bit world to the 64-bit one where Wine carries it out: how each
// argument widens (and what it points to is copied and translated), and how the answer narrows.
// The emulator server reads the arguments from emulated memory by this table; the bridge DLL
// rebuilds them by the same table.
//
// A WindowCall message carries the entry's number in its index, and a payload of the arguments'
// 32-bit values followed by one blob (Payload.h) for each argument that carries data in (in
// order); the structures among them have the layouts of Structures32.h. Its Reply carries the
// 64-bit answer in its value, CarriedOut or Refused in its opcode, and one blob for each argument
// that carries data out; a refused call carries its reason instead.
//
// COM objects cross as small proxies. A native object handed to the DLL (OLE's data object, the
// shell's link object) is a token of the bridge's; the DLL gets an emulated object whose
// methods are entries of this table too, under the interface's name, in the interface's
// order, and cross like the functions. AddRef and Release stay with the emulated proxy until
// the DLL lets go of its last reference. An object of the DLL's handed to the system (its drop
// target) gets a native proxy in the bridge, whose methods call the DLL's through
// EmulatedMethod requests (Payloads.h). Global memory blocks of the system's (dropped data) are
// tokens too; the DLL reads a locked block in an emulated copy.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class Crossing : std::uint8_t {
    Value,         // unsigned 32 bits, zero-extended: flags, sizes, colours, message numbers
    Signed,        // int or LONG: sign-extended
    Handle,        // a window-system handle: sign-extended, as Windows widens them for 32-bit code
    WordParameter, // a message's WPARAM: zero-extended
    LongParameter, // a message's LPARAM: sign-extended
    Module,        // the DLL's instance: the bridge's module owns the DLL's classes and windows
    Resources,     // the DLL's instance as a source of resources (null: the system's)
    Procedure,     // a window procedure of the DLL's, or a token for a native one
    Text,          // const char*, terminated; null stays null
    Name,          // const char*, or a number below 0x10000 (a resource or a class atom)
    CountedText,   // const char* whose length is the next argument (-1: terminated)
    RectIn,        // RECT (the same layout in both worlds)
    RectInOut,
    RectOut,
    PointOut,     // POINT
    SizeOut,      // SIZE
    PaintIn,      // PAINTSTRUCT
    PaintOut,     //
    MessageIn,    // MSG
    MessageOut,   //
    ClassIn,      // WNDCLASSA: the structure, then its class name
    BrushIn,      // LOGBRUSH
    FontIn,       // LOGFONTA (the same layout)
    PenIn,        // LOGPEN (the same layout)
    BitsIn,       // CreateBitmap's bits, sized by the four arguments before
    ObjectOut,    // GetObjectA's buffer, of the size in the argument before
    TextBuffer,   // a buffer of the size in the next argument, for a terminated text
    Refused,      // a COM object or memory of the DLL's that cannot cross: refused unless null
    This,         // the proxy a COM method is called on: its token
    GuidIn,       // GUID, CLSID, IID (the same layout)
    GuidOut,      //
    WideText,     // const WCHAR*, terminated
    InterfaceOut, // void** receiving a native object: its token and interface cross out
    DropTarget,   // an IDropTarget of the DLL's, handed to the system
    FormatIn,     // FORMATETC, without a target device
    MediumOut,    // STGMEDIUM: its block and releasing object as tokens
    MediumIn,     // STGMEDIUM handed back to be released: its tokens end with it
    MemoryBlock,  // a global memory block of the system's, by its token
    BlockUnlock,  // GlobalUnlock's block: the DLL's copy goes back into it
    FindDataOut,  // WIN32_FIND_DATAA (the same layout)
    WideBuffer,   // a buffer of as many WCHARs as the next argument says
};

enum class Answer : std::uint8_t {
    Value,  // 32 bits (int, BOOL, UINT, COLORREF, HRESULT): the upper half is not the callee's
    Short,  // 16 bits, sign-extended (GetAsyncKeyState)
    Result, // an LRESULT, cut to 32 bits
    Handle, // a handle, which must fit 32 bits
    None,   // void
    Locked, // GlobalLock's: the block's bytes, which the DLL reads in an emulated copy
};

enum class CallStatus : std::int32_t { CarriedOut = 0, Refused = 1 };

struct WindowCall {
    const char* library; // as the DLL imports it, in capitals
    const char* name;
    Answer answer;
    std::uint32_t refusedAnswer; // what the DLL gets when the call is refused
    std::vector<Crossing> arguments;
};

const std::vector<WindowCall>& windowCalls();

// A COM interface whose objects cross: its methods are the table's entries first to
// first + count - 1, in the order of its virtual table.
struct ComInterface {
    const char* name;
    std::size_t first;
    std::size_t count;
};
const std::vector<ComInterface>& comInterfaces();
// The interface's number in comInterfaces(), or -1.
int comInterfaceIndex(const std::string& name);
// Whether the entry is a method of a COM interface rather than a function the DLL imports.
bool isMethod(const WindowCall& call);
// A method entry's place in its interface's virtual table.
std::size_t methodSlot(std::size_t index);
constexpr std::size_t AddRefSlot = 1, ReleaseSlot = 2;
// The entry's number, or -1 when the function is not in the table.
int windowCallIndex(const std::string& library, const std::string& name);

// The bytes a structure kind has in the DLL's 32-bit world; 0 for the other kinds.
std::size_t structureBytes32(Crossing crossing);
bool carriesIn(Crossing crossing);
bool carriesOut(Crossing crossing);
