/*
 * Reads /proc/self/maps to find where each of the kit's libraries is mapped. DescribeLoadedKit
 * lists those paths and checks each one against the kit folder with its real path resolved.
 */
#include "LoadedKit.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace bench {
namespace {

// Paths are relative to the kit folder, and the Drivers/ entries are looked up by file name alone.
constexpr const char* kKitLibraries[] = {"libTorvane_api.so", "libKPImgPreProcess.so", "Drivers/libhalden_tof.so",
                                         "Drivers/librc1720.so"};

std::string RealFolder(const std::string& path) {
    char resolved[PATH_MAX];
    // If realpath fails, the path is returned unchanged.
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

}  // namespace

std::string MappedLibrary(const std::string& name) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const size_t slash = line.rfind('/');
        // The text after the line's last slash must equal `name` exactly, so "libtool.so" does not
        // match "libtool.so.1".
        if (slash == std::string::npos || line.compare(slash + 1, std::string::npos, name) != 0) continue;
        // The path column starts at the line's first slash, and the first matching mapping wins.
        return line.substr(line.find('/'));
    }
    return "";
}

std::string DescribeLoadedKit(const std::string& kitFolder, bool& fromFolder) {
    const std::string folder = kitFolder.empty() ? "" : RealFolder(kitFolder);
    std::ostringstream text;
    fromFolder = true;
    for (const std::string library : kKitLibraries) {
        const size_t slash = library.rfind('/');
        const std::string path = MappedLibrary(slash == std::string::npos ? library : library.substr(slash + 1));
        if (path.empty()) continue;  // a plug-in this camera does not load
        text << (text.tellp() > 0 ? ", " : "") << path;
        // A library must sit at folder plus its relative name, for example
        // folder/Drivers/librc1720.so.
        if (!folder.empty() && path != folder + "/" + library) fromFolder = false;
    }
    if (!folder.empty()) text << (fromFolder ? " (all from " : " (NOT all from ") << folder << ")";
    return text.str();
}

}  // namespace bench
