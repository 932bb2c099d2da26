// The compiled-in picture table: names, file formats, sizes and channels, and the name lookup.

#include "resources/PanelResources.h"
#include "editor/PanelImages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace
{
// One expected entry: the name the table is searched by, whether its bytes are JPEG rather than
// PNG, and the size and channel count that both the file header and the decoder must report.
struct PictureSpec
{
    const char* name;
    bool jpeg;
    int width, height;
    int channels; // 1 grey, 3 RGB, 4 RGBA
};

const PictureSpec pictures[] = {
    { "case_on_2x_jpg", true, 1800, 1200, 3 },    { "case_off_2x_jpg", true, 1800, 1200, 3 },
    { "case_on_1x_jpg", true, 900, 600, 3 },      { "case_off_1x_jpg", true, 900, 600, 3 },
    { "glass_2x_png", false, 1290, 990, 3 },      { "mask_2x_png", false, 1290, 990, 1 },
    { "slider_knob_2x_png", false, 160, 168, 4 }, { "eq_down_on_2x_png", false, 172, 186, 4 },
    { "eq_down_off_2x_png", false, 172, 186, 4 }, { "slot_empty_2x_png", false, 160, 168, 4 },
};

// Most significant byte first, as PNG and JPEG store their sizes.
int bigEndian16 (const uint8_t* p)
{
    return (p[0] << 8) | p[1];
}
// For the bytes 00 00 07 08 this gives 0x708, which is 1800.
int bigEndian32 (const uint8_t* p)
{
    return (p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

/** Size and channel count from a file's own header: the PNG IHDR chunk or the JPEG frame header. */
bool readHeader (const uint8_t* data, int size, bool jpeg, int& width, int& height, int& channels)
{
    if (! jpeg)
    {
        // 33 bytes cover the 8-byte signature and the whole IHDR chunk: 4 length, 4 type, 13 data
        // and 4 CRC. So width is at 16, height at 20, bit depth at 24 and colour type at 25.
        static const uint8_t signature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
        if (size < 33 || std::memcmp (data, signature, 8) != 0 || std::memcmp (data + 12, "IHDR", 4) != 0)
            return false;
        width = bigEndian32 (data + 16);
        height = bigEndian32 (data + 20);
        const int colourType = data[25];
        // Colour type 0 is grey, 2 is RGB, 6 is RGBA and 4 is grey with alpha. Any other type,
        // such as a palette, yields 0 channels and fails the channel check.
        channels = colourType == 0 ? 1 : colourType == 2 ? 3 : colourType == 6 ? 4 : colourType == 4 ? 2 : 0;
        // Only 8-bit samples pass, though the sizes have already been written out.
        return data[24] == 8;
    }
    // Every JPEG opens with the start-of-image marker FF D8.
    if (size < 4 || data[0] != 0xff || data[1] != 0xd8)
        return false;
    // Each segment is FF, a marker byte and a 2-byte length that counts itself but not the marker,
    // so the next one starts at i + 2 + length. The i + 9 bound keeps the frame header's reads
    // inside the data.
    for (int i = 2; i + 9 < size;)
    {
        if (data[i] != 0xff)
            return false;
        const int marker = data[i + 1];
        const int length = bigEndian16 (data + i + 2);
        // Markers C0 to C2 are frame headers. A precision byte at i + 4 is followed by height,
        // width and the component count.
        if (marker >= 0xc0 && marker <= 0xc2)
        {
            height = bigEndian16 (data + i + 5);
            width = bigEndian16 (data + i + 7);
            channels = data[i + 9];
            return true;
        }
        i += 2 + length;
    }
    return false;
}

/** The table's name hash: h = h * 31 + c over the bytes, c a signed char, 32-bit wrapping. */
int32_t nameHash (const std::string& name)
{
    // Unsigned arithmetic makes the wrap well defined. Going through signed char makes bytes above
    // 127 add negative amounts.
    uint32_t h = 0;
    for (char c : name)
        h = h * 31u + static_cast<uint32_t> (static_cast<int32_t> (static_cast<signed char> (c)));
    return static_cast<int32_t> (h);
}
} // namespace

TEST (PanelResources, EveryPictureHasItsFormatSizeAndChannelsInItsFileAndDecodesToThatSize)
{
    for (const PictureSpec& p : pictures)
    {
        SCOPED_TRACE (p.name);
        // Starting at -1 means a call that never writes the size fails the check that follows.
        int size = -1;
        const char* data = kesh::getNamedResource (p.name, size);
        ASSERT_NE (data, nullptr);
        ASSERT_GT (size, 1000);

        int width = 0, height = 0, channels = 0;
        ASSERT_TRUE (readHeader (reinterpret_cast<const uint8_t*> (data), size, p.jpeg, width, height, channels));
        EXPECT_EQ (width, p.width);
        EXPECT_EQ (height, p.height);
        EXPECT_EQ (channels, p.channels);

        const juce::Image image = kesh::decodeNamedResource (p.name);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), p.width);
        EXPECT_EQ (image.getHeight(), p.height);
        EXPECT_EQ (image.hasAlphaChannel(), p.channels == 4);
    }
}

TEST (PanelResources, NullEmptyAndUnknownNamesGiveNullAndSizeZero)
{
    // Each name differs from a real one by its suffix, a trailing space, letter case or separator,
    // or a missing letter.
    for (const char* name : { static_cast<const char*> (nullptr), "", "case_on_2x", "case_on_2x_jpg ", "CASE_ON_2X_JPG",
                              "case_on_2x.jpg", "glass_2x_pn" })
    {
        SCOPED_TRACE (name == nullptr ? "(null)" : name);
        // The size starts nonzero, so an equal result of 0 shows the call reset it.
        int size = 1234;
        EXPECT_EQ (kesh::getNamedResource (name, size), nullptr);
        EXPECT_EQ (size, 0);
        EXPECT_FALSE (kesh::decodeNamedResource (name).isValid());
    }
}

TEST (PanelResources, ANameWhoseHashCollidesWithATableNameFindsNothing)
{
    // Raising one character by 1 and lowering the next by 31 keeps h * 31 + c unchanged.
    for (const PictureSpec& p : pictures)
    {
        std::string twin = p.name;
        // For "jpg", 'p' becomes 'q' and 'g' becomes 'H'. Then 112 * 31 + 103 and 113 * 31 + 72
        // are both 3575.
        const size_t i = twin.size() - 2; // "..._jpg" / "..._png": 'p' or 'n', then 'g'
        twin[i] = static_cast<char> (twin[i] + 1);
        twin[i + 1] = static_cast<char> (twin[i + 1] - 31);
        SCOPED_TRACE (twin);
        ASSERT_NE (twin, p.name);
        ASSERT_EQ (nameHash (twin), nameHash (p.name));

        int size = 99;
        EXPECT_EQ (kesh::getNamedResource (twin.c_str(), size), nullptr);
        EXPECT_EQ (size, 0);
    }
    // Each table name still finds its own bytes, and two names never share them.
    int a = 0, b = 0;
    // The on and off pictures resolve to different byte pointers.
    EXPECT_NE (kesh::getNamedResource ("case_on_2x_jpg", a), kesh::getNamedResource ("case_off_2x_jpg", b));
}
