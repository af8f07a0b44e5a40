// run_support.cpp - short temporary trees (the system's own calls) and the
// archives of the suite, written with the shared ZIP builder.
#include "run_support.h"

#include "support/zip_builder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#include <sys/stat.h>
#endif

namespace run_test
{
namespace
{

std::string Native(std::string path)
{
#ifndef _WIN32
    for (char &c : path)
        if (c == '\\')
            c = '/';
#endif
    return path;
}

} // namespace

ShortTree::ShortTree()
{
#ifdef _WIN32
    for (DWORD attempt = GetTickCount() ^ GetCurrentProcessId();; attempt += 7919) {
        char name[16];
        std::snprintf(name, sizeof name, "C:\\vr%06lx", (unsigned long)(attempt & 0xFFFFFF));
        if (CreateDirectoryA(name, nullptr)) {
            root_ = name;
            break;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            ADD_FAILURE() << "CreateDirectoryA " << name << ": " << GetLastError();
            break;
        }
    }
#else
    char name[] = "/tmp/vrXXXXXX";
    if (mkdtemp(name) == nullptr)
        ADD_FAILURE() << "mkdtemp failed";
    root_ = name;
#endif
}

ShortTree::~ShortTree()
{
    std::error_code ignored;
    std::filesystem::remove_all(Native(root_), ignored);
}

void ShortTree::Dir(const std::string &relative) const
{
    std::error_code error;
    std::filesystem::create_directories(Native(Path(relative)), error);
    if (error)
        ADD_FAILURE() << "mkdir " << relative << ": " << error.message();
}

void ShortTree::File(const std::string &relative, const std::string &contents) const
{
    FILE *file = std::fopen(Native(Path(relative)).c_str(), "wb");
    if (file == nullptr ||
        std::fwrite(contents.data(), 1, contents.size(), file) != contents.size())
        ADD_FAILURE() << "write " << relative;
    if (file != nullptr)
        std::fclose(file);
}

std::string BuildZip(const std::vector<ZipEntry> &entries)
{
    zip_builder::Archive archive;
    for (const ZipEntry &entry : entries) {
        zip_builder::Entry e;
        e.name = entry.name;
        e.plain = entry.data;
        switch (entry.kind) {
        case ZipEntry::kStored:
            break;
        case ZipEntry::kDeflate: // the data in stored DEFLATE blocks
            e.method = 8;
            break;
        case ZipEntry::kBadCrc:
            e.method = 8;
            e.crc = zip_builder::Crc32(entry.data) ^ 0x5A5A5A5Au;
            break;
        case ZipEntry::kEncrypted:
            e.flags = 1;
            break;
        case ZipEntry::kUnknownMethod:
            e.method = 12;
            break;
        case ZipEntry::kBadLocalHeader:
            e.localSignature = 0x04034B51u;
            break;
        }
        archive.entries.push_back(e);
    }
    return zip_builder::Build(archive);
}

} // namespace run_test
