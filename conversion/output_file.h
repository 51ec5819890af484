// Saving a file as a whole or not at all: the converted log replaces what stood
// at its path only once every byte of it has reached the disk.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <functional>
#include <stdexcept>

// The converted log could not be saved; the message names the path and the reason.
struct WriteError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Hands the next piece of the file's content on.
using WriteBytes = std::function<void(QByteArrayView)>;

// Writes into path what produce hands to its WriteBytes, in order, each '\n'
// becoming the platform's line end. A file already at path keeps its content
// until the new one is complete and synced to the disk, and keeps its
// permissions; anything but a regular file there is refused, and so is a link
// that another user planted in a shared folder. Throws WriteError
// ("<path>: <reason>"); so may produce, and either way nothing at path changes.
void replaceFile(const QString &path, const std::function<void(const WriteBytes &)> &produce);
