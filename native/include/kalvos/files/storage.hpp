// Local storage of the kit's file values: temporary files under one directory per process, so that
// contents of hundreds of MB live on disk and never whole in memory.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace kalvos::files {

// A failed file operation: errno and the path it concerned.
class FileError : public std::system_error {
public:
    FileError(int err, const std::string& what, std::string path)
        : std::system_error(err, std::generic_category(), what), path_(std::move(path)) {}
    const std::string& path() const noexcept { return path_; }

private:
    std::string path_;
};

// The process's directory of temporary files, an absolute path, created on first use (again in a
// forked child, which must not share its parent's). The process keeps the directory's lock file
// locked for its life; the first use in a process also removes the directories of the kit whose
// process has ended (their lock can be taken). Thread-safe, and usable in a child forked at any time.
std::string process_directory();

// Removes the directory of this process with everything in it; a child's call leaves its parent's
// directory alone. Safe to call more than once.
void remove_process_directory() noexcept;

// True once this process (not its parent) has a directory of its own.
bool has_process_directory() noexcept;

// One temporary file in the process directory. It is removed with this object unless its path was
// handed out (`expose`), since then some other code may still open it by name; exposed files go
// with the directory at exit. A forked child that drops its inherited copy leaves the file to the
// parent that made it.
class TempFile {
public:
    TempFile();  // creates the empty file
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& path() const { return path_; }
    void expose() { exposed_ = true; }
    bool exposed() const { return exposed_; }

private:
    std::string path_;
    bool exposed_ = false;
    int owner_pid_ = 0;
};

// Writes `data` to `path` from its start, replacing what was there.
void write_file(const std::string& path, std::string_view data);

// Copies the file at `from` into `to` (replacing its content), chunk by chunk.
void copy_file(const std::string& from, const std::string& to);

// Reads the file at `path` to its end, however its size differs from what stat() tells (files of
// /proc, a file still growing). `room(n)` returns a buffer of at least n bytes that keeps the bytes
// read so far; it is first asked for exactly the size the file has now, so that a file of the size
// stat() tells is read into that one buffer, and for more only when a read past it finds more.
// Returns the number of bytes read.
std::size_t read_to_end(const std::string& path, const std::function<char*(std::size_t)>& room);

}  // namespace kalvos::files
