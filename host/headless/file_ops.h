// The file operations an all-or-nothing output needs, done the host system's way.
#pragma once

#include <cstdio>
#include <string>

// Creates a file that did not exist before, named after `path` with a suffix, open for binary
// writing with the permissions a plain fopen would give. Null (with `error` set) on failure.
std::FILE* CreateUniqueFileBeside(const std::string& path, std::string& createdName,
                                  std::string& error);

// Renames `from` to `to`, replacing a file of that name.
bool ReplaceFileWith(const std::string& from, const std::string& to);

// Flushes the stream and waits until the system has its bytes on the disk.
bool SyncToDisk(std::FILE* stream);

// Removes a file from within a signal handler (async-signal-safe).
void RemoveFileFromSignalHandler(const char* path);
