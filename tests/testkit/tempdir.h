#pragma once

#include <string>

namespace testkit {

// A folder of its own for a test run, removed with everything in it at the end.
class TempDir {
public:
    // Memory (/dev/shm) where it can be: there a file written often never waits on a busy disk.
    enum class Place { Temp, Memory };

    explicit TempDir(const std::string &prefix, Place place = Place::Temp);
    ~TempDir();

    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    bool ok() const { return !m_path.empty(); }
    const std::string &path() const { return m_path; }
    std::string file(const std::string &name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

} // namespace testkit
