/*
 * Builds a Windows-like process inside the emulator. Each DLL's PE image is relocated in host
 * memory, its import slots are patched, and the result is copied into a mapped emulated region.
 * Its static TLS block is then set up, and its TLS callbacks and entry point are called with
 * process attach. Imports resolve first against DLLs already loaded, matched by file name without
 * regard to case, and otherwise against SystemImports. Modules are kept in load order, so the
 * destructor can send detach to the last one loaded first.
 */
#include "EmulatedProcess.h"

#include "SystemImports.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {
// Reason codes passed as the second argument to TLS callbacks and entry points.
constexpr std::uint32_t ProcessDetach = 0;
constexpr std::uint32_t ProcessAttach = 1;

// With no slash, find_last_of gives npos and npos + 1 wraps to 0, so the whole path is kept:
// "a/b.dll" gives "b.dll" and "b.dll" stays "b.dll".
std::string fileName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }
} // namespace

// A relative address of 0 stands for not exported, so 0 is returned rather than the bare base.
std::uint32_t EmulatedModule::exportAddress(const std::string& symbol) const {
    const std::uint32_t rva = image.exportRva(symbol);
    return rva == 0 ? 0 : base + rva;
}

std::uint32_t EmulatedModule::exportAddressByOrdinal(std::uint16_t ordinal) const {
    const std::uint32_t rva = image.exportRvaByOrdinal(ordinal);
    return rva == 0 ? 0 : base + rva;
}

// Members are built in declaration order: cpu first, so SystemImports can take the emulator and
// this process when it is built.
EmulatedProcess::EmulatedProcess(std::uint64_t instructionLimit, WindowSystem* windows)
    : cpu(instructionLimit), windows(windows),
      system(std::make_unique<SystemImports>(cpu, *this, windows)) {}

EmulatedProcess::~EmulatedProcess() {
    // Runs in reverse load order, so a DLL is detached before the DLLs it may import from.
    for (auto module = modules.rbegin(); module != modules.rend(); ++module) {
        try {
            notify(**module, ProcessDetach);
        } catch (const std::exception&) {
            // A DLL that faults while detaching has nothing left to clean up: the whole
            // emulated process goes with it.
        }
    }
}

const EmulatedModule& EmulatedProcess::load(const std::string& path) {
    // The base is left at 0 until mapRegion picks it.
    auto module = std::make_unique<EmulatedModule>(
        EmulatedModule{fileName(path), 0, PeImage::fromFile(path)});
    PeImage& image = module->image;
    // mapRegion may place the image elsewhere when its preferred range is taken or not 64 KiB
    // aligned. relocate then adjusts the image to the base that was actually used.
    module->base = cpu.mapRegion(image.preferredBase(), image.size());
    image.relocate(module->base);
    // Import slots are patched in the host copy of the image. The whole image is copied into
    // emulated memory only after this, so the code never sees unbound slots.
    for (const PeImport& import : image.imports()) {
        const std::uint32_t address = bindImport(import);
        std::memcpy(image.memory().data() + import.slotRva, &address, 4);
    }
    std::memcpy(cpu.pointer(module->base, image.size()), image.memory().data(), image.size());
    cpu.addSymbol(module->base, module->name);
    // Export symbols let describe name fault addresses as module!symbol+offset.
    for (const auto& [symbol, rva] : image.exports())
        cpu.addSymbol(module->base + rva, module->name + "!" + symbol);
    // The module is added before its TLS and attach run, so moduleHandle, procAddress and moduleAt
    // find it while its own start-up code runs.
    modules.push_back(std::move(module));
    const EmulatedModule& loaded = *modules.back();
    setUpTls(loaded);
    notify(loaded, ProcessAttach);
    return loaded;
}

