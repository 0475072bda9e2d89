/*
 * Finds compiled-in blobs by a linear search of a resource table, with programModule standing in
 * for a null module.
 */
#include <tinselby/image/resource.h>

#include <cstring>

namespace tinselby {

ModuleHandle programModule = nullptr;

ModuleHandle getModuleHandle()
{
    return programModule;
}

const Resource* findResource(ModuleHandle module, const char* type, std::uint32_t number)
{
    if (module == nullptr)
        module = programModule;
    if (module == nullptr || type == nullptr)
        return nullptr;
    for (std::size_t i = 0; i < module->count; ++i) {
        const Resource& r = module->entries[i];
        // Entries without data are passed over, and the first match wins if a type and number
        // occur twice.
        if (r.number == number && r.data != nullptr && std::strcmp(r.type, type) == 0)
            return &r;
    }
    return nullptr;
}

} // namespace tinselby
