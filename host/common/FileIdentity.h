#pragma once

// Which file a path names, as the file system sees it: two paths that reach one file through
// links, "..", or a different spelling compare equal. An existing file is its device and inode;
// a file not yet there is its resolved directory (device and inode) and its name in it, so two
// outputs not yet written still clash when they would land on one file.

#include <string>
#include <sys/types.h>

class FileIdentity {
public:
    // Throws std::runtime_error when neither the file nor its directory can be looked up.
    static FileIdentity of(const std::string& path);

    // Whether both paths name one existing file or folder, however each is spelt (links, bind
    // mounts, ".."); false when either cannot be looked up.
    static bool sameExisting(const std::string& path, const std::string& other);

    bool operator==(const FileIdentity& other) const;
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }

private:
    dev_t device{0};
    ino_t inode{0};
    std::string nameInDirectory; // empty for an existing file
};
