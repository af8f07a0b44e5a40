// run_support.cpp - short temporary trees (the system's own calls) and a
// minimal ZIP writer.
#include "run_support.h"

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

uint32_t Crc32(const std::string &data)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; bit++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void Put16(std::string &out, uint32_t value)
{
    out += (char)(value & 0xFF);
    out += (char)((value >> 8) & 0xFF);
}

void Put32(std::string &out, uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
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
    std::string out, directory;
    for (const ZipEntry &entry : entries) {
        uint32_t method = 0, flags = 0, crc = Crc32(entry.data);
        std::string payload = entry.data;
        switch (entry.kind) {
        case ZipEntry::kStored:
            break;
        case ZipEntry::kDeflate:
        case ZipEntry::kBadCrc: {
            // One final stored block: BFINAL 1, BTYPE 00, LEN, NLEN, bytes.
            uint32_t length = (uint32_t)entry.data.size();
            payload = std::string(1, '\x01');
            Put16(payload, length);
            Put16(payload, ~length & 0xFFFF);
            payload += entry.data;
            method = 8;
            if (entry.kind == ZipEntry::kBadCrc)
                crc ^= 0x5A5A5A5Au;
            break;
        }
        case ZipEntry::kEncrypted:
            flags = 1;
            break;
        case ZipEntry::kUnknownMethod:
            method = 12;
            break;
        case ZipEntry::kBadLocalHeader:
            break;
        }
        // Version needed, flags, method, time, date, CRC-32, sizes, name
        // length: the same 24 bytes in both headers.
        std::string common;
        Put16(common, 20);
        Put16(common, flags);
        Put16(common, method);
        Put16(common, 0);
        Put16(common, 0x21);
        Put32(common, crc);
        Put32(common, (uint32_t)payload.size());
        Put32(common, (uint32_t)entry.data.size());
        Put16(common, (uint32_t)entry.name.size());

        uint32_t offset = (uint32_t)out.size();
        Put32(out, entry.kind == ZipEntry::kBadLocalHeader ? 0x04034B51u : 0x04034B50u);
        out += common;
        Put16(out, 0); // extra field length
        out += entry.name;
        out += payload;

        Put32(directory, 0x02014B50u);
        Put16(directory, 20); // version made by
        directory += common;
        Put16(directory, 0); // extra field length
        Put16(directory, 0); // comment length
        Put16(directory, 0); // disk number
        Put16(directory, 0); // internal attributes
        Put32(directory, 0); // external attributes
        Put32(directory, offset);
        directory += entry.name;
    }
    uint32_t directoryOffset = (uint32_t)out.size();
    out += directory;
    Put32(out, 0x06054B50u);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, (uint32_t)entries.size());
    Put16(out, (uint32_t)entries.size());
    Put32(out, (uint32_t)directory.size());
    Put32(out, directoryOffset);
    Put16(out, 0); // comment length
    return out;
}

} // namespace run_test
