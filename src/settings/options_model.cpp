/*
 * Backs the Options dialog. Show reads the setup into dialog values, AudioModeClick previews an
 * audio mode on the unit, and Ok writes the values back and saves the last setup. Cancel restores
 * the unit's audio mode when the preview changed it. newcontaudio_ is set by Show and
 * AudioModeClick and read by Cancel, so Show has to run before Cancel compares it.
 */
#include "settings/options_model.h"

#include "settings/setup_file.h"

#include <algorithm>
#include <filesystem>

namespace zorv {

namespace {
// Folders compare as the file system sees them: trailing separators, "." and ".." and
// symbolic links do not make two names of one folder differ.
bool sameFolder(const std::string& a, const std::string& b) {
    std::error_code ec1, ec2;
    auto ca = std::filesystem::weakly_canonical(a, ec1);
    auto cb = std::filesystem::weakly_canonical(b, ec2);
    // If either name cannot be resolved, the two texts are compared with a trailing separator
    // added.
    if (ec1 || ec2) return WithTrailingSeparator(a) == WithTrailingSeparator(b);
    return WithTrailingSeparator(ca.string()) == WithTrailingSeparator(cb.string());
}
}  // namespace

OptionsValues OptionsModel::Show() {
    SystemSetup& s = ctx_.setup;
    OptionsValues v;
    std::error_code ec;
    if (!s.dataDir.empty() && std::filesystem::is_directory(s.dataDir, ec)) {
        v.folder = WithTrailingSeparator(s.dataDir);
    } else if (!s.dataDir.empty()) {
        // A folder that is set but no longer a directory is cleared and saved right away.
        v.folder = SetDefaultFolder();
    } else {
        v.folder = ctx_.locations.UserDataFolder;
    }
    v.audioMode = s.contaudio;
    v.enable128 = s.mode128channels == 1;
    v.referencingMode = s.preamptype;
    // A stored value outside 1..100 is shown clamped, so 0 shows as 1.
    v.usbPackets = std::clamp<int>(s.USBpackets, 1, 100);
    newcontaudio_ = s.contaudio;
    return v;
}

void OptionsModel::AudioModeClick(int item) {
    newcontaudio_ = item;
    if (ctx_.hardware->Initialised()) ctx_.hardware->SendAudioMode(static_cast<std::uint16_t>(item));
}

std::string OptionsModel::SetDefaultFolder() {
    ctx_.locations.RebuildTemporaryNames({});
    ctx_.setup.dataDir.clear();
    SaveLastSetup(ctx_);
    return ctx_.locations.UserDataFolder;
}

std::optional<std::string> OptionsModel::Ok(const OptionsValues& v) {
    SystemSetup& s = ctx_.setup;
    s.dataDir = WithTrailingSeparator(v.folder);
    ctx_.locations.RebuildTemporaryNames(s.dataDir);
    // Choosing the user data folder itself stores an empty dataDir, which Show later reads back as
    // the default.
    if (sameFolder(s.dataDir, ctx_.locations.UserDataFolder)) s.dataDir.clear();

    s.contaudio = static_cast<std::uint16_t>(v.audioMode);
    const auto oldPreamp = s.preamptype;
    const auto oldMode = s.mode128channels;
    // A referencing mode outside 0..2 is clamped, so 5 is stored as 2.
    s.preamptype = static_cast<std::uint16_t>(std::clamp(v.referencingMode, 0, 2));
    s.mode128channels = v.enable128 ? 1 : 0;
    s.USBpackets = std::clamp(v.usbPackets, 1, 100);
    SaveLastSetup(ctx_);

    // When both changed, only the preamp message is returned; either one asks for a restart.
    if (s.preamptype != oldPreamp) return std::string(kPreampChangedText);
    if (s.mode128channels != oldMode) return std::string(kChannelModeChangedText);
    return std::nullopt;
}

void OptionsModel::Cancel() {
    // The mode is resent only when the preview differs from the stored mode and a unit is up.
    if (newcontaudio_ != ctx_.setup.contaudio && ctx_.hardware->Initialised())
        ctx_.hardware->SendAudioMode(ctx_.setup.contaudio);
}

}  // namespace zorv
