/*
 * Identifies a file by what stat reports, not by how its path is spelt. of() records the device
 * and inode of an existing path. For a path not yet there, it records those of the folder the file
 * would be created in, plus the file's name. operator== compares all three fields, so two
 * identities match only for one existing file or one name in one folder.
 */
#include "FileIdentity.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>

namespace {
std::string directoryOf(const std::string& path) {
    // A bare name such as "out.wav" lies in the current folder. "/out.wav" has its slash at 0, so
    // it lies in the root rather than in an empty path.
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }
} // namespace

FileIdentity FileIdentity::of(const std::string& path) {
    FileIdentity identity;
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        identity.device = status.st_dev;
        identity.inode = status.st_ino;
        return identity;
    }
    // stat follows links, so the directory found is the one the file will be created in.
    std::string directory = directoryOf(path);
    if (::stat(directory.c_str(), &status) != 0)
        throw std::runtime_error("cannot reach the folder of " + path + ": " +
                                 std::strerror(errno));
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
    identity.nameInDirectory = nameOf(path);
    return identity;
}

bool FileIdentity::sameExisting(const std::string& path, const std::string& other) {
    struct stat first {};
    struct stat second {};
    return ::stat(path.c_str(), &first) == 0 && ::stat(other.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool FileIdentity::operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode &&
           nameInDirectory == other.nameInDirectory;
}