std::uint32_t EmulatedProcess::bindImport(const PeImport& import) const {
    // A DLL already loaded here takes precedence over the system functions. A named or ordinal
    // import it lacks is an error, with no fallback to SystemImports.
    const std::uint32_t handle = moduleHandle(import.library);
    if (findModule(handle) != nullptr) {
        const std::uint32_t address = import.name.empty()
                                          ? procAddressByOrdinal(handle, import.ordinal)
                                          : procAddress(handle, import.name);
        if (address != 0) return address;
        throw std::runtime_error(
            import.library + " exports no " +
            (import.name.empty() ? "ordinal " + std::to_string(import.ordinal) : import.name));
    }
    // moduleHandle gave a handle that is not a loaded module's, so SystemImports binds the import.
    return system->bind(import);
}

void EmulatedProcess::setUpTls(const EmulatedModule& module) {
    if (!module.image.hasTls()) return;
    const PeTlsDirectory tls = module.image.tls();
    // The template's end is checked against its start, so the unsigned subtraction below cannot
    // wrap into a huge size.
    if (tls.templateEnd < tls.templateStart) throw std::runtime_error("TLS template out of order");
    const std::uint32_t templateSize = tls.templateEnd - tls.templateStart;
    // The block is the initialised template followed by zeroFill zero bytes. For example, a
    // template from 0x100 to 0x140 with zeroFill 0x10 allocates 0x50 bytes.
    const std::uint32_t block = cpu.allocate(templateSize + tls.zeroFill);
    std::memcpy(cpu.pointer(block, templateSize), cpu.pointer(tls.templateStart, templateSize),
                templateSize);
    std::memset(cpu.pointer(block + templateSize, tls.zeroFill), 0, tls.zeroFill);
    // The slot number handed out by addStaticTlsBlock is stored in the module's TLS index
    // variable, where the code reads it to find its block in the thread's TLS array.
    cpu.write32(tls.indexAddress, cpu.addStaticTlsBlock(block));
}

void EmulatedProcess::notify(const EmulatedModule& module, std::uint32_t reason) {
    if (module.image.hasTls()) {
        const std::uint32_t callbacks = module.image.tls().callbacksAddress;
        // The callbacks form a zero-terminated array of function addresses; a callbacks address of
        // 0 means there are none. Each is called before the entry point with (base, reason, 0).
        for (std::uint32_t slot = callbacks; slot != 0 && cpu.read32(slot) != 0; slot += 4)
            cpu.call(cpu.read32(slot), {module.base, reason, 0});
    }
    if (module.image.entryRva() == 0) return;
    // Only an attach answered with 0 is a refusal; the answer to detach is ignored.
    if (cpu.call(module.base + module.image.entryRva(), {module.base, reason, 0}) == 0 &&
        reason == ProcessAttach)
        throw std::runtime_error(module.name + " refused to load: its entry point answered 0");
}

std::uint32_t EmulatedProcess::moduleHandle(const std::string& name) const {
    for (const auto& module : modules)
        if (strcasecmp(module->name.c_str(), name.c_str()) == 0) return module->base;
    return system->libraryHandle(name);
}

const EmulatedModule* EmulatedProcess::findModule(std::uint32_t handle) const {
    for (const auto& module : modules)
        if (module->base == handle) return module.get();
    return nullptr;
}

std::uint32_t EmulatedProcess::procAddress(std::uint32_t handle, const std::string& symbol) const {
    const EmulatedModule* module = findModule(handle);
    return module != nullptr ? module->exportAddress(symbol) : system->procAddress(handle, symbol);
}

std::uint32_t EmulatedProcess::procAddressByOrdinal(std::uint32_t handle,
                                                    std::uint16_t ordinal) const {
    const EmulatedModule* module = findModule(handle);
    // Ordinals resolve only for loaded DLLs; a system library handle gives 0.
    return module != nullptr ? module->exportAddressByOrdinal(ordinal) : 0;
}

WatchedCalls* EmulatedProcess::countCallsInto(WatchedCalls* calls) {
    return system->countInto(calls);
}

const EmulatedModule* EmulatedProcess::moduleAt(std::uint32_t address) const {
    for (const auto& module : modules)
        if (address >= module->base && address - module->base < module->image.size())
            return module.get();
    return nullptr;
}
