/*
 * Builds 16-colour GIF87a screen dumps with giflib, encoding into an in-memory string through a
 * custom output callback rather than straight into a file. DumpColourTable gives the RGB table.
 * EncodeGifDump turns a row-major buffer of palette indices into the file's bytes or an error
 * text. WriteGifDump stores those bytes with an atomic write. SaveScreenDump writes to the
 * temporary path first, then asks the user for a name and copies the file there.
 */
#include "scope/gif_dump.h"

#include "platform/file_ops.h"

#include <gif_lib.h>

#include <array>
#include <memory>

namespace zorv {

std::vector<std::uint8_t> DumpColourTable(bool white) {
    // Entries 1..14 are the printed colours of the screen's palette; 0 and 15 are the
    // background and the traces, swapped for paper.
    static constexpr std::array<std::uint32_t, 14> fixed = {0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                                            0xAAAA00, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55,
                                                            0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55};
    // Three bytes per entry, red first; the 16 entries make 48 bytes, which EncodeGifDump reads
    // back at 3 * i.
    std::vector<std::uint8_t> t;
    auto put = [&t](std::uint32_t rgb) {
        t.push_back(static_cast<std::uint8_t>(rgb >> 16));
        t.push_back(static_cast<std::uint8_t>(rgb >> 8));
        t.push_back(static_cast<std::uint8_t>(rgb));
    };
    put(white ? 0xFFFFFF : 0x000000);
    for (std::uint32_t c : fixed) put(c);
    put(white ? 0x000000 : 0xFFFFFF);
    return t;
}

namespace {

// giflib's output callback: UserData is the GifBytes string passed to EGifOpen, so every encoded
// block lands in memory. Returning n tells giflib the whole block was taken.
int appendBytes(GifFileType* gif, const GifByteType* data, int n) {
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
    return n;
}

struct MapDeleter {
    void operator()(ColorMapObject* m) const { GifFreeMapObject(m); }
};

}  // namespace

GifBytes EncodeGifDump(const std::vector<std::uint8_t>& indices, int width, int height, bool white) {
    GifBytes out;
    // Rejects an empty picture or a buffer whose length is not width * height; a 4 x 3 picture
    // needs exactly 12 indices.
    if (width <= 0 || height <= 0 || indices.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        out.error = "the picture has no pixels to save";
        return out;
    }
    const auto table = DumpColourTable(white);
    std::array<GifColorType, 16> colours{};
    for (std::size_t i = 0; i < 16; ++i) colours[i] = {table[3 * i], table[3 * i + 1], table[3 * i + 2]};
    std::unique_ptr<ColorMapObject, MapDeleter> map(GifMakeMapObject(16, colours.data()));
    int err = 0;
    GifFileType* gif = EGifOpen(&out.bytes, appendBytes, &err);
    if (!gif || !map) {
        out.error = std::string("cannot start the image: ") + GifErrorString(err);
        return out;
    }
    EGifSetGifVersion(gif, false);  // a plain picture: GIF87a
    // Colour resolution 4 and background index 0 with the 16-entry global map; the image
    // descriptor covers the whole screen, is not interlaced and has no local map.
    bool ok = EGifPutScreenDesc(gif, width, height, 4, 0, map.get()) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
    std::vector<GifPixelType> row(static_cast<std::size_t>(width));
    for (int y = 0; ok && y < height; ++y) {
        for (int x = 0; x < width; ++x)
            row[static_cast<std::size_t>(x)] = indices[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                                       static_cast<std::size_t>(x)] & 15;
        ok = EGifPutLine(gif, row.data(), width) == GIF_OK;
    }
    // The failure code is read from the handle before closing, because EGifCloseFile frees the
    // handle.
    if (!ok) err = gif->Error;
    int closeErr = 0;
    // The file is closed even after a failure; a close error replaces the reason only when nothing
    // failed before it.
    if (EGifCloseFile(gif, &closeErr) != GIF_OK && ok) {
        ok = false;
        err = closeErr;
    }
    if (!ok) {
        // Partial bytes are dropped, so a caller gets either a whole image or an error, never
        // both.
        out.bytes.clear();
        out.error = std::string("cannot encode the image: ") + GifErrorString(err);
    }
    return out;
}

std::optional<std::string> WriteGifDump(const std::string& path, const std::vector<std::uint8_t>& indices, int width,
                                        int height, bool white) {
    const GifBytes gif = EncodeGifDump(indices, width, height, white);
    if (!gif.error.empty()) return gif.error;
    if (auto r = AtomicWriteFile(path, gif.bytes); !r) return r.error;
    return std::nullopt;
}

void SaveScreenDump(const ScopeSurface& picture, bool white, const std::string& temporaryPath, Prompt& prompt) {
    // An encoding or write failure stops here, before the save dialog is opened.
    if (auto why = WriteGifDump(temporaryPath, PaletteIndices(picture), picture.width(), picture.height(), white)) {
        prompt.message("zorvUSB", "The screen dump could not be written: " + *why, MsgIcon::Error, MsgButtons::Ok);
        return;
    }
    FileDialogSpec spec;
    spec.title = "Save screen dump";
    spec.filter = "GIF files (*.gif)|*.GIF";
    spec.defaultExt = "gif";
    const auto name = prompt.saveFile(spec);
    if (!name) return;
    // Cancelling the dialog just returns. A copy failure shows the copy's own error text.
    if (auto r = CopyFileBlocks(temporaryPath, *name); !r)
        prompt.message("zorvUSB", r.error, MsgIcon::Error, MsgButtons::Ok);
}

}  // namespace zorv
