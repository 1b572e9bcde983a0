#pragma once
#include <string>

#include "TempDir.h"

namespace testsupport {

// The kit library copied into a temporary folder of its own and loaded from there with dlopen,
// so that a test decides what the kit finds beside itself: the product profiles in "Config/"
// and the plug-ins in "Drivers/". Never unloaded: the kit's statics stay valid for the process.
class KitCopy {
public:
    // `library` is the built kit; an empty folder is made beside its copy.
    explicit KitCopy(const std::string& library);
    KitCopy(const KitCopy&) = delete;
    KitCopy& operator=(const KitCopy&) = delete;

    // False when the copy did not load (the test has failed already).
    bool Loaded() const { return m_kit != nullptr; }
    const TempDir& Dir() const { return m_dir; }

    // The product profiles that ship with the kit, beside the copy.
    void PlaceProfiles() const;
    // One more profile file beside them.
    void AddProfile(const std::string& fileName, const std::string& json) const;
    // Copies of the plug-ins that ship with the kit.
    void PlacePlugins() const;

    // The copy's exported function of that name, typed as the caller says; null when the copy
    // has none.
    template <typename Function>
    Function Get(const char* name) const {
        return reinterpret_cast<Function>(Symbol(name));
    }

private:
    void* Symbol(const char* name) const;

    std::string m_library;
    TempDir m_dir;
    void* m_kit = nullptr;
};

}  // namespace testsupport
