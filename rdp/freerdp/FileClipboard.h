#pragma once

#include <memory>
#include <string>

struct cliprdr_file_context;

// Copied files between the two sides, on the client library's file-clipboard context: files copied here
// are read by the server piece by piece, and files copied there show here as files of a FUSE mount that
// fetches their contents when they are read.
//
// The library mounts in one folder per process (named after the process id), so a process has one such
// context at a time: the first session that asks gets it, until it gives it back. The folder is made
// private before the library uses it, so that another user cannot have made it first.
class FileClipboard
{
public:
    // The process's file clipboard for `owner` (what the library hands back to the channel's calls), or
    // nothing while another session holds it or when it cannot be set up (said in a warning line).
    static std::unique_ptr<FileClipboard> Take(void* owner);
    ~FileClipboard();
    FileClipboard(const FileClipboard&) = delete;
    FileClipboard& operator=(const FileClipboard&) = delete;

    cliprdr_file_context* context() const { return m_context; }
    // Whether files copied on the server can show here: the mount is up.
    bool Mounted() const;

private:
    FileClipboard(cliprdr_file_context* context, std::string folder) : m_context(context), m_folder(std::move(folder)) {}

    cliprdr_file_context* m_context;
    std::string m_folder;
};
