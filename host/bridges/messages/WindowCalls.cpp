/*
 * Builds, once, the table of calls a 32-bit DLL may make, and answers questions about it by
 * position. The imported functions come first, then each COM interface that addInterface appends:
 * IUnknown's three methods, then its own. comInterfaces groups consecutive entries whose library
 * has no dot into interfaces. Because of that grouping, the order of the addInterface calls and of
 * methods within each one is the virtual-table order that methodSlot reports. The per-kind
 * functions at the end tell how many 32-bit bytes a structure argument has and whether its data
 * travels in the request, in the reply, or both.
 */
#include "WindowCalls.h"

#include "Structures32.h"

#include <cstring>
#include <strings.h>

namespace {
using C = Crossing;
using A = Answer;
// What a COM function of the DLL's answers when it cannot cross.
constexpr std::uint32_t NotImplemented = 0x80004001u;
// What a QueryInterface of the DLL's answers when refused: COM's E_NOINTERFACE, so the DLL sees
// the interface as unsupported.
constexpr std::uint32_t NoInterface = 0x80004002u;

// A COM interface's entries: IUnknown's three methods, then its own.
void addInterface(std::vector<WindowCall>& calls, const char* name,
                  std::vector<std::pair<const char*, std::vector<Crossing>>> methods) {
    // QueryInterface, AddRef and Release must take slots 0, 1 and 2 in this order, matching
    // AddRefSlot and ReleaseSlot in the header; reordering them shifts every method's slot.
    calls.push_back(
        {name, "QueryInterface", A::Value, NoInterface, {C::This, C::GuidIn, C::InterfaceOut}});
    calls.push_back({name, "AddRef", A::Value, 0, {C::This}});
    calls.push_back({name, "Release", A::Value, 0, {C::This}});
    // The pairs come by value, so each argument list is moved into its entry; a refused method
    // answers E_NOTIMPL.
    for (auto& [method, arguments] : methods)
        calls.push_back({name, method, A::Value, NotImplemented, std::move(arguments)});
}

// Declared ahead so windowCalls can sit before the long table it builds.
std::vector<WindowCall> allCalls();
} // namespace

const std::vector<WindowCall>& windowCalls() {
    // A function-local static is built on the first call, with initialization the language makes
    // thread-safe; every later call returns the same vector, so entry numbers stay fixed for the
    // process.
    static const std::vector<WindowCall> calls = allCalls();
    return calls;
}

