#include "Shortcut.h"

#include "Conversions.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

// A symbolic link is what a shell shortcut is on Windows: a dropped link stands for its target.
void resolveShortcut(char* path) {
    struct stat status {};
    if (lstat(path, &status) != 0 || !S_ISLNK(status.st_mode)) return;
    char target[PATH_MAX];
    if (!realpath(path, target)) return;
    copyText(path, DroppedPathSize, target);
}
