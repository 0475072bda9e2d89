// A temporary folder of one test's own: a new, uniquely named folder under
// the system's temporary folder, removed with everything in it when the
// object goes. Two runs of the suite on one machine never share one.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace tinselby {

namespace test {

struct TempFolder {
    std::string path;  // empty when no folder could be made

    // `label` begins the folder's name (any '/' becomes '_').
    explicit TempFolder(std::string label = "tinselby")
    {
        for (char& c : label)
            if (c == '/')
                c = '_';
        std::error_code error;
        const std::filesystem::path base = std::filesystem::temp_directory_path(error);
        std::string pattern = ((error ? std::filesystem::path("/tmp") : base) / (label + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) != nullptr)
            path = pattern;
    }
    ~TempFolder()
    {
        if (path.empty())
            return;
        std::error_code ignored;
        // A test may have taken its own rights away to check a failure.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
};

} // namespace test

} // namespace tinselby