namespace {
// clang-format off
std::vector<WindowCall> allCalls() {
    // Every import's library name contains a dot, which is how isMethod tells imports from
    // interface methods. Most refused imports answer 0; CoCreateInstance and RegisterDragDrop
    // answer NotImplemented.
    std::vector<WindowCall> calls = {
        {"USER32.DLL", "BeginPaint", A::Handle, 0, {C::Handle, C::PaintOut}},
        {"USER32.DLL", "CallWindowProcA", A::Result, 0,
         {C::Procedure, C::Handle, C::Value, C::WordParameter, C::LongParameter}},
        {"USER32.DLL", "CreateWindowExA", A::Handle, 0,
         {C::Value, C::Name, C::Text, C::Value, C::Signed, C::Signed, C::Signed, C::Signed,
          C::Handle, C::Handle, C::Module, C::Refused}},
        {"USER32.DLL", "DefWindowProcA", A::Result, 0,
         {C::Handle, C::Value, C::WordParameter, C::LongParameter}},
        {"USER32.DLL", "DestroyWindow", A::Value, 0, {C::Handle}},
        {"USER32.DLL", "DispatchMessageA", A::Result, 0, {C::MessageIn}},
        {"USER32.DLL", "DrawTextA", A::Value, 0,
         {C::Handle, C::CountedText, C::Signed, C::RectInOut, C::Value}},
        {"USER32.DLL", "EndPaint", A::Value, 0, {C::Handle, C::PaintIn}},
        {"USER32.DLL", "FillRect", A::Value, 0, {C::Handle, C::RectIn, C::Handle}},
        {"USER32.DLL", "GetAsyncKeyState", A::Short, 0, {C::Signed}},
        {"USER32.DLL", "GetCursorPos", A::Value, 0, {C::PointOut}},
        {"USER32.DLL", "GetDC", A::Handle, 0, {C::Handle}},
        {"USER32.DLL", "GetDoubleClickTime", A::Value, 0, {}},
        {"USER32.DLL", "GetSysColorBrush", A::Handle, 0, {C::Signed}},
        {"USER32.DLL", "GetUpdateRect", A::Value, 0, {C::Handle, C::RectOut, C::Value}},
        {"USER32.DLL", "GetWindowLongA", A::Value, 0, {C::Handle, C::Signed}},
        {"USER32.DLL", "GetWindowRect", A::Value, 0, {C::Handle, C::RectOut}},
        {"USER32.DLL", "GetWindowTextA", A::Value, 0, {C::Handle, C::TextBuffer, C::Signed}},
        {"USER32.DLL", "IsWindow", A::Value, 0, {C::Handle}},
        {"USER32.DLL", "LoadBitmapA", A::Handle, 0, {C::Resources, C::Name}},
        {"USER32.DLL", "LoadCursorA", A::Handle, 0, {C::Resources, C::Name}},
        {"USER32.DLL", "PeekMessageA", A::Value, 0,
         {C::MessageOut, C::Handle, C::Value, C::Value, C::Value}},
        {"USER32.DLL", "RegisterClassA", A::Value, 0, {C::ClassIn}},
        {"USER32.DLL", "ReleaseDC", A::Value, 0, {C::Handle, C::Handle}},
        {"USER32.DLL", "SendMessageA", A::Result, 0,
         {C::Handle, C::Value, C::WordParameter, C::LongParameter}},
        {"USER32.DLL", "SetFocus", A::Handle, 0, {C::Handle}},
        {"USER32.DLL", "SetWindowLongA", A::Value, 0, {C::Handle, C::Signed, C::Signed}},
        {"USER32.DLL", "SetWindowTextA", A::Value, 0, {C::Handle, C::Text}},
        {"USER32.DLL", "UnregisterClassA", A::Value, 0, {C::Name, C::Module}},
        {"GDI32.DLL", "BitBlt", A::Value, 0,
         {C::Handle, C::Signed, C::Signed, C::Signed, C::Signed, C::Handle, C::Signed, C::Signed,
          C::Value}},
        {"GDI32.DLL", "CreateBitmap", A::Handle, 0,
         {C::Signed, C::Signed, C::Value, C::Value, C::BitsIn}},
        {"GDI32.DLL", "CreateBrushIndirect", A::Handle, 0, {C::BrushIn}},
        {"GDI32.DLL", "CreateCompatibleBitmap", A::Handle, 0, {C::Handle, C::Signed, C::Signed}},
        {"GDI32.DLL", "CreateCompatibleDC", A::Handle, 0, {C::Handle}},
        {"GDI32.DLL", "CreateFontIndirectA", A::Handle, 0, {C::FontIn}},
        {"GDI32.DLL", "CreatePenIndirect", A::Handle, 0, {C::PenIn}},
        {"GDI32.DLL", "CreateSolidBrush", A::Handle, 0, {C::Value}},
        {"GDI32.DLL", "DeleteDC", A::Value, 0, {C::Handle}},
        {"GDI32.DLL", "DeleteObject", A::Value, 0, {C::Handle}},
        {"GDI32.DLL", "GetCurrentObject", A::Handle, 0, {C::Handle, C::Value}},
        {"GDI32.DLL", "GetObjectA", A::Value, 0, {C::Handle, C::Signed, C::ObjectOut}},
        {"GDI32.DLL", "GetTextExtentPoint32A", A::Value, 0,
         {C::Handle, C::CountedText, C::Signed, C::SizeOut}},
        {"GDI32.DLL", "LineTo", A::Value, 0, {C::Handle, C::Signed, C::Signed}},
        {"GDI32.DLL", "MoveToEx", A::Value, 0, {C::Handle, C::Signed, C::Signed, C::PointOut}},
        {"GDI32.DLL", "SelectObject", A::Handle, 0, {C::Handle, C::Handle}},
        {"GDI32.DLL", "SetBkColor", A::Value, 0, {C::Handle, C::Value}},
        {"GDI32.DLL", "SetBkMode", A::Value, 0, {C::Handle, C::Signed}},
        {"GDI32.DLL", "SetTextColor", A::Value, 0, {C::Handle, C::Value}},
        {"OLE32.DLL", "OleInitialize", A::Value, 0, {C::Refused}},
        {"OLE32.DLL", "OleUninitialize", A::None, 0, {}},
        {"OLE32.DLL", "CoCreateInstance", A::Value, NotImplemented,
         {C::GuidIn, C::Refused, C::Value, C::GuidIn, C::InterfaceOut}},
        {"OLE32.DLL", "RegisterDragDrop", A::Value, NotImplemented, {C::Handle, C::DropTarget}},
        {"OLE32.DLL", "RevokeDragDrop", A::Value, 0, {C::Handle}},
        {"OLE32.DLL", "ReleaseStgMedium", A::None, 0, {C::MediumIn}},
        {"SHELL32.DLL", "DragQueryFileA", A::Value, 0,
         {C::MemoryBlock, C::Value, C::TextBuffer, C::Value}},
        // Dropped data's blocks, which belong to the drag's source.
        {"KERNEL32.DLL", "GlobalLock", A::Locked, 0, {C::MemoryBlock}},
        {"KERNEL32.DLL", "GlobalSize", A::Value, 0, {C::MemoryBlock}},
        {"KERNEL32.DLL", "GlobalUnlock", A::Value, 0, {C::BlockUnlock}},
        // A dropped shortcut's name, in the code page of the host's system.
        {"KERNEL32.DLL", "MultiByteToWideChar", A::Value, 0,
         {C::Value, C::Value, C::CountedText, C::Signed, C::WideBuffer, C::Signed}},
    };
    // With no methods of its own, IUnknown gets just the three entries, slots 0 to 2.
    addInterface(calls, "IUnknown", {});
    // Its own methods follow IUnknown's three, so GetData is slot 3 and EnumDAdvise slot 11,
    // twelve entries in all.
    addInterface(calls, "IDataObject", {
        {"GetData", {C::This, C::FormatIn, C::MediumOut}},
        {"GetDataHere", {C::This, C::FormatIn, C::Refused}},
        {"QueryGetData", {C::This, C::FormatIn}},
        {"GetCanonicalFormatEtc", {C::This, C::FormatIn, C::Refused}},
        {"SetData", {C::This, C::FormatIn, C::Refused, C::Value}},
        {"EnumFormatEtc", {C::This, C::Value, C::Refused}},
        {"DAdvise", {C::This, C::FormatIn, C::Value, C::Refused, C::Refused}},
        {"DUnadvise", {C::This, C::Value}},
        {"EnumDAdvise", {C::This, C::Refused}},
    });
    // GetPath takes slot 3 and SetPath slot 20, twenty-one entries in all; the list must keep the
    // interface's declared order.
    addInterface(calls, "IShellLinkA", {
        {"GetPath", {C::This, C::TextBuffer, C::Signed, C::FindDataOut, C::Value}},
        {"GetIDList", {C::This, C::Refused}},
        {"SetIDList", {C::This, C::Refused}},
        {"GetDescription", {C::This, C::TextBuffer, C::Signed}},
        {"SetDescription", {C::This, C::Text}},
        {"GetWorkingDirectory", {C::This, C::TextBuffer, C::Signed}},
        {"SetWorkingDirectory", {C::This, C::Text}},
        {"GetArguments", {C::This, C::TextBuffer, C::Signed}},
        {"SetArguments", {C::This, C::Text}},
        {"GetHotkey", {C::This, C::Refused}},
        {"SetHotkey", {C::This, C::Value}},
        {"GetShowCmd", {C::This, C::Refused}},
        {"SetShowCmd", {C::This, C::Signed}},
        {"GetIconLocation", {C::This, C::TextBuffer, C::Signed, C::Refused}},
        {"SetIconLocation", {C::This, C::Text, C::Signed}},
        {"SetRelativePath", {C::This, C::Text, C::Value}},
        {"Resolve", {C::This, C::Handle, C::Value}},
        {"SetPath", {C::This, C::Text}},
    });
    // Six methods after IUnknown's three: GetClassID at slot 3 through GetCurFile at slot 8.
    addInterface(calls, "IPersistFile", {
        {"GetClassID", {C::This, C::GuidOut}},
        {"IsDirty", {C::This}},
        {"Load", {C::This, C::WideText, C::Value}},
        {"Save", {C::This, C::WideText, C::Value}},
        {"SaveCompleted", {C::This, C::WideText}},
        {"GetCurFile", {C::This, C::Refused}},
    });
    return calls;
}
// clang-format on
} // namespace

