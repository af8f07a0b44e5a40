/*
 * file.h - the object behind a file handle; private to the layer (win32.h
 * does not include it).  CreateFileA's handles and the standard handles are
 * both such files, so ReadFile and WriteFile take either.
 */
#ifndef TOV_PLATFORM_NATIVE_FILE_H
#define TOV_PLATFORM_NATIVE_FILE_H

#include "object.h"

namespace tov::native
{

struct File {
    Object object; /* ObjectType::File; closing a standard handle leaves fd open */
    int fd;
};

} // namespace tov::native

#endif
