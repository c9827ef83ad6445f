// Local storage of the kit's file values: temporary files under one directory per process, so that
// contents of hundreds of MB live on disk and never whole in memory.
#pragma once

#include <cstddef>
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

// The process's directory of temporary files, created on first use (again in a forked child, which
// must not share its parent's). Thread-safe.
std::string process_directory();

// Removes the directory of this process with everything in it; a child's call leaves its parent's
// directory alone. Safe to call more than once.
void remove_process_directory() noexcept;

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

// The size of the file at `path` and a read of its whole content into `out` (which holds at least
// `capacity` bytes); returns the number of bytes read.
std::size_t file_size(const std::string& path);
std::size_t read_file(const std::string& path, char* out, std::size_t capacity);

}  // namespace kalvos::files
