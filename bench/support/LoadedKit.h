// Which kit a benchmark really runs: the files of the kit, its preprocessing library and its
// plug-ins that this process has mapped.
#pragma once

#include <string>

namespace bench {

// The path of the mapped shared library whose file name is `name`; empty when none is mapped.
std::string MappedLibrary(const std::string& name);

// One line naming the kit's libraries and plug-ins that are mapped now. With a `kitFolder`,
// also whether every one of them came from it (and its Drivers/); `fromFolder` says so.
std::string DescribeLoadedKit(const std::string& kitFolder, bool& fromFolder);

}  // namespace bench
