#pragma once
// The companion programs the menus start by name from the program's own folder. Main
// thread only.

#include <string>
#include <vector>

#include "platform/prompt.h"

namespace zorv {

inline constexpr const char* kRawViewerProgram = "Plivet";
inline constexpr const char* kFileSplitterProgram = "ZorvFileSplitter";
inline constexpr const char* kRawPlaybackHint = "Select file to play back in Plivet by \"File | Open...\".";

class ProgramLauncher {
public:
    virtual ~ProgramLauncher() = default;
    // Starts `program` detached, arguments passed as they are (no shell). False when it
    // could not be started.
    virtual bool StartDetached(const std::string& program, const std::vector<std::string>& args) = 0;
};

class CompanionCommands {
public:
    CompanionCommands(ProgramLauncher& launcher, Prompt& prompt, std::string programFolder)
        : launcher_(launcher), prompt_(prompt), folder_(std::move(programFolder)) {}

    // The hint, then the raw viewer.
    void PlaybackRawdata();
    void FileSplitter();

private:
    // The user asked for the program: a failed start is said, not swallowed.
    void start(const char* program);

    ProgramLauncher& launcher_;
    Prompt& prompt_;
    std::string folder_;  // ends in "/"
};

}  // namespace zorv
