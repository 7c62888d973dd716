/*
 * Makes a fresh folder with mkdtemp, named prefix plus six unique characters. It goes under
 * /dev/shm when Memory is asked for and that folder is writable, and in the system's temporary
 * directory otherwise. If creation fails the path stays empty, so ok() is false and the destructor
 * removes nothing.
 */
#include "testkit/tempdir.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace testkit {

TempDir::TempDir(const std::string &prefix, Place place)
{
    const bool inMemory = place == Place::Memory && ::access("/dev/shm", W_OK | X_OK) == 0;
    const std::filesystem::path parent =
        inMemory ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
    std::string pattern = (parent / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()))
        m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    if (!m_path.empty())
        std::filesystem::remove_all(m_path, ignored);
}

} // namespace testkit