// Walks the whole table once, in order, and records each run of method entries that share a
// library name as one interface: its name, its first index and how many entries it has.
const std::vector<ComInterface>& comInterfaces() {
    static const std::vector<ComInterface> interfaces = [] {
        std::vector<ComInterface> found;
        const auto& calls = windowCalls();
        for (std::size_t i = 0; i < calls.size(); ++i) {
            if (!isMethod(calls[i])) continue;
            // A new interface starts only when the name differs from the previous group's. Two
            // adjacent addInterface calls with one name would merge into one group. For example,
            // IUnknown's entries at N..N+2 give {IUnknown, N, 3}, and IDataObject's then give
            // {IDataObject, N+3, 12}.
            if (found.empty() || std::strcmp(found.back().name, calls[i].library) != 0)
                found.push_back({calls[i].library, i, 0});
            ++found.back().count;
        }
        return found;
    }();
    return interfaces;
}

// Linear search with an exact, case-sensitive match on the interface name; -1 when no interface
// has it.
int comInterfaceIndex(const std::string& name) {
    const auto& interfaces = comInterfaces();
    for (std::size_t i = 0; i < interfaces.size(); ++i)
        if (name == interfaces[i].name) return int(i);
    return -1;
}

// Finds the interface whose range holds the table index and returns the offset into it. For
// example, IDataObject starting at N+3 makes index N+6 (GetData) slot 3. An import's index also
// gives 0, the same as QueryInterface's slot, so the result only means something for entries
// isMethod accepts.
std::size_t methodSlot(std::size_t index) {
    for (const ComInterface& found : comInterfaces())
        if (index >= found.first && index < found.first + found.count) return index - found.first;
    return 0;
}

