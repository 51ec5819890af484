// Failures that a disk, a network file system or a quota hands to a save,
// made on demand: this program's own write, fsync, fdatasync, syncfs and close stand
// in front of the C library's and fail once when told to, and its rename lets
// a test act the moment the new file is in place.
#pragma once

#include <QByteArray>
#include <functional>

enum class FailingCall {
    Write,          // takes no byte and says no error, the C library's errno left stale
    FileSync,       // fsync or fdatasync of a file in the folder
    FolderSync,     // fsync or fdatasync of the folder itself
    FileSystemSync, // syncfs through a file in the folder
    Close,          // close of a file in the folder: the descriptor is gone all the same
};

// The next `times` calls of that kind on the folder given, or on a file in it,
// fail with error (a Write takes nothing instead); other calls go through.
void failNextCalls(FailingCall call, const QByteArray &folder, int error, int times = 1);

// Calls off the failures still waiting and tells how many there were, so that
// a test sees whether the call it meant to fail was made at all.
int stopFailingCalls();

// Runs then once, right after the next rename that succeeds: the moment the new
// file is in place and its folder not yet synced.
void afterNextRename(std::function<void()> then);
