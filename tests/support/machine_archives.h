// machine_archives.h - the .jar and .zip files under /usr/share, for the
// suites that check real archives: regular files only (no links), at most
// largest bytes, sorted by path.  Empty where there are none.
#ifndef TOV_TEST_MACHINE_ARCHIVES_H
#define TOV_TEST_MACHINE_ARCHIVES_H

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace machine_archives
{

inline std::vector<std::string> UnderUsrShare(uintmax_t largest = UINTMAX_MAX)
{
    namespace fs = std::filesystem;
    std::vector<std::string> paths;
    std::error_code error;
    for (fs::recursive_directory_iterator
             it("/usr/share", fs::directory_options::skip_permission_denied, error),
         end;
         it != end; it.increment(error)) {
        if (error)
            break;
        std::string ext = it->path().extension().string();
        if ((ext == ".jar" || ext == ".zip") && it->is_regular_file(error) && !it->is_symlink() &&
            it->file_size(error) <= largest)
            paths.push_back(it->path().string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

} // namespace machine_archives

#endif