// Interface names such as IDataObject carry no dot, while every imported library name does.
bool isMethod(const WindowCall& call) { return std::strchr(call.library, '.') == nullptr; }

// The library is compared ignoring case, because the DLL's imports may differ in case from the
// table's capitals; the function name must match exactly. The first match wins, and an interface
// name given as library finds its methods too.
int windowCallIndex(const std::string& library, const std::string& name) {
    const auto& calls = windowCalls();
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (strcasecmp(calls[i].library, library.c_str()) == 0 && name == calls[i].name)
            return int(i);
    return -1;
}

// Sizes of the 32-bit layouts from Structures32.h. Text, buffers, BitsIn and ObjectOut give 0
// because their lengths come from a terminator or another argument. InterfaceOut crosses as a
// HandedObject rather than a raw pointer.
std::size_t structureBytes32(Crossing crossing) {
    switch (crossing) {
    case C::RectIn:
    case C::RectInOut:
    case C::RectOut: return sizeof(Rect32);
    case C::PointOut: return sizeof(Point32);
    case C::SizeOut: return Size32Bytes;
    case C::PaintIn:
    case C::PaintOut: return sizeof(Paint32);
    case C::MessageIn:
    case C::MessageOut: return sizeof(Message32);
    case C::ClassIn: return sizeof(Class32);
    case C::BrushIn: return sizeof(Brush32);
    case C::FontIn: return LogFont32Bytes;
    case C::PenIn: return LogPen32Bytes;
    case C::GuidIn:
    case C::GuidOut: return Guid32Bytes;
    case C::FormatIn: return sizeof(Format32);
    case C::MediumOut:
    case C::MediumIn: return sizeof(Medium32);
    case C::InterfaceOut: return sizeof(HandedObject);
    case C::FindDataOut: return FindData32Bytes;
    default: return 0;
    }
}

// The kinds whose pointed-to data is copied from emulated memory into a blob of the request, in
// argument order. Refused, MemoryBlock and the handle kinds carry only their 32-bit value, and
// RectInOut appears here and in carriesOut.
bool carriesIn(Crossing crossing) {
    switch (crossing) {
    case C::Text:
    case C::Name:
    case C::CountedText:
    case C::RectIn:
    case C::RectInOut:
    case C::PaintIn:
    case C::MessageIn:
    case C::ClassIn:
    case C::BrushIn:
    case C::FontIn:
    case C::PenIn:
    case C::BitsIn:
    case C::GuidIn:
    case C::WideText:
    case C::FormatIn:
    case C::MediumIn:
    case C::BlockUnlock: return true;
    default: return false;
    }
}

// The kinds for which the reply carries a blob that is written back into emulated memory.
// TextBuffer and WideBuffer are out only, sized by the next argument; RectInOut goes both ways, so
// its rectangle crosses twice.
bool carriesOut(Crossing crossing) {
    switch (crossing) {
    case C::RectInOut:
    case C::RectOut:
    case C::PointOut:
    case C::SizeOut:
    case C::PaintOut:
    case C::MessageOut:
    case C::ObjectOut:
    case C::TextBuffer:
    case C::GuidOut:
    case C::InterfaceOut:
    case C::MediumOut:
    case C::FindDataOut:
    case C::WideBuffer: return true;
    default: return false;
    }
}
