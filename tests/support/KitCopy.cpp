/*
 * Copies the kit library into the object's own temporary folder, loads that copy with dlopen, and
 * fills the folder with the profiles and plug-ins a test asks for; every symbol lookup goes
 * through the one handle the constructor opened.
 */
#include "KitCopy.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace testsupport {

namespace fs = std::filesystem;

KitCopy::KitCopy(const std::string& library) : m_library(library) {
    const std::string copy = m_dir.File(fs::path(library).filename());
    fs::copy_file(library, copy);
    m_kit = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(m_kit, nullptr) << dlerror();
}

void KitCopy::PlaceProfiles() const { fs::copy(fs::path(m_library).parent_path() / "Config", m_dir.File("Config")); }

void KitCopy::AddProfile(const std::string& fileName, const std::string& json) const {
    fs::create_directories(m_dir.File("Config"));
    WriteFile(m_dir.File("Config/" + fileName), json);
}

void KitCopy::PlacePlugins() const { fs::copy(fs::path(m_library).parent_path() / "Drivers", m_dir.File("Drivers")); }

// A failed load leaves m_kit null, so each later lookup yields null and adds one more test
// failure.
void* KitCopy::Symbol(const char* name) const {
    void* symbol = m_kit != nullptr ? dlsym(m_kit, name) : nullptr;
    EXPECT_NE(symbol, nullptr) << name;
    return symbol;
}

}  // namespace testsupport
