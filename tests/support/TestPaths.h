#pragma once
// The build and source folders of the running test or benchmark, found from its own executable. They are not
// compiled in: an absolute path in a translation unit makes the compiler cache miss in every other clone.

#include <QString>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace tarvik::test {

namespace detail {

struct TBuildFolders {
    QString Build;
    QString Source;
};

// The nearest folder above the executable that holds CMakeCache.txt, and the source folder it names.
inline TBuildFolders FindBuildFolders() {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    TBuildFolders found;
    for (fs::path dir = exe.parent_path(); !dir.empty(); dir = dir.parent_path()) {
        std::ifstream cache(dir / "CMakeCache.txt");
        if (cache) {
            found.Build = QString::fromStdString(dir.string());
            static const std::string kKey = "CMAKE_HOME_DIRECTORY:INTERNAL=";
            for (std::string line; std::getline(cache, line);)
                if (line.starts_with(kKey)) found.Source = QString::fromStdString(line.substr(kKey.size()));
            break;
        }
        if (dir == dir.root_path()) break;
    }
    return found;
}

inline const TBuildFolders& BuildFolders() {
    static const TBuildFolders folders = FindBuildFolders();
    return folders;
}

}  // namespace detail

// Where the programs are built, and the program data copied beside them.
inline QString BinDir() { return detail::BuildFolders().Build + "/bin"; }

// The repository's checkout the build was configured from.
inline QString SourceDir() { return detail::BuildFolders().Source; }

// Where window tests leave their screenshots for people to look at.
inline QString ScreenshotDir() { return detail::BuildFolders().Build + "/screenshots"; }

}  // namespace tarvik::test
