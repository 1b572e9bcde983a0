/*
 * Points the library's log at a temporary folder for the object's lifetime and reads back every
 * regular file in it, minus the prefix that Mark set aside.
 */
#include "LogCapture.h"

#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "log.h"

namespace testsupport {

LogCapture::LogCapture() {
    LogCustom::Release();
    EXPECT_EQ(LogCustom::Initance(m_dir.Path(), "link", "link", false), 0);
}

LogCapture::~LogCapture() { LogCustom::Release(); }

std::string LogCapture::Text() const {
    std::string all;
    if (DIR* dir = opendir(m_dir.Path().c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string path = m_dir.File(entry->d_name);
            struct stat st {};
            if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) all += ReadFile(path);
        }
        closedir(dir);
    }
    // When the log is no longer than the mark, an empty string comes back instead of substr
    // throwing.
    return m_skip < all.size() ? all.substr(m_skip) : std::string();
}

size_t LogCapture::Count(const std::string& text) const {
    const std::string all = Text();
    size_t count = 0;
    // The search resumes past each match, so hits never overlap: "aa" in "aaaa" counts 2.
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++count;
    return count;
}

}  // namespace testsupport
