#pragma once

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kesh::test
{
/** Sets the immutable flag of a file for its lifetime: not even root may then change, rename or
    remove the file. `isSet` is false where the file system or the process's rights refuse it. */
class ImmutableFile
{
public:
    explicit ImmutableFile (const juce::File& f) : file (f) { isSet = setFlag (true); }
    ~ImmutableFile()
    {
        if (isSet)
            setFlag (false);
    }

    bool isSet = false;

private:
    bool setFlag (bool on) const
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK);
        if (fd < 0)
            return false;
        int flags = 0;
        bool ok = ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok)
        {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close (fd);
        return ok;
    }

    juce::File file;

    JUCE_DECLARE_NON_COPYABLE (ImmutableFile)
};
} // namespace kesh::test
