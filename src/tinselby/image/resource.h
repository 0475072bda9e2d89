// Resources compiled into a program: blobs found by type and number, the way
// a module's resource section is searched. A "module" is a resource table;
// null stands for the program's own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tinselby {

struct Resource {
    const char* type;            // "BITMAP", "PTMOD", "ICON", "GROUP_ICON", ...
    std::uint32_t number;
    const unsigned char* data;   // static storage, never released
    std::size_t size;            // bytes
};

struct ResourceTable {
    const Resource* entries;
    std::size_t count;
};

using ModuleHandle = const ResourceTable*;

// The program's own resources; a program sets it before it loads anything.
// Null means the program has none.
extern ModuleHandle programModule;

// The program's own module (programModule).
ModuleHandle getModuleHandle();

// The resource of `type` and `number` in `module` (null: the program's own),
// or null when there is none.
const Resource* findResource(ModuleHandle module, const char* type, std::uint32_t number);

} // namespace tinselby
